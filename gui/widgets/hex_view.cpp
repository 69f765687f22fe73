/*
 * Edits and displays a byte buffer as rows of offset, hex digits and translated text, scrolled by
 * whole rows vertically and by pixels horizontally. Every change to the bytes goes through the
 * undo stack as a THexEditCommand whose redo and undo call Apply and then SetCursorState, so data,
 * cursor and anchor move together; consecutive typing merges into one undo step. FData holds the
 * current bytes and FOriginal the bytes as last loaded by SetData, and painting colours each byte
 * that differs from it. The cursor may sit one past the last byte (the append position) unless the
 * view is read-only, and an FAnchor of -1 means no selection. UpdateMetrics recomputes the layout
 * whenever the font, the row width or the size of the data changes.
 */
#include "gui/widgets/hex_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>
#include <cmath>

namespace tw::gui {

namespace {

// Pixels left blank to the left of the offset column and to the right of the text column.
constexpr int kMargin = 6;
// The undo id shared by typing commands; QUndoStack offers a command to the previous one's
// mergeWith only when both return the same id other than -1.
constexpr int kTypingId = 1;
const char kHexDigits[] = "0123456789ABCDEF";

// Value of one hex digit in either case, -1 for any other character, which callers use to reject
// or skip it.
int HexDigitValue(QChar c) {
  char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

// One edit: the bytes at Position, Old before and New after. Consecutive typing merges into one
// step, so one undo takes back a typed run.
class THexEditCommand : public QUndoCommand {
 public:
  // Cursor, anchor and nibble state are read from the view when the command is built, before push
  // runs redo, so undo returns to the state the caller left just before pushing.
  THexEditCommand(THexView* view, int position, QByteArray oldBytes, QByteArray newBytes,
                  const QString& description, bool typing, int cursorAfter, bool nibbleAfter)
      : QUndoCommand(description),
        FView(view),
        FPosition(position),
        FOld(std::move(oldBytes)),
        FNew(std::move(newBytes)),
        FTyping(typing),
        FCursorBefore(view->FCursor),
        FAnchorBefore(view->FAnchor),
        FNibbleBefore(view->FSecondNibble),
        FCursorAfter(cursorAfter),
        FNibbleAfter(nibbleAfter) {}

  // Only typing commands take part in merging; -1 keeps deletions, pastes and resizes as steps of
  // their own.
  int id() const override { return FTyping ? kTypingId : -1; }

  // Only typing commands share an id, so other is a THexEditCommand here. The merge is refused
  // when the next step starts before this one or past the end of what it wrote. Example:
  // overwriting byte 5 (was 3C) with digit A gives Old 3C, New AC; the second digit at 5 turns New
  // into A5; the next digit at 6 (was 77) appends 77 to Old and 70 to New, so one undo restores 3C
  // 77.
  bool mergeWith(const QUndoCommand* other) override {
    auto* next = static_cast<const THexEditCommand*>(other);
    int end = FPosition + static_cast<int>(FNew.size());
    if (next->FPosition < FPosition || next->FPosition > end) return false;
    // The next step removed bytes partly inside what this step wrote and partly beyond it
    // (original bytes); the merged step replaces the union.
    int rel = next->FPosition - FPosition;
    // overlap counts the bytes the next step removed that this step had itself written; the rest
    // of its removed bytes lay beyond and were original, so they extend Old.
    int overlap = std::min(static_cast<int>(next->FOld.size()), end - next->FPosition);
    FOld += next->FOld.mid(overlap);
    FNew.replace(rel, overlap, next->FNew);
    // The merged step ends where the newest one left the cursor and nibble.
    FCursorAfter = next->FCursorAfter;
    FNibbleAfter = next->FNibbleAfter;
    return true;
  }

  // Replaces as many bytes as Old holds at Position with New; the selection is always cleared.
  void redo() override {
    FView->Apply(FPosition, static_cast<int>(FOld.size()), FNew);
    FView->SetCursorState(FCursorAfter, -1, FNibbleAfter);
  }

  // Puts Old back in place of New and restores the cursor, anchor and nibble captured at
  // construction.
  void undo() override {
    FView->Apply(FPosition, static_cast<int>(FNew.size()), FOld);
    FView->SetCursorState(FCursorBefore, FAnchorBefore, FNibbleBefore);
  }

 private:
  THexView* FView;
  int FPosition;
  QByteArray FOld;
  QByteArray FNew;
  bool FTyping;
  int FCursorBefore;
  int FAnchorBefore;
  bool FNibbleBefore;
  int FCursorAfter;
  bool FNibbleAfter;
};

// The undo stack is a child of the view. Scrolling only repaints, because paintEvent reads the
// position from the scroll bars. With input methods disabled, typed characters arrive as plain key
// events.
THexView::THexView(QWidget* parent) : QAbstractScrollArea(parent), FUndo(new QUndoStack(this)) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  setFont(font);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  viewport()->setCursor(Qt::IBeamCursor);
  horizontalScrollBar()->setSingleStep(8);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
          qOverload<>(&QWidget::update));
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(),
          qOverload<>(&QWidget::update));
  UpdateMetrics();
}

THexView::~THexView() = default;

