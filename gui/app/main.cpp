// Tarnwick: the desktop program.
#include <QApplication>

#include "gui/app/app_shell.h"
#include "gui/app/install_course.h"
#include "gui/app/instance_markers.h"
#include "gui/app/test_modes.h"
#include "gui/base/settings_store.h"
#include "gui/mainwindow/form_main.h"

int main(int argc, char** argv) {
  // "install" and "uninstall" end the process before any window.
  if (auto code = tw::gui::RunInstallCourse(argc, argv)) return *code;
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Olvanti");
  QApplication::setApplicationName("Tarnwick");
  QApplication::setApplicationVersion(QStringLiteral(TW_VERSION));
  // Lives for the whole run; its destructor counts this instance out after exec returns.
  tw::gui::TInstanceMarkers markers;
  tw::gui::LoadSettings();
  tw::gui::TFormMain window;
  // Arguments without the program's own name, as ParseCommandLine expects.
  tw::gui::TAppShell shell(window, tw::gui::ParseCommandLine(QApplication::arguments().mid(1)));
  window.show();
  // Queued, so the command line is applied once the event loop runs, after the window is shown.
  QMetaObject::invokeMethod(
      &shell, [&shell] { shell.ApplyCommandLine(); }, Qt::QueuedConnection);
  tw::gui::StartTestModes(window);
  return QApplication::exec();
}
