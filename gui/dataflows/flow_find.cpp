/*
 * Builds the find dialog and turns its controls into calls of OnFindNext: the button passes the
 * typed text and the flags read from the two check boxes, and the caller does the search.
 */
#include "gui/dataflows/flow_find.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tw::gui {

TFlowFindDialog::TFlowFindDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Find"));
  setObjectName(QStringLiteral("TFlowFindDialog"));
  auto* label = new QLabel(tr("Fi&nd what:"), this);
  edFindText = new QLineEdit(this);
  label->setBuddy(edFindText);
  cbWholeWord = new QCheckBox(tr("Match &whole word only"), this);
  cbMatchCase = new QCheckBox(tr("Match &case"), this);
  btnFindNext = new QPushButton(tr("&Find Next"), this);
  btnFindNext->setDefault(true);
  // Find Next stays disabled until the text box holds something; the textChanged handler below
  // keeps it in step.
  btnFindNext->setEnabled(false);
  auto* cancel = new QPushButton(tr("Cancel"), this);

  auto* layout = new QGridLayout(this);
  layout->addWidget(label, 0, 0);
  layout->addWidget(edFindText, 0, 1);
  layout->addWidget(btnFindNext, 0, 2);
  layout->addWidget(cbWholeWord, 1, 0, 1, 2);
  layout->addWidget(cancel, 1, 2);
  layout->addWidget(cbMatchCase, 2, 0, 1, 2);
  layout->setColumnStretch(1, 1);

  connect(edFindText, &QLineEdit::textChanged, this,
          [this](const QString& text) { btnFindNext->setEnabled(!text.isEmpty()); });
  connect(btnFindNext, &QPushButton::clicked, this, [this] {
    // The empty check repeats the button's state as a guard, and nothing happens while OnFindNext
    // is unset.
    if (OnFindNext && !edFindText->text().isEmpty()) OnFindNext(edFindText->text(), Flags());
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

// With neither box checked the flags are empty, which gives a case-insensitive search that also
// matches inside words.
QTextDocument::FindFlags TFlowFindDialog::Flags() const {
  QTextDocument::FindFlags flags;
  if (cbMatchCase->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  if (cbWholeWord->isChecked()) flags |= QTextDocument::FindWholeWords;
  return flags;
}

}  // namespace tw::gui