// Loads new bytes as the unmodified baseline: the undo history, mark, selection and any drag are
// dropped and FOriginal is reset, so no byte shows as modified.
void THexView::SetData(const QByteArray& data) {
  FUndo->clear();
  FMarkStart = FMarkCount = 0;
  FData = data;
  FOriginal = data;
  FCursor = 0;
  FAnchor = -1;
  FPressPosition = -1;
  FSecondNibble = false;
  UpdateMetrics();
  verticalScrollBar()->setValue(0);
  viewport()->update();
  emit Changed();
  emit SelectionChanged();
}

// The bytes are copied into the view's own buffer.
void THexView::LoadFromBytes(const uint8_t* data, size_t size) {
  SetData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
}

// Goes through ReplaceBytes, so a resize is one undoable step: shrinking removes the tail, growing
// appends zero bytes; negative sizes count as zero.
void THexView::SetDataSize(int size) {
  size = std::max(size, 0);
  int current = DataSize();
  if (size == current) return;
  if (size < current)
    ReplaceBytes(size, current - size, {}, tr("Resize"));
  else
    ReplaceBytes(current, 0, QByteArray(size - current, '\0'), tr("Resize"));
}

// A read-only view has no append position, so the cursor is pulled back onto the last byte, and
// insert mode is turned off.
void THexView::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  if (FReadOnly) FInsertMode = false;
  FCursor = std::min(FCursor, LastCursorPosition());
  viewport()->update();
}

// Insert mode is never on in a read-only view.
void THexView::SetInsertMode(bool insert) {
  FInsertMode = insert && !FReadOnly;
  viewport()->update();
}

void THexView::SetTranslation(TTranslationKind kind) {
  FTranslation = kind;
  viewport()->update();
}

// Row width is kept between 1 and 64 bytes; layout and scroll ranges depend on it.
void THexView::SetBytesPerRow(int count) {
  FBytesPerRow = std::clamp(count, 1, 64);
  UpdateMetrics();
  EnsureCursorVisible();
  viewport()->update();
}

// The cursor may be at the append position, one past the data, so both ends are clamped to the
// last byte.
int THexView::SelStart() const {
  if (!HasSelection()) return -1;
  return std::min(FAnchor, std::min(FCursor, DataSize() - 1));
}

int THexView::SelEnd() const {
  if (!HasSelection()) return -1;
  return std::min(std::max(FAnchor, FCursor), DataSize() - 1);
}

// Ends given in either order are clamped to existing bytes; the cursor takes the lower end and the
// anchor the higher. Nothing happens on empty data.
void THexView::SetSelection(int start, int end) {
  if (FData.isEmpty()) return;
  int last = DataSize() - 1;
  start = std::clamp(start, 0, last);
  end = std::clamp(end, 0, last);
  FAnchor = std::max(start, end);
  FCursor = std::min(start, end);
  FSecondNibble = false;
  // Show the whole range when it fits, else its start.
  EnsureCursorVisible();
  int row = FAnchor / FBytesPerRow;
  int first = verticalScrollBar()->value();
  // When the range's last row is below the view and the range spans fewer rows than fit, scroll so
  // that row is the bottom one; the start row then stays visible. With 10 visible rows and 16
  // bytes per row, a range over rows 20..37 spans 17 rows, so only its start is shown.
  if (row >= first + VisibleRows() &&
      FAnchor / FBytesPerRow - FCursor / FBytesPerRow < VisibleRows())
    verticalScrollBar()->setValue(row - VisibleRows() + 1);
  viewport()->update();
  emit SelectionChanged();
}

// Unchanged arguments return before clamping; negative values count as zero. The mark is only
// painted and is independent of the selection.
void THexView::SetMark(int start, int count) {
  if (start == FMarkStart && count == FMarkCount) return;
  FMarkStart = std::max(start, 0);
  FMarkCount = std::max(count, 0);
  viewport()->update();
}

// Setting -1 is what ends a selection.
void THexView::ClearSelection() {
  if (FAnchor < 0) return;
  FAnchor = -1;
  viewport()->update();
  emit SelectionChanged();
}

// Anchor at the first byte and cursor on the last, so the cursor is not left on the append
// position.
void THexView::SelectAll() {
  if (FData.isEmpty()) return;
  FAnchor = 0;
  FCursor = DataSize() - 1;
  FSecondNibble = false;
  viewport()->update();
  emit SelectionChanged();
}

// Also picks the column that is drawn as active and receives typing; any selection is dropped.
void THexView::SetCursorPosition(int position, TColumn column) {
  FColumn = column;
  FAnchor = -1;
  FSecondNibble = false;
  FCursor = std::clamp(position, 0, LastCursorPosition());
  EnsureCursorVisible();
  viewport()->update();
  emit SelectionChanged();
}

QByteArray THexView::SelectedBytes() const {
  if (!HasSelection()) return {};
  return FData.mid(SelStart(), SelCount());
}

// Two uppercase digits per byte with no separators, e.g. bytes 0A FF give "0AFF".
QString THexView::SelectionAsHex() const {
  QByteArray bytes = SelectedBytes();
  QString text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    text += QLatin1Char(kHexDigits[b >> 4]);
    text += QLatin1Char(kHexDigits[b & 15]);
  }
  return text;
}

// Uses the drawn characters, so bytes without a printable character come out as '.'.
QString THexView::SelectionAsText() const {
  const auto& table = TranslationTable(FTranslation);
  QByteArray bytes = SelectedBytes();
  QString text;
  text.reserve(bytes.size());
  for (char c : bytes) text += table[static_cast<uint8_t>(c)];
  return text;
}

