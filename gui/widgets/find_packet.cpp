/*
 * Find Packet dialog, plus conversions from its TSearchParams to the engine's TPacketSearch and
 * between the history list and its comma-separated setting. The dialog starts from the given
 * params and history and switches between text and hex input, converting the typed value between
 * the two notations. Find next validates the value, puts it at the head of the history and
 * accepts. Params() starts from a copy of FParams, so fields the dialog does not show, such as
 * Position, pass through unchanged.
 */
#include "gui/widgets/find_packet.h"

#include <algorithm>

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
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/shared/codepage.h"
#include "core/shared/formatting.h"
#include "gui/base/user_prompts.h"

namespace tw::gui {

TPacketSearch ToPacketSearch(const TSearchParams& params) {
  TPacketSearch search;
  search.Text = params.Text.toStdString();
  // ValueType 1 means hex and Direction 1 means down. Any other value means text or up.
  search.Hex = params.ValueType == 1;
  search.Down = params.Direction == 1;
  // Negative offsets are clamped to 0 before the unsigned cast.
  search.Offset = static_cast<size_t>(std::max(params.Offset, 0));
  search.MatchCase = params.MatchCase;
  search.Unicode = params.Unicode;
  search.Position = params.Position;
  return search;
}

QStringList SearchHistoryFromSetting(const std::string& setting) {
  QStringList history;
  // Empty items and duplicates are dropped, and the first kHistoryLimit distinct entries are kept.
  // "a,,b,a" yields [a, b].
  for (const QString& s : QString::fromStdString(setting).split(u',', Qt::SkipEmptyParts))
    if (!history.contains(s) && history.size() < TFindPacketForm::kHistoryLimit) history << s;
  return history;
}

std::string SearchHistoryToSetting(const QStringList& history) {
  // Writes at most kHistoryLimit entries, joined by commas.
  return history.mid(0, TFindPacketForm::kHistoryLimit).join(u',').toStdString();
}

TFindPacketForm::TFindPacketForm(const TSearchParams& params, const QStringList& history,
                                 QWidget* parent)
    : QDialog(parent), FParams(params), FHistory(history) {
  setWindowTitle(tr("Find Packet"));
  FFindWhat = new QComboBox(this);
  FFindWhat->setEditable(true);
  // Enter does not add to the list. The history changes only in FindNextClicked.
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

  // The options of both value types take the same room, so switching moves nothing.
  FOptions = new QGroupBox(tr("Options"), this);
  FOptionPages = new QStackedWidget(FOptions);
  auto* textOptions = new QWidget(FOptionPages);
  FMatchCase = new QCheckBox(tr("Match case"), textOptions);
  FUnicode = new QCheckBox(tr("Unicode"), textOptions);
  auto* textLayout = new QVBoxLayout(textOptions);
  textLayout->setContentsMargins(0, 0, 0, 0);
  textLayout->addWidget(FMatchCase);
  textLayout->addWidget(FUnicode);
  textLayout->addStretch(1);
  FOffsetRow = new QWidget(FOptionPages);
  FOffset = new QSpinBox(FOffsetRow);
  FOffset->setRange(0, 32767);
  auto* offsetLabel = new QLabel(tr("Offset (decimal)"), FOffsetRow);
  offsetLabel->setBuddy(FOffset);
  auto* offsetLayout = new QGridLayout(FOffsetRow);
  offsetLayout->setContentsMargins(0, 0, 0, 0);
  offsetLayout->addWidget(offsetLabel, 0, 0);
  offsetLayout->addWidget(FOffset, 0, 1);
  offsetLayout->setRowStretch(1, 1);
  FOptionPages->addWidget(textOptions);
  FOptionPages->addWidget(FOffsetRow);
  auto* optionsLayout = new QVBoxLayout(FOptions);
  optionsLayout->addWidget(FOptionPages);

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
  // The radio buttons were checked above, before the toggled handler is connected, so the saved
  // text is not converted when the dialog opens.
  FHexValidator = new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), FFindWhat->lineEdit());
  connect(FHex, &QRadioButton::toggled, this, [this] {
    // The text goes with the switch: the bytes it stands for, in the other notation.
    QLineEdit* edit = FFindWhat->lineEdit();
    // FHex toggles on every switch in either direction, so this runs once per switch. The old
    // validator is cleared before the converted text goes in, and ValueTypeChanged then sets the
    // one for the new mode.
    edit->setValidator(nullptr);
    edit->setText(FHex->isChecked() ? TextAsHex(edit->text()) : HexAsText(edit->text()));
    ValueTypeChanged();
  });
  // An entry of the history picked while searching hex: a text entry becomes its bytes.
  connect(FFindWhat, &QComboBox::textActivated, this, [this](const QString& text) {
    // Entries made of hex digits are kept as they are. Text entries are converted using the
    // current Unicode setting.
    if (!FHex->isChecked() || IsHexDigits(text)) return;
    FFindWhat->lineEdit()->setValidator(nullptr);
    FFindWhat->setEditText(TextAsHex(text));
    ValueTypeChanged();
  });
  // In hex mode the box takes upper-case hex digits only.
  connect(FFindWhat->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    if (!FHex->isChecked()) return;
    QLineEdit* edit = FFindWhat->lineEdit();
    // The cursor is saved because setText moves it to the end.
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
  FOptionPages->setCurrentIndex(hex ? 1 : 0);
  QLineEdit* edit = FFindWhat->lineEdit();
  if (hex) {
    // Existing text is upper-cased so it matches the upper-case digits that typing produces.
    edit->setText(edit->text().toUpper());
    edit->setValidator(FHexValidator);
  } else {
    edit->setValidator(nullptr);
  }
}

