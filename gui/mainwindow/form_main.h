// The main window: the "Capture", "Data Flows" and "Packet Builder" pages.
#pragma once

#include <QMainWindow>

class QTabWidget;

namespace tw::gui {

class TFormMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFormMain(QWidget* parent = nullptr);

  QTabWidget* Pages() const { return FPages; }

 private:
  QTabWidget* FPages = nullptr;
};

}  // namespace tw::gui