// Without a selection the clipboard is left as it was.
void THexView::CopyAsHex() {
  if (HasSelection()) QApplication::clipboard()->setText(SelectionAsHex());
}

void THexView::CopyAsText() {
  if (HasSelection()) QApplication::clipboard()->setText(SelectionAsText());
}

// Position is clamped into 0..size and the removed count to the bytes that exist there; a step
// that changes nothing or would exceed the size limit is dropped. The read-only flag is not
// checked here. The cursor ends after the inserted bytes.
void THexView::ReplaceBytes(int position, int removeCount, const QByteArray& bytes,
                            const QString& description) {
  position = std::clamp(position, 0, DataSize());
  removeCount = std::clamp(removeCount, 0, DataSize() - position);
  if (removeCount == 0 && bytes.isEmpty()) return;
  if (!GrowthAllowed(removeCount, bytes.size())) return;
  int after = position + static_cast<int>(bytes.size());
  FUndo->push(new THexEditCommand(this, position, FData.mid(position, removeCount), bytes,
                                  description, false, after, false));
}

// Width that shows every column without horizontal scrolling: the laid-out rows, the frame on both
// sides and a vertical scroll bar.
int THexView::ContentWidth() const {
  return FTotalWidth + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
}

// Edits that do not grow the data always pass; a growing one must leave at most FMaxDataSize
// bytes, else it beeps and fails. Example: with 100 bytes and a limit of 100, inserting one byte
// is refused while overwriting one passes.
bool THexView::GrowthAllowed(qsizetype removeCount, qsizetype addCount) const {
  if (addCount <= removeCount || FData.size() - removeCount + addCount <= FMaxDataSize) return true;
  QApplication::beep();
  return false;
}

// The deleted bytes become Old of a single step, and the cursor lands where the run began, now on
// the byte that followed it.
void THexView::DeleteSelection() {
  if (FReadOnly || !HasSelection()) return;
  int start = SelStart();
  int count = SelCount();
  FUndo->push(new THexEditCommand(this, start, FData.mid(start, count), {}, tr("Deletion"), false,
                                  start, false));
}

void THexView::PasteFromClipboard() {
  if (FReadOnly) return;
  QString text = QApplication::clipboard()->text();
  if (text.isEmpty()) return;
  QByteArray bytes;
  if (FColumn == TColumn::Hex) {
    // Hex digits; blanks, colons and hyphens between them are skipped.
    int high = -1;
    // A digit left without a partner at the end is dropped, e.g. "0A:FF-1" gives 0A FF.
    for (QChar c : text) {
      int d = HexDigitValue(c);
      if (d < 0) {
        if (c.isSpace() || c == u':' || c == u'-') continue;
        return;  // not hex text: nothing is pasted
      }
      if (high < 0) {
        high = d;
      } else {
        bytes += static_cast<char>(high << 4 | d);
        high = -1;
      }
    }
  } else {
    // Characters with no byte under the current translation are skipped rather than ending the
    // paste.
    for (QChar c : text) {
      int b = TranslateCharToByte(FTranslation, c);
      if (b >= 0) bytes += static_cast<char>(b);
    }
  }
  if (bytes.isEmpty()) return;
  // A selection is replaced; otherwise insert mode inserts, and overwrite replaces as many bytes
  // as exist from the cursor and appends the rest. Example: 10 bytes, cursor at 8, four pasted
  // bytes remove two and leave 12 bytes.
  int position = HasSelection() ? SelStart() : FCursor;
  int remove = HasSelection()
                   ? SelCount()
                   : (FInsertMode ? 0 : std::min<int>(bytes.size(), DataSize() - position));
  if (!GrowthAllowed(remove, bytes.size())) return;
  FUndo->push(new THexEditCommand(this, position, FData.mid(position, remove), bytes, tr("Paste"),
                                  false, position + static_cast<int>(bytes.size()), false));
}

bool THexView::CanUndo() const {
  return FUndo->canUndo();
}
bool THexView::CanRedo() const {
  return FUndo->canRedo();
}
// Empty when nothing can be undone, so the menu then shows plain "Undo".
QString THexView::UndoDescription() const {
  return FUndo->canUndo() ? FUndo->undoText() : QString();
}
void THexView::Undo() {
  FUndo->undo();
}
void THexView::Redo() {
  FUndo->redo();
}

// The menu is parented to parent; item states are taken when it is built, and FExtraActions follow
// at the end.
QMenu* THexView::CreateContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->addAction(tr("Copy as Hex"), this, &THexView::CopyAsHex)->setEnabled(HasSelection());
  menu->addAction(tr("Copy as Text"), this, &THexView::CopyAsText)->setEnabled(HasSelection());
  menu->addSeparator();
  QString description = UndoDescription();
  QAction* undo = menu->addAction(description.isEmpty() ? tr("Undo") : tr("Undo ") + description,
                                  this, &THexView::Undo);
  undo->setEnabled(CanUndo());
  menu->addAction(tr("Redo"), this, &THexView::Redo)->setEnabled(CanRedo());
  menu->addSeparator();
  menu->addAction(tr("Select All"), this, &THexView::SelectAll)->setEnabled(!FData.isEmpty());
  if (!FExtraActions.isEmpty()) {
    menu->addSeparator();
    menu->addActions(FExtraActions);
  }
  return menu;
}

