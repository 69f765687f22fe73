// "Port Reference": the built-in service list as a table, with a search by port number. One
// window at most; it frees itself when closed.
#pragma once

#include <QWidget>

class QTableView;

namespace tw::gui {

class TPortRefernceForm : public QWidget {
  Q_OBJECT

 public:
  // Shows the window, or brings the open one to the front.
  static TPortRefernceForm* ShowInstance(QWidget* parent);
  static TPortRefernceForm* Instance();

  QTableView* List() const { return FList; }
  // The "&Find" button: asks for a port number and selects its row.
  void FindPort();

 protected:
  bool event(QEvent* event) override;

 private:
  explicit TPortRefernceForm(QWidget* parent);
  ~TPortRefernceForm() override;

  QTableView* FList;
};

}  // namespace tw::gui
