// The "Data Filter" page of the filter editor: content items searched for in each frame, as
// text (either case), string (exact) or a hexadecimal byte sequence, from a starting offset.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/shared/codepage.h"
#include "core/shared/formatting.h"
#include "gui/base/user_prompts.h"
#include "gui/filter/filter_form.h"
#include "gui/widgets/radio_group.h"

namespace tw::gui {

namespace {

// The values match the item order of cbValueType, so the combo's current index is compared with
// them directly.
enum TValueType { vtText = 0, vtString = 1, vtHexSequence = 2 };
// Type-column texts indexed by TValueType. IsHexRow compares a row's type with "HEX", so that
// entry and the delegate must agree.
const char* const kTypeTexts[] = {"TXT", "STR", "HEX"};
constexpr int kTextMaxLength = 64;
// Twice kTextMaxLength, because each byte takes two hex digits: a 64-character text converts to at
// most 128 digits.
constexpr int kHexMaxLength = 128;

// Accepts any run of hex digits, including none. It serves both as a typing validator and, inside
// IsHexSequence, as a whole-string check.
QRegularExpression HexDigits() {
  return QRegularExpression(QStringLiteral("[0-9A-Fa-f]*"));
}

// A non-empty text of an even number of hexadecimal digits.
bool IsHexSequence(const QString& text) {
  // match() returns the first match from the start, so the captured length equals the size only
  // when every character is a hex digit. Example: "4G" matches only "4" (1 of 2) and fails; "4A"
  // passes; "4" fails on its odd length.
  return !text.isEmpty() && text.size() % 2 == 0 &&
         HexDigits().match(text).capturedLength() == text.size();
}

// Text items are searched for as Windows-1252 bytes: a character that code page lacks could
// never be found.
bool FitsCodePage(const QString& text) {
  const std::string utf8 = text.toStdString();
  // The text is compared with itself after a trip to the code page and back. Any character lost or
  // replaced on the way makes the two differ.
  return AnsiToUtf8(Utf8ToAnsi(utf8)) == utf8;
}

// The Windows-1252 bytes of a text as hexadecimal digits.
QString TextAsHex(const QString& text) {
  // Example: "AB" becomes the bytes 0x41 0x42, written as the digits 4, 1, 4, 2, two per byte.
  const std::string ansi = Utf8ToAnsi(text.toStdString());
  return QString::fromStdString(
      BytesToHex({reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size()}));
}

// The text hexadecimal digits stand for; empty when they are not whole bytes of printable
// Windows-1252 text.
QString HexAsText(const QString& hex) {
  TBytes bytes;
  // The digits are checked first, so an odd count or a stray character gives an empty result
  // before HexToBytes runs. A failing HexToBytes also gives an empty result.
  if (!IsHexSequence(hex) || !HexToBytes(hex.toStdString(), bytes)) return {};
  const QString text = QString::fromStdString(
      AnsiToUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
  // A single non-printable byte, such as "0A", empties the whole result rather than leaving it
  // partly converted.
  for (QChar c : text)
    if (!c.isPrint()) return {};
  return text;
}

// Edits the Data column in place: HEX rows take hexadecimal digits only and are checked and
// upper-cased when the edit ends; an incorrect one is refused and the row keeps its data.
class TDataDelegate : public QStyledItemDelegate {
 public:
  explicit TDataDelegate(QTableWidget* table) : QStyledItemDelegate(table), FTable(table) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      // Decided for each row when editing starts, from that row's Type column.
      const bool hex = IsHexRow(index);
      line->setMaxLength(hex ? kHexMaxLength : kTextMaxLength);
      // The validator only limits which characters can be typed. An odd digit count still gets
      // through and is caught in setModelData.
      if (hex) line->setValidator(new QRegularExpressionValidator(HexDigits(), line));
    }
    return editor;
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    // Editors other than a line edit are stored the standard way, with no checks.
    if (!line) return QStyledItemDelegate::setModelData(editor, model, index);
    const QString text = line->text();
    if (IsHexRow(index)) {
      if (!IsHexSequence(text)) {
        ErrorBox(FTable, QString::fromLatin1(kHexEditIncorrect));
        // Returning without setData leaves the cell's earlier value in place.
        return;
      }
      // Stored upper-cased, to match the rows DataAdd creates.
      model->setData(index, text.toUpper());
      return;
    }
    if (!FitsCodePage(text)) {
      ErrorBox(FTable, QObject::tr("Only Windows-1252 characters can be searched for as text"));
      return;
    }
    model->setData(index, text);
  }

