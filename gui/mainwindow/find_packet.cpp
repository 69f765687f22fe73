/*
 * Implements the Find Packet dialog and the search history that goes with it. The history is kept
 * as one comma-joined setting string: SearchHistoryFromSetting reads it and SearchHistoryToSetting
 * writes it back. The dialog copies the incoming parameters, shows them in its widgets, and
 * switches the options shown and the input validator with the value type. On Find next it checks
 * the text, puts a new text at the front of its history and accepts. The caller then reads
 * Params().
 */
#include "mainwindow/find_packet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include "shared/formatting.h"
#include "widgets/user_prompts.h"

namespace tw::gui {

// Empty pieces are skipped, repeats keep only their first place, and reading stops adding at
// kHistoryLimit. For example, "a,,b,a" gives [a, b].
QStringList SearchHistoryFromSetting(const std::string& setting) {
  QStringList history;
  for (const QString& s : QString::fromStdString(setting).split(u',', Qt::SkipEmptyParts))
    if (!history.contains(s) && history.size() < TFindPacketForm::kHistoryLimit) history << s;
  return history;
}

std::string SearchHistoryToSetting(const QStringList& history) {
  // At most kHistoryLimit entries are joined, with the front entry, the newest, written first.
  return history.mid(0, TFindPacketForm::kHistoryLimit).join(u',').toStdString();
}

TFindPacketForm::TFindPacketForm(const TSearchParams& params, const QStringList& history,
                                 QWidget* parent)
    : QDialog(parent), FParams(params), FHistory(history) {
  setWindowTitle(tr("Find Packet"));
  FFindWhat = new QComboBox(this);
  FFindWhat->setEditable(true);
  // NoInsert stops Enter from adding the typed text to the combo list. The history is managed by
  // FindNextClicked instead.
  FFindWhat->setInsertPolicy(QComboBox::NoInsert);
  FFindWhat->addItems(FHistory);
  FFindWhat->setEditText(params.Text);
  FFindWhat->setMinimumContentsLength(28);
  auto* findLabel = new QLabel(tr("Find what"), this);
  findLabel->setBuddy(FFindWhat);

  auto* value = new QGroupBox(tr("Value"), this);
  FAscii = new QRadioButton(tr("ASCII String"), value);
  FHex = new QRadioButton(tr("HEX Sequence"), value);
  auto* valueLayout = new QVBoxLayout(value);
  valueLayout->addWidget(FAscii);
  valueLayout->addWidget(FHex);

  FOptions = new QGroupBox(tr("Options"), this);
  FMatchCase = new QCheckBox(tr("Match case"), FOptions);
  FUnicode = new QCheckBox(tr("Unicode"), FOptions);
  FOffsetRow = new QWidget(FOptions);
  FOffset = new QSpinBox(FOffsetRow);
  // The offset spin box is limited to the range 0 to 32767.
  FOffset->setRange(0, 32767);
  auto* offsetLabel = new QLabel(tr("Offset (decimal)"), FOffsetRow);
  offsetLabel->setBuddy(FOffset);
  auto* offsetLayout = new QHBoxLayout(FOffsetRow);
  offsetLayout->setContentsMargins(0, 0, 0, 0);
  offsetLayout->addWidget(offsetLabel);
  offsetLayout->addWidget(FOffset);
  auto* optionsLayout = new QVBoxLayout(FOptions);
  optionsLayout->addWidget(FMatchCase);
  optionsLayout->addWidget(FUnicode);
  optionsLayout->addWidget(FOffsetRow);

  auto* direction = new QGroupBox(tr("Direction"), this);
  FUp = new QRadioButton(tr("Up"), direction);
  FDown = new QRadioButton(tr("Down"), direction);
  auto* directionLayout = new QVBoxLayout(direction);
  directionLayout->addWidget(FUp);
  directionLayout->addWidget(FDown);

  auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
  QPushButton* findNext = buttons->addButton(tr("&Find next"), QDialogButtonBox::AcceptRole);
  buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
  findNext->setDefault(true);
  connect(findNext, &QPushButton::clicked, this, &TFindPacketForm::FindNextClicked);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* grid = new QGridLayout(this);
  grid->addWidget(findLabel, 0, 0);
  grid->addWidget(FFindWhat, 0, 1, 1, 3);
  grid->addWidget(value, 1, 0, 1, 2);
  grid->addWidget(FOptions, 1, 2);
  grid->addWidget(direction, 1, 3);
  grid->addWidget(buttons, 0, 4, 2, 1);

  FMatchCase->setChecked(params.MatchCase);
  FUnicode->setChecked(params.Unicode);
  FOffset->setValue(params.Offset);
  (params.Direction == 0 ? FUp : FDown)->setChecked(true);
  (params.ValueType == 1 ? FHex : FAscii)->setChecked(true);
  // The toggled signal is connected after the initial checks, so setting them does not fire it.
  // ValueTypeChanged is called once by hand below instead.
  connect(FHex, &QRadioButton::toggled, this, &TFindPacketForm::ValueTypeChanged);
  // In hex mode the box takes upper-case hex digits only.
  connect(FFindWhat->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    // In ASCII mode the text is left as typed.
    if (!FHex->isChecked()) return;
    QLineEdit* edit = FFindWhat->lineEdit();
    int pos = edit->cursorPosition();
    edit->setText(text.toUpper());
    edit->setCursorPosition(pos);
  });
  ValueTypeChanged();
  FFindWhat->setFocus();
  FFindWhat->lineEdit()->selectAll();
}