QString TFindPacketForm::TextAsHex(const QString& text) const {
  std::string utf8 = text.toStdString();
  // With Unicode checked, TextToHex converts the text. Otherwise the text is converted to the ANSI
  // code page and those bytes are written as hex.
  if (FUnicode->isChecked()) return QString::fromStdString(TextToHex(utf8));
  std::string ansi = Utf8ToAnsi(utf8);
  return QString::fromStdString(
      BytesToHex({reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size()}));
}

QString TFindPacketForm::HexAsText(const QString& hex) const {
  // Only bytes that read as text come back as text; anything else leaves the box empty.
  TBytes bytes;
  // Hex that does not validate or parse yields empty text.
  if (!IsHexText(hex.toStdString()) || !HexToBytes(hex.toStdString(), bytes)) return {};
  QString text;
  if (FUnicode->isChecked()) {
    // Unicode text needs whole two-byte units, so 3 bytes yield empty text.
    if (bytes.size() % 2 != 0) return {};
    text = QString::fromStdString(HexToText(hex.toStdString()));
  } else {
    text = QString::fromStdString(
        AnsiToUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
  }
  // Any non-printable character, such as a control byte, empties the result, so binary bytes are
  // never shown as text.
  for (QChar c : text)
    if (!c.isPrint()) return {};
  return text;
}

bool TFindPacketForm::IsHexDigits(const QString& text) {
  // Also matches the empty string. The history handler uses it to tell hex entries from text ones.
  static const QRegularExpression digits(QStringLiteral("^[0-9A-Fa-f]*$"));
  return digits.match(text).hasMatch();
}

TSearchParams TFindPacketForm::Params() const {
  TSearchParams p = FParams;
  p.Text = FFindWhat->currentText();
  p.ValueType = FHex->isChecked() ? 1 : 0;
  // Up is 0 and down is 1, as ToPacketSearch reads them.
  p.Direction = FUp->isChecked() ? 0 : 1;
  p.Offset = FOffset->value();
  p.MatchCase = FMatchCase->isChecked();
  p.Unicode = FUnicode->isChecked();
  return p;
}

void TFindPacketForm::FindNextClicked() {
  QString text = FFindWhat->currentText();
  // Empty or whitespace-only input keeps the dialog open without a message.
  if (text.trimmed().isEmpty()) {
    FFindWhat->setFocus();
    return;
  }
  // Only hex mode is validated here. A bad sequence shows a message and keeps the dialog open.
  if (FHex->isChecked() && !IsHexText(text.toStdString())) {
    Information(this, tr("The hexadecimal sequence is incorrect"));
    FFindWhat->setFocus();
    return;
  }
  // A new value goes to the front and the oldest entries beyond kHistoryLimit are dropped. A value
  // already in the history keeps its place.
  if (!FHistory.contains(text)) {
    FHistory.prepend(text);
    while (FHistory.size() > kHistoryLimit) FHistory.removeLast();
  }
  accept();
}

}  // namespace tw::gui