 private:
  QTableWidget* FTable;
  // A row whose Type item is missing counts as not hex, so its edit gets the text length limit.
  bool IsHexRow(const QModelIndex& index) const {
    const QTableWidgetItem* type = FTable->item(index.row(), 1);
    return type && type->text() == QLatin1String("HEX");
  }
};

}  // namespace

QWidget* TFilterForm::CreateDataPage() {
  auto* page = new QWidget(this);
  auto* note = new QLabel(tr("Data Filter analyses each packet contents"), page);
  lvDataFilter = new QTableWidget(0, 3, page);
  lvDataFilter->setObjectName(QStringLiteral("lvDataFilter"));
  lvDataFilter->setHorizontalHeaderLabels({tr("Data"), tr("Type"), tr("Offset")});
  lvDataFilter->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvDataFilter->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvDataFilter->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed);
  // Only the Data column gets this delegate. AddDataRow makes Type and Offset read-only.
  lvDataFilter->setItemDelegateForColumn(0, new TDataDelegate(lvDataFilter));
  lvDataFilter->verticalHeader()->hide();
  lvDataFilter->verticalHeader()->setDefaultSectionSize(lvDataFilter->fontMetrics().height() + 6);
  lvDataFilter->setShowGrid(false);
  lvDataFilter->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvDataFilter->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lvDataFilter->setColumnWidth(1, 60);
  lvDataFilter->setColumnWidth(2, 60);
  rgDataMode = new TRadioGroup(tr("Filter mode"), {tr("Any of them"), tr("All of them")}, page);
  // "Any of them" is the default until SetValues fills the form.
  rgDataMode->SetItemIndex(dmAnyWord);

  auto* options = new QGroupBox(tr("Options"), page);
  edOffset = new QSpinBox(options);
  edOffset->setObjectName(QStringLiteral("edOffset"));
  // Starting offsets are limited to 0 to 100.
  edOffset->setRange(0, 100);
  edOffset->setValue(0);
  cbValueType = new QComboBox(options);
  cbValueType->setObjectName(QStringLiteral("cbValueType"));
  cbValueType->addItems(
      {tr("Text (case-insensitive)"), tr("String (case-sensitive)"), tr("HEX sequence")});
  cbValueType->setCurrentIndex(vtText);
  edSearchWhat = new QLineEdit(options);
  edSearchWhat->setObjectName(QStringLiteral("edSearchWhat"));
  connect(cbValueType, &QComboBox::currentIndexChanged, this, &TFilterForm::SearchTypeChanged);
  // Pressing Enter in the search box adds the item, as "&Add" does.
  connect(edSearchWhat, &QLineEdit::returnPressed, this, &TFilterForm::DataAdd);
  auto* grid = new QGridLayout(options);
  auto label = [options](const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, options);
    l->setBuddy(buddy);
    return l;
  };
  grid->addWidget(label(tr("Starting offset"), edOffset), 0, 0);
  grid->addWidget(edOffset, 0, 1);
  grid->addWidget(label(tr("Add value as"), cbValueType), 1, 0);
  grid->addWidget(cbValueType, 1, 1);
  grid->addWidget(label(tr("Search what:"), edSearchWhat), 2, 0);
  grid->addWidget(edSearchWhat, 2, 1);
  grid->setColumnStretch(1, 1);
  // Called once by hand to set the first length limit, since no signal fires for the starting
  // index. FValueType also starts at vtText, so no conversion happens here.
  SearchTypeChanged();

  auto* add = new QPushButton(tr("&Add"), page);
  auto* del = new QPushButton(tr("&Delete"), page);
  // Not auto-default, so having focus does not make these buttons the dialog's default in place of
  // OK.
  for (QPushButton* b : {add, del}) b->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, &TFilterForm::DataAdd);
  connect(del, &QPushButton::clicked, this, &TFilterForm::DataDelete);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(del);
  buttons->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addWidget(lvDataFilter, 1);
  row->addLayout(buttons);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(rgDataMode);
  bottom->addWidget(options, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(note);
  layout->addLayout(row, 1);
  layout->addLayout(bottom);
  return page;
}