void TFindPacketForm::ValueTypeChanged() {
  bool hex = FHex->isChecked();
  // Match case and Unicode only apply to ASCII text, and the offset only to hex, so each mode
  // shows just its own options.
  FMatchCase->setVisible(!hex);
  FUnicode->setVisible(!hex);
  FOffsetRow->setVisible(hex);
  QLineEdit* edit = FFindWhat->lineEdit();
  if (hex) {
    static const QRegularExpression digits("[0-9A-Fa-f]*");
    // The validator takes hex digits only, so spaces or other separators cannot be typed.
    edit->setValidator(new QRegularExpressionValidator(digits, edit));
    // Text kept from ASCII mode is upper-cased on the switch. Characters that are not hex digits
    // stay in it, and FindNextClicked rejects them through IsHexText.
    edit->setText(edit->text().toUpper());
  } else {
    edit->setValidator(nullptr);
  }
}

TSearchParams TFindPacketForm::Params() const {
  // The result starts from the copy taken at construction, so fields the dialog does not show keep
  // their values.
  TSearchParams p = FParams;
  p.Text = FFindWhat->currentText();
  p.ValueType = FHex->isChecked() ? 1 : 0;
  p.Direction = FUp->isChecked() ? 0 : 1;
  p.Offset = FOffset->value();
  p.MatchCase = FMatchCase->isChecked();
  p.Unicode = FUnicode->isChecked();
  return p;
}

void TFindPacketForm::FindNextClicked() {
  QString text = FFindWhat->currentText();
  // Blank or all-space text only puts the focus back, with no message.
  if (text.trimmed().isEmpty()) {
    FFindWhat->setFocus();
    return;
  }
  if (FHex->isChecked() && !IsHexText(text.toStdString())) {
    Information(this, tr("The hexadecimal sequence is incorrect"));
    FFindWhat->setFocus();
    return;
  }
  // A new text goes to the front and the oldest entries fall off the end. A text already in the
  // history keeps its place. For example, with history [a, b], searching for c gives [c, a, b],
  // while searching for b leaves the history unchanged.
  if (!FHistory.contains(text)) {
    FHistory.prepend(text);
    while (FHistory.size() > kHistoryLimit) FHistory.removeLast();
  }
  accept();
}

}  // namespace tw::gui
