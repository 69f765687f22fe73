// The find dialog of the data-flow view: a text, "Match case", "Whole word" and "Find Next";
// the search always runs downwards. Stays open beside the view until closed.
#pragma once

#include <QDialog>
#include <QTextDocument>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tw::gui {

class TFlowFindDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TFlowFindDialog(QWidget* parent = nullptr);

  // Called by "Find Next" with the text and the chosen options.
  std::function<void(const QString& text, QTextDocument::FindFlags flags)> OnFindNext;

  QLineEdit* edFindText = nullptr;
  QCheckBox* cbMatchCase = nullptr;
  QCheckBox* cbWholeWord = nullptr;
  QPushButton* btnFindNext = nullptr;

  QTextDocument::FindFlags Flags() const;
};

}  // namespace tw::gui