void TFilterForm::SearchTypeChanged() {
  // The text goes with the switch: the bytes it stands for, in the other notation.
  const int type = cbValueType->currentIndex();
  // The previous type comes from FValueType, because the combo reports only the new index.
  const bool wasHex = FValueType == vtHexSequence, isHex = type == vtHexSequence;
  FValueType = type;
  const QValidator* old = edSearchWhat->validator();
  edSearchWhat->setValidator(nullptr);
  // The old validator is detached and deleted on every change, so there is at most one at a time,
  // and Text and String get none.
  delete old;
  if (wasHex != isHex) {
    const QString text = edSearchWhat->text();
    // The limit is raised first, so a 64-character text converted to as many as 128 digits is not
    // cut off. When going back to text, the lower limit is applied after setText.
    edSearchWhat->setMaxLength(kHexMaxLength);
    // Example: "Hi" switched from Text to HEX becomes "4869", and "4869" switched back gives "Hi".
    // "00" switched back gives an empty field. A switch between Text and String leaves the typed
    // text as it is.
    edSearchWhat->setText(isHex ? TextAsHex(text) : HexAsText(text));
  }
  // Hexadecimal sequences take digits only, twice as many as a text's characters.
  if (isHex) {
    edSearchWhat->setValidator(new QRegularExpressionValidator(HexDigits(), edSearchWhat));
    edSearchWhat->setMaxLength(kHexMaxLength);
  } else {
    edSearchWhat->setMaxLength(kTextMaxLength);
  }
}

// Appends the row at the end. Type and Offset lose ItemIsEditable, so only Data can be edited in
// place.
void TFilterForm::AddDataRow(const QString& data, const QString& type, const QString& offset) {
  const int row = lvDataFilter->rowCount();
  lvDataFilter->insertRow(row);
  auto* dataItem = new QTableWidgetItem(data);
  auto* typeItem = new QTableWidgetItem(type);
  auto* offsetItem = new QTableWidgetItem(offset);
  typeItem->setFlags(typeItem->flags() & ~Qt::ItemIsEditable);
  offsetItem->setFlags(offsetItem->flags() & ~Qt::ItemIsEditable);
  lvDataFilter->setItem(row, 0, dataItem);
  lvDataFilter->setItem(row, 1, typeItem);
  lvDataFilter->setItem(row, 2, offsetItem);
}

void TFilterForm::DataAdd() {
  const QString text = edSearchWhat->text();
  // Blank or whitespace-only input is ignored without a message. Non-blank text is stored
  // untrimmed.
  if (text.trimmed().isEmpty()) {
    edSearchWhat->setFocus();
    return;
  }
  const int type = cbValueType->currentIndex();
  const QString offset = QString::number(edOffset->value());
  if (type == vtHexSequence) {
    if (!IsHexSequence(text)) {
      Warning(this, tr(kHexSequenceIncorrect));
      edSearchWhat->setFocus();
      return;
    }
    // Example: offset 12 and "0d0a" entered as HEX give the row ("0D0A", "HEX", "12").
    AddDataRow(text.toUpper(), QLatin1String(kTypeTexts[type]), offset);
    return;
  }
  // Both Text and String items are searched for as code-page bytes, so both must fit it.
  if (!FitsCodePage(text)) {
    Warning(this, tr("Only Windows-1252 characters can be searched for as text"));
    edSearchWhat->setFocus();
    return;
  }
  // Any index that is not hex maps to "STR" for String and "TXT" otherwise.
  AddDataRow(text, QLatin1String(kTypeTexts[type == vtString ? vtString : vtText]), offset);
}

void TFilterForm::DataDelete() {
  // Separate messages tell an empty table apart from a table with nothing selected.
  if (lvDataFilter->rowCount() == 0) {
    Information(this, tr(kNothingToDelete), QStringLiteral("Tarnwick"));
    return;
  }
  QList<int> rows;
  for (const QModelIndex& index : lvDataFilter->selectionModel()->selectedRows())
    rows << index.row();
  if (rows.isEmpty()) {
    Information(this, tr(kSelectEntryToDelete), QStringLiteral("Tarnwick"));
    return;
  }
  // Removed in descending order so earlier removals do not shift rows still waiting. Selected rows
  // 1 and 3 are removed as 3, then 1.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  for (int r : rows) lvDataFilter->removeRow(r);
}

}  // namespace tw::gui
