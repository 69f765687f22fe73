// Tarnwick: the desktop program.
#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include "mainwindow/form_main.h"
#include "mainwindow/test_modes.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Olvanti");
  QApplication::setApplicationName("Tarnwick");
  QApplication::setApplicationVersion(QStringLiteral(TW_VERSION));
  tw::gui::TFormMain window;
  window.show();
  // Capture files named on the command line are loaded into the capture list, in order.
  QStringList files;
  for (const QString& arg : QApplication::arguments().mid(1)) {
    QString lower = arg.toLower();
    if ((lower.endsWith(".cap") || lower.endsWith(".pcap") || lower.endsWith(".pcapng")) &&
        QFileInfo(arg).isFile())
      files << arg;
  }
  if (!files.isEmpty()) {
    QTimer::singleShot(0, &window, [&window, files] {
      for (const QString& f : files) window.OpenCommandLineFile(f);
    });
  }
  tw::gui::StartTestModes(window);
  return QApplication::exec();
}
