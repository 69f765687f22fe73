// "Merge/Split Capture File": joins capture files into one native file and cuts one into numbered
// native pieces of a chosen size, on files only (the capture list is not touched). Inputs may be
// of any format the program reads. Long work runs under the progress window.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace tw::gui {

class TMergeSplitCapture : public QDialog {
  Q_OBJECT

 public:
  explicit TMergeSplitCapture(QWidget* parent = nullptr);

  // Merge page.
  QListWidget* ListBoxToMerge = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnDel = nullptr;
  QPushButton* btnMerge = nullptr;
  // Split page.
  QLineEdit* edFileToSplit = nullptr;
  QPushButton* btnBrowse = nullptr;
  QLabel* lblFileInfo = nullptr;
  QSpinBox* udChunkSize = nullptr;
  QRadioButton* rbKB = nullptr;
  QRadioButton* rbMB = nullptr;
  QPushButton* btnSplit = nullptr;
  // Below the pages.
  QTabWidget* Pages = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnHelp = nullptr;
  // What the last merge or split did ("7 records written to out.cap").
  QLabel* lblResult = nullptr;

  void btnAddClick();
  void btnDelClick();
  void btnMergeClick();
  void btnBrowseClick();
  void btnSplitClick();

 private:
  void UpdateButtons();
};

}  // namespace tw::gui