// Viewport rectangle of a byte's cell; the row counts from the first visible row, so positions
// above or below the view give rectangles outside it. A hex cell is two characters wide.
QRect THexView::CellRect(int position, TColumn column) const {
  int row = position / FBytesPerRow - verticalScrollBar()->value();
  int c = position % FBytesPerRow;
  int x = column == TColumn::Hex ? HexCellX(c) : FTextX + c * FCharWidth;
  int width = column == TColumn::Hex ? 2 * FCharWidth : FCharWidth;
  return QRect(x - horizontalScrollBar()->value(), row * FLineHeight, width, FLineHeight);
}

// ---- editing primitives

void THexView::Apply(int position, int removeCount, const QByteArray& bytes) {
  // The raw edit the undo steps run; it does not touch the undo stack.
  int oldRows = RowCount();
  FData.replace(position, removeCount, bytes);
  // A size change can alter the offset digit count, and a row count change the scroll range, so
  // the layout is recomputed; equal-size replacements only repaint.
  if (RowCount() != oldRows || removeCount != bytes.size()) UpdateMetrics();
  viewport()->update();
  emit Changed();
}

// An anchor at or past the end of the data becomes -1, and the second nibble is kept only on an
// existing byte, so state saved before a deletion cannot point past the data.
void THexView::SetCursorState(int cursor, int anchor, bool secondNibble) {
  FCursor = std::clamp(cursor, 0, LastCursorPosition());
  FAnchor = anchor < DataSize() ? anchor : -1;
  FSecondNibble = secondNibble && FCursor < DataSize();
  EnsureCursorVisible();
  viewport()->update();
  emit SelectionChanged();
}

// A selection first collapses to its start. The first digit fills the high nibble, keeping the old
// low nibble when overwriting, or inserting a byte with low nibble 0 in insert mode or at the
// append position, and the cursor stays for the second digit, which replaces the low nibble and
// moves on. Example: 3C, then digits A and 5, gives AC and then A5.
void THexView::TypeHexDigit(int digit) {
  if (HasSelection()) {
    FCursor = SelStart();
    FAnchor = -1;
    FSecondNibble = false;
  }
  int pos = FCursor;
  if (!FSecondNibble) {
    auto value = static_cast<char>(digit << 4);
    bool insert = FInsertMode || pos >= DataSize();
    if (insert && !GrowthAllowed(0, 1)) return;
    if (!insert) value = static_cast<char>(digit << 4 | (static_cast<uint8_t>(FData[pos]) & 15));
    FUndo->push(new THexEditCommand(this, pos, insert ? QByteArray() : FData.mid(pos, 1),
                                    QByteArray(1, value), tr("Typing"), true, pos, true));
  } else {
    // The second digit always overwrites the byte at pos: the one the first digit wrote or
    // inserted, or a clicked byte when the press landed on its low digit, so no growth check is
    // needed.
    auto value = static_cast<char>((static_cast<uint8_t>(FData[pos]) & 0xF0) | digit);
    FUndo->push(new THexEditCommand(this, pos, FData.mid(pos, 1), QByteArray(1, value),
                                    tr("Typing"), true, pos + 1, false));
  }
}

// One whole byte per character typed in the text column; it inserts in insert mode or at the
// append position, otherwise overwrites, and then moves on.
void THexView::TypeByte(uint8_t value) {
  if (HasSelection()) {
    FCursor = SelStart();
    FAnchor = -1;
  }
  int pos = FCursor;
  bool insert = FInsertMode || pos >= DataSize();
  if (insert && !GrowthAllowed(0, 1)) return;
  FUndo->push(new THexEditCommand(this, pos, insert ? QByteArray() : FData.mid(pos, 1),
                                  QByteArray(1, static_cast<char>(value)), tr("Typing"), true,
                                  pos + 1, false));
}

// ---- layout

void THexView::UpdateMetrics() {
  // Cells sit on whole pixels: the painting font's letter spacing rounds each character's
  // advance up to a whole number, so runs of text keep to the cells.
  FPaintFont = font();
  FPaintFont.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  qreal advance = QFontMetricsF(FPaintFont).horizontalAdvance(QLatin1Char('0'));
  // The small tolerance keeps an advance a hair above a whole number from costing a pixel.
  // Example: 7.2 gives cells of 8 with 0.8 spacing added; 8.005 gives 8 with a tiny negative
  // spacing.
  FCharWidth = std::max(1, static_cast<int>(std::ceil(advance - 0.01)));
  FPaintFont.setLetterSpacing(QFont::AbsoluteSpacing, FCharWidth - advance);
  QFontMetrics fm(FPaintFont);
  // Two spare pixels per line, one of them above the glyphs through the ascent.
  FLineHeight = fm.height() + 2;
  FAscent = fm.ascent() + 1;
  int last = std::max(DataSize() - 1, 0);
  // The offset column grows from 4 to at most 8 hex digits to fit the last offset, e.g. a last
  // offset of 0x12345 needs 5.
  FOffsetDigits = 4;
  while (FOffsetDigits < 8 && (last >> (FOffsetDigits * 4)) != 0) ++FOffsetDigits;
  // Two characters separate offsets from hex. HexCellX(FBytesPerRow) is where a further cell would
  // start, one blank after the last, and the text column begins one character later.
  FHexX = kMargin + (FOffsetDigits + 2) * FCharWidth;
  FTextX = HexCellX(FBytesPerRow) + FCharWidth;
  FTotalWidth = FTextX + FBytesPerRow * FCharWidth + kMargin;
  UpdateScrollBars();
}

