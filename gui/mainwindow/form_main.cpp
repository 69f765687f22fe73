#include "mainwindow/form_main.h"

#include <QTabWidget>

namespace tw::gui {

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Tarnwick");
  resize(695, 480);
  FPages = new QTabWidget(this);
  FPages->addTab(new QWidget(FPages), "Capture");
  FPages->addTab(new QWidget(FPages), "Data Flows");
  FPages->addTab(new QWidget(FPages), "Packet Builder");
  setCentralWidget(FPages);
}

}  // namespace tw::gui
