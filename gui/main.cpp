// Tarnwick: the desktop program.
#include <QApplication>

#include "mainwindow/form_main.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Olvanti");
  QApplication::setApplicationName("Tarnwick");
  tw::gui::TFormMain window;
  window.show();
  return QApplication::exec();
}