// The vertical range counts rows, so its value is the first visible row; the horizontal range
// counts pixels.
void THexView::UpdateScrollBars() {
  int visible = VisibleRows();
  verticalScrollBar()->setRange(0, std::max(0, RowCount() - visible));
  verticalScrollBar()->setPageStep(std::max(1, visible));
  horizontalScrollBar()->setRange(0, std::max(0, FTotalWidth - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

int THexView::RowCount() const {
  // The append position gets a row of its own when the last row is full.
  int cells = DataSize() + (FReadOnly ? 0 : 1);
  // Example: 16 bytes per row and 32 bytes give 33 cells and 3 rows when editable, 2 when
  // read-only; empty data still has one row.
  return std::max(1, (cells + FBytesPerRow - 1) / FBytesPerRow);
}

int THexView::VisibleRows() const {
  return std::max(1, viewport()->height() / FLineHeight);
}

// Editable views allow the append position at DataSize(); read-only ones stop at the last byte, or
// 0 when empty.
int THexView::LastCursorPosition() const {
  return FReadOnly ? std::max(0, DataSize() - 1) : DataSize();
}

int THexView::HexCellX(int column) const {
  // Three characters per byte and one more blank between the two halves of a row.
  int half = FBytesPerRow >= 16 ? FBytesPerRow / 2 : FBytesPerRow;
  // Rows of 16 or more bytes split into halves with one extra blank before the second half;
  // shorter rows are not split. Example: with 16 bytes and cell width w, column 8 starts at FHexX
  // + 25w.
  return FHexX + column * 3 * FCharWidth +
         (column >= half && column > 0 && half < FBytesPerRow ? FCharWidth : 0);
}

// Maps a viewport point to a cell; a y above the view counts as the first visible row, and a point
// past the data clamps to the last cursor position, where the nibble is always 0.
THexView::THit THexView::HitTest(const QPoint& point) const {
  THit hit;
  int x = point.x() + horizontalScrollBar()->value();
  int row = verticalScrollBar()->value() + std::max(0, point.y()) / FLineHeight;
  int column = 0;
  // Points from half a character before the text column onwards belong to the text column.
  if (x >= FTextX - FCharWidth / 2) {
    hit.Column = TColumn::Text;
    column = std::clamp((x - FTextX) / FCharWidth, 0, FBytesPerRow - 1);
  } else {
    hit.Column = TColumn::Hex;
    // Walks left until x is no more than half a character before a cell's start, so the blank
    // between two cells splits at its middle between them; nibble 1 means the point is at or past
    // the second digit.
    for (column = FBytesPerRow - 1; column > 0 && x < HexCellX(column) - FCharWidth / 2; --column) {
    }
    hit.Nibble = x >= HexCellX(column) + FCharWidth ? 1 : 0;
  }
  hit.Position = std::clamp(row * FBytesPerRow + column, 0, LastCursorPosition());
  if (hit.Position >= DataSize()) hit.Nibble = 0;
  return hit;
}

// Extending keeps an existing anchor or sets one at the current cursor, clamped to the last byte;
// on empty data that gives -1, so no selection starts. Moving without extending drops the
// selection.
void THexView::MoveCursor(int position, bool extend) {
  position = std::clamp(position, 0, LastCursorPosition());
  if (extend) {
    if (FAnchor < 0) FAnchor = std::min(FCursor, DataSize() - 1);
  } else {
    FAnchor = -1;
  }
  FCursor = position;
  FSecondNibble = false;
  EnsureCursorVisible();
  viewport()->update();
  emit SelectionChanged();
}

// Scrolls by whole rows to bring the cursor's row in; horizontally it keeps a margin left of the
// cell and three characters of room to its right.
void THexView::EnsureCursorVisible() {
  int row = FCursor / FBytesPerRow;
  QScrollBar* v = verticalScrollBar();
  if (row < v->value())
    v->setValue(row);
  else if (row >= v->value() + VisibleRows())
    v->setValue(row - VisibleRows() + 1);
  int column = FCursor % FBytesPerRow;
  int x = FColumn == TColumn::Hex ? HexCellX(column) : FTextX + column * FCharWidth;
  QScrollBar* h = horizontalScrollBar();
  if (x - kMargin < h->value())
    h->setValue(x - kMargin);
  else if (x + 3 * FCharWidth > h->value() + viewport()->width())
    h->setValue(x + 3 * FCharWidth - viewport()->width());
}

// ---- events

bool THexView::IsShortcutWeHandle(QKeyEvent* e) const {
  // Keys accepted here reach keyPressEvent instead of triggering a window shortcut: copy,
  // select-all, undo and redo always; editing keys and typing only in an editable view.
  if (e == QKeySequence::Copy || e == QKeySequence::SelectAll || e == QKeySequence::Undo ||
      e == QKeySequence::Redo)
    return true;
  if (FReadOnly) return false;
  if (e == QKeySequence::Cut || e == QKeySequence::Paste) return true;
  switch (e->key()) {
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      return e->modifiers() == Qt::NoModifier;
    default:
      break;
  }
  // Plain typing must reach the editor rather than single-key shortcuts.
  return !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
         !e->text().isEmpty() && e->text().at(0).isPrint();
}

bool THexView::event(QEvent* event) {
  // Accepting the override keeps a shortcut on the same keys from taking the event.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* e = static_cast<QKeyEvent*>(event);
    if (IsShortcutWeHandle(e)) {
      e->accept();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) {
    // Tab moves from the hex column to the text column and then on to the next widget.
    auto* e = static_cast<QKeyEvent*>(event);
    bool back = e->key() == Qt::Key_Backtab ||
                (e->key() == Qt::Key_Tab && (e->modifiers() & Qt::ShiftModifier));
    // Handled here because the base event handling would use Tab to move the focus before
    // keyPressEvent sees it; Control+Tab is left alone.
    if ((e->key() == Qt::Key_Tab || back) && !(e->modifiers() & Qt::ControlModifier)) {
      if (!back && FColumn == TColumn::Hex) {
        FColumn = TColumn::Text;
      } else if (back && FColumn == TColumn::Text) {
        FColumn = TColumn::Hex;
      } else {
        // Tab from the text column or Shift+Tab from the hex column moves the focus as usual.
        return QAbstractScrollArea::event(event);
      }
      FSecondNibble = false;
      EnsureCursorVisible();
      viewport()->update();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

// Standard key sequences are checked first, then navigation keys; anything else goes to
// HandleEditKey and, if that declines, to the base class.
void THexView::keyPressEvent(QKeyEvent* e) {
  bool shift = e->modifiers() & Qt::ShiftModifier;
  bool ctrl = e->modifiers() & Qt::ControlModifier;
  int page = VisibleRows() * FBytesPerRow;
  // Start of the cursor's row, used by Home and End.
  int rowStart = FCursor - FCursor % FBytesPerRow;
  if (e == QKeySequence::SelectAll) {
    SelectAll();
  } else if (e == QKeySequence::Copy) {
    FColumn == TColumn::Hex ? CopyAsHex() : CopyAsText();
  } else if (e == QKeySequence::Undo) {
    Undo();
  } else if (e == QKeySequence::Redo) {
    Redo();
  } else if (e == QKeySequence::Cut) {
    // Cut copies in the format of the active column before deleting.
    if (!FReadOnly && HasSelection()) {
      FColumn == TColumn::Hex ? CopyAsHex() : CopyAsText();
      DeleteSelection();
    }
  } else if (e == QKeySequence::Paste) {
    PasteFromClipboard();
  } else {
    switch (e->key()) {
      case Qt::Key_Left:
        // On the second digit, Left first returns to the first digit of the same byte; Right
        // always moves a whole byte.
        if (FSecondNibble && !shift) {
          FSecondNibble = false;
          viewport()->update();
        } else {
          MoveCursor(FCursor - 1, shift);
        }
        break;
      case Qt::Key_Right:
        MoveCursor(FCursor + 1, shift);
        break;
      case Qt::Key_Up:
        MoveCursor(FCursor - FBytesPerRow, shift);
        break;
      case Qt::Key_Down:
        MoveCursor(FCursor + FBytesPerRow, shift);
        break;
      case Qt::Key_PageUp:
        // The view scrolls by a page of rows and the cursor moves by the same number of bytes,
        // keeping its place on screen.
        verticalScrollBar()->setValue(verticalScrollBar()->value() - VisibleRows());
        MoveCursor(FCursor - page, shift);
        break;
      case Qt::Key_PageDown:
        verticalScrollBar()->setValue(verticalScrollBar()->value() + VisibleRows());
        MoveCursor(FCursor + page, shift);
        break;
      case Qt::Key_Home:
        MoveCursor(ctrl ? 0 : rowStart, shift);
        break;
      case Qt::Key_End:
        // End aims at the row's last cell; MoveCursor clamps it on a short last row.
        MoveCursor(ctrl ? LastCursorPosition() : rowStart + FBytesPerRow - 1, shift);
        break;
      default:
        if (!HandleEditKey(e)) QAbstractScrollArea::keyPressEvent(e);
        break;
    }
  }
}

// Returns false for keys it does not use so they reach the base class; in a read-only view that is
// every key.
bool THexView::HandleEditKey(QKeyEvent* e) {
  if (FReadOnly) return false;
  if (e->modifiers() == Qt::NoModifier) {
    if (e->key() == Qt::Key_Insert) {
      SetInsertMode(!FInsertMode);
      return true;
    }
    // Delete removes the byte under the cursor, Backspace the one before it; neither does anything
    // at its end of the data.
    if (e->key() == Qt::Key_Delete) {
      if (HasSelection())
        DeleteSelection();
      else if (FCursor < DataSize())
        FUndo->push(new THexEditCommand(this, FCursor, FData.mid(FCursor, 1), {}, tr("Deletion"),
                                        false, FCursor, false));
      return true;
    }
    if (e->key() == Qt::Key_Backspace) {
      if (HasSelection())
        DeleteSelection();
      else if (FCursor > 0)
        FUndo->push(new THexEditCommand(this, FCursor - 1, FData.mid(FCursor - 1, 1), {},
                                        tr("Deletion"), false, FCursor - 1, false));
      return true;
    }
  }
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  QString text = e->text();
  // Only the first character of the key's text is used.
  if (text.isEmpty() || !text.at(0).isPrint()) return false;
  QChar c = text.at(0);
  if (FColumn == TColumn::Hex) {
    int digit = HexDigitValue(c);
    if (digit >= 0) TypeHexDigit(digit);
  } else {
    int b = TranslateCharToByte(FTranslation, c);
    if (b >= 0) TypeByte(static_cast<uint8_t>(b));
  }
  return true;  // other characters are swallowed, not passed on as shortcuts
}

// A plain click collapses the selection and starts a drag from the clicked byte; a shift-click
// extends from the anchor and keeps dragging from there.
void THexView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(e);
    return;
  }
  THit hit = HitTest(e->position().toPoint());
  FColumn = hit.Column;
  if (e->modifiers() & Qt::ShiftModifier) {
    MoveCursor(hit.Position, true);
    FPressPosition = FAnchor;
    return;
  }
  FAnchor = -1;
  FCursor = hit.Position;
  // The second digit is chosen only by a click on the low digit in an editable view; HitTest
  // already gives nibble 0 at the append position.
  FSecondNibble = hit.Column == TColumn::Hex && hit.Nibble == 1 && !FReadOnly;
  // A click on the append position starts the drag from the last byte.
  FPressPosition = std::min(FCursor, std::max(0, DataSize() - 1));
  viewport()->update();
  emit SelectionChanged();
  if (hit.Position < DataSize()) emit BytePicked(hit.Position);
}

void THexView::mouseMoveEvent(QMouseEvent* e) {
  // Only drags that began with a press in the view select, and the selection never takes in the
  // append position.
  if (!(e->buttons() & Qt::LeftButton) || FPressPosition < 0 || FData.isEmpty()) return;
  QPoint p = e->position().toPoint();
  THit hit = HitTest(p);
  int position = std::min(hit.Position, DataSize() - 1);
  if (position == FCursor && FAnchor >= 0) return;
  // No selection starts until the pointer leaves the pressed byte; once one exists, moving back
  // onto that byte keeps a one-byte selection.
  if (position != FPressPosition || FAnchor >= 0) {
    FAnchor = FPressPosition;
    FCursor = position;
    FSecondNibble = false;
    // Dragging past the edges scrolls.
    if (p.y() < 0 || p.y() > viewport()->height()) EnsureCursorVisible();
    viewport()->update();
    emit SelectionChanged();
  }
}

void THexView::mouseReleaseEvent(QMouseEvent* e) {
  // Ends the drag so later moves do not select.
  if (e->button() == Qt::LeftButton) FPressPosition = -1;
  e->accept();
}

void THexView::contextMenuEvent(QContextMenuEvent* e) {
  // Under other context menu policies nothing is shown from here.
  if (contextMenuPolicy() != Qt::DefaultContextMenu) return;
  QMenu* menu = CreateContextMenu(this);
  // The menu deletes itself once closed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

// Scroll ranges depend on the viewport's size.
void THexView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  UpdateScrollBars();
}

void THexView::changeEvent(QEvent* e) {
  // Cell width and line height come from the font, so a font change relays everything.
  if (e->type() == QEvent::FontChange) {
    UpdateMetrics();
    viewport()->update();
  }
  QAbstractScrollArea::changeEvent(e);
}

// Repaints because the cursor is drawn only while focused and the selection colour follows the
// focus.
void THexView::focusInEvent(QFocusEvent* e) {
  viewport()->update();
  QAbstractScrollArea::focusInEvent(e);
}

void THexView::focusOutEvent(QFocusEvent* e) {
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(e);
}

// Paints only the visible rows after shifting by the horizontal scroll; per row it draws the
// offset, the marked range, the selection, the digits, the text and then the cursor.
void THexView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QPalette& pal = palette();
  QRect area = viewport()->rect();
  p.fillRect(area, pal.base());
  p.setFont(FPaintFont);
  p.translate(-horizontalScrollBar()->value(), 0);

  const int first = verticalScrollBar()->value();
  // One extra row covers a partly visible row at the bottom.
  const int rows = area.height() / FLineHeight + 1;
  const int size = DataSize();
  const bool focused = hasFocus();
  const int selStart = HasSelection() ? SelStart() : -1;
  // -1 and -2 form an empty range, so without a selection no byte counts as selected.
  const int selEnd = HasSelection() ? SelEnd() : -2;
  const auto& table = TranslationTable(FTranslation);

  QColor text = pal.color(QPalette::Text);
  QColor muted = pal.color(QPalette::PlaceholderText);
  // Bytes that differ from FOriginal, or lie beyond it, are drawn in this red.
  QColor modified(0xD0, 0x20, 0x20);
  QColor selActive =
      pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
  QColor selText =
      pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);
  QColor marked = pal.color(QPalette::Active, QPalette::Highlight);
  marked.setAlpha(45);
  // The column without the cursor shows the selection in a paler tone.
  QColor selOther = selActive;
  selOther.setAlpha(70);

  // Column rules.
  p.setPen(pal.color(QPalette::Midlight));
  // One rule sits a character left of the hex column, the other just before the text column.
  int ruleX1 = FHexX - FCharWidth;
  int ruleX2 = FTextX - FCharWidth / 2 - 1;
  p.drawLine(ruleX1, 0, ruleX1, area.height());
  p.drawLine(ruleX2, 0, ruleX2, area.height());

  // Text is drawn in runs of one colour (and, in the text column, of plain ASCII characters, so
  // that glyphs from fallback fonts cannot shift the columns).
  QString run;
  // Draws the pending run at its first cell's x and empties it.
  auto flush = [&](int x, const QColor& color, int y) {
    if (run.isEmpty()) return;
    p.setPen(color);
    p.drawText(x, y + FAscent, run);
    run.clear();
  };
  const int half = FBytesPerRow >= 16 ? FBytesPerRow / 2 : FBytesPerRow;
  for (int r = 0; r < rows; ++r) {
    int row = first + r;
    int rowStart = row * FBytesPerRow;
    if (row >= RowCount()) break;
    int y = r * FLineHeight;
    p.setPen(muted);
    p.drawText(kMargin, y + FAscent,
               QString::number(rowStart, 16).toUpper().rightJustified(FOffsetDigits, u'0'));
    // Cells with data in this row; 0 on the append row.
    int count = std::clamp(size - rowStart, 0, FBytesPerRow);
    // The marked range's background (the node a click picked), under the selection.
    for (int c = 0; c < count; ++c) {
      int i = rowStart + c;
      if (i < FMarkStart || i >= FMarkStart + FMarkCount) continue;
      int hx = HexCellX(c);
      int last = FMarkStart + FMarkCount - 1;
      // A cell's background reaches the next cell so the range is unbroken, except at the range's
      // last byte or the row's end, where it covers just the two digits.
      int width = (i < last && c < FBytesPerRow - 1) ? HexCellX(c + 1) - hx : 2 * FCharWidth;
      p.fillRect(hx, y, width, FLineHeight, marked);
      p.fillRect(FTextX + c * FCharWidth, y, FCharWidth, FLineHeight, marked);
    }
    // Selection backgrounds, joined across the blanks between selected cells.
    for (int c = 0; c < count; ++c) {
      int i = rowStart + c;
      if (i < selStart || i > selEnd) continue;
      int hx = HexCellX(c);
      int width = (i < selEnd && c < FBytesPerRow - 1) ? HexCellX(c + 1) - hx : 2 * FCharWidth;
      p.fillRect(hx, y, width, FLineHeight, FColumn == TColumn::Hex ? selActive : selOther);
      p.fillRect(FTextX + c * FCharWidth, y, FCharWidth, FLineHeight,
                 FColumn == TColumn::Text ? selActive : selOther);
    }
    auto colorOf = [&](int i, TColumn column) {
      // The selection text colour applies only in the active column; the other column keeps its
      // modified or normal colour over the paler background.
      if (i >= selStart && i <= selEnd && FColumn == column) return selText;
      return i >= FOriginal.size() || FOriginal[i] != FData[i] ? modified : text;
    };
    // Hex column.
    int runX = 0;
    QColor runColor;
    for (int c = 0; c < count; ++c) {
      int i = rowStart + c;
      QColor color = colorOf(i, TColumn::Hex);
      // A run also ends at the half split, whose extra blank one space would not cover; within a
      // run cells are joined by a single space, matching the three-character pitch.
      if (!run.isEmpty() && (color != runColor || c == half)) flush(runX, runColor, y);
      if (run.isEmpty()) {
        runX = HexCellX(c);
        runColor = color;
      } else {
        run += u' ';
      }
      auto b = static_cast<uint8_t>(FData[i]);
      run += QLatin1Char(kHexDigits[b >> 4]);
      run += QLatin1Char(kHexDigits[b & 15]);
    }
    flush(runX, runColor, y);
    // Text column.
    for (int c = 0; c < count; ++c) {
      int i = rowStart + c;
      QChar ch = table[static_cast<uint8_t>(FData[i])];
      QColor color = colorOf(i, TColumn::Text);
      // Characters from U+007F up are drawn one at a time at their own cell, so a glyph of another
      // width cannot shift the ones after it.
      bool plain = ch.unicode() < 0x7F;
      if (!run.isEmpty() && (color != runColor || !plain)) flush(runX, runColor, y);
      if (run.isEmpty()) {
        runX = FTextX + c * FCharWidth;
        runColor = color;
      }
      run += ch;
      if (!plain) flush(runX, runColor, y);
    }
    flush(runX, runColor, y);
    // The cursor, while the view has the focus: a box (overwrite) or a bar (insert) in the
    // active column and an outline in the other.
    if (focused && FCursor >= rowStart && FCursor < rowStart + FBytesPerRow) {
      int c = FCursor - rowStart;
      // In the active hex column the box covers only the digit being typed; otherwise the hex cell
      // spans both digits.
      int hx = HexCellX(c) + (FSecondNibble ? FCharWidth : 0);
      int tx = FTextX + c * FCharWidth;
      QRect hexCell(hx, y, FColumn == TColumn::Hex ? FCharWidth : 2 * FCharWidth, FLineHeight);
      if (FColumn != TColumn::Hex) hexCell.moveLeft(HexCellX(c));
      QRect textCell(tx, y, FCharWidth, FLineHeight);
      QRect active = FColumn == TColumn::Hex ? hexCell : textCell;
      QRect other = FColumn == TColumn::Hex ? textCell : hexCell;
      p.setPen(pal.color(QPalette::Mid));
      p.setBrush(Qt::NoBrush);
      p.drawRect(other.adjusted(0, 0, -1, -1));
      // Insert mode draws a two-pixel bar at the cell's left edge, overwrite a translucent box
      // over it; at the append position the cell is empty.
      if (FInsertMode)
        p.fillRect(active.left(), y, 2, FLineHeight, text);
      else
        p.fillRect(active, QColor(text.red(), text.green(), text.blue(), 90));
    }
  }
}

}  // namespace tw::gui
