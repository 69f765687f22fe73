// A hex editor: offsets, hex and character columns; selection by mouse and keyboard in both
// columns; overwrite and insert editing with undo and redo; copy as hex and as text; five
// character translations. Paints only the visible rows, so 64 KiB buffers scroll smoothly.
// Used for the selected frame, the packet builder and the loopback monitor.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QList>
#include <climits>

#include "gui/widgets/hex_translation.h"

class QMenu;
class QUndoStack;

namespace tw::gui {

class THexView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  enum class TColumn { Hex, Text };

  explicit THexView(QWidget* parent = nullptr);
  ~THexView() override;

  // Contents. Loading replaces the bytes, clears the selection and the undo history and makes
  // the loaded bytes the unmodified state.
  void SetData(const QByteArray& data);
  void LoadFromBytes(const uint8_t* data, size_t size);
  void Clear() { SetData({}); }
  const QByteArray& Data() const { return FData; }
  int DataSize() const { return static_cast<int>(FData.size()); }
  // Cuts or extends the bytes to `size` (added bytes are zero), as one undoable step.
  void SetDataSize(int size);
  // Edits that would make the bytes longer than `size` are refused with a beep (what is loaded
  // is not limited). No limit by default.
  void SetMaxDataSize(int size) { FMaxDataSize = size; }
  int MaxDataSize() const { return FMaxDataSize; }
  // True when the bytes differ from the loaded ones.
  bool Modified() const { return FData != FOriginal; }

  // A number the owner keeps with the contents (the capture-list row shown), -1 by default.
  void SetTag(int tag) { FTag = tag; }
  int Tag() const { return FTag; }

  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return FReadOnly; }
  // Insert mode adds typed bytes before the cursor; otherwise typing overwrites.
  void SetInsertMode(bool insert);
  bool InsertMode() const { return FInsertMode; }

  void SetTranslation(TTranslationKind kind);
  TTranslationKind Translation() const { return FTranslation; }
  void SetBytesPerRow(int count);
  int BytesPerRow() const { return FBytesPerRow; }

  // Selection: an inclusive byte range, or none.
  bool HasSelection() const { return FAnchor >= 0 && !FData.isEmpty(); }
  int SelStart() const;
  int SelEnd() const;
  int SelCount() const { return HasSelection() ? SelEnd() - SelStart() + 1 : 0; }
  // Selects bytes start..end (inclusive, either order, clipped to the data) and scrolls the
  // start into view.
  void SetSelection(int start, int end);
  void ClearSelection();
  // A range shown with a light background, apart from the selection and the cursor (the decode
  // tree's node that a click picked); count 0 for none. Loading new bytes clears it.
  void SetMark(int start, int count);
  int MarkStart() const { return FMarkStart; }
  int MarkCount() const { return FMarkCount; }
  void SelectAll();
  // The cursor: the byte that typing changes (DataSize() is the append position).
  int CursorPosition() const { return FCursor; }
  void SetCursorPosition(int position, TColumn column = TColumn::Hex);
  TColumn ActiveColumn() const { return FColumn; }

  QByteArray SelectedBytes() const;
  // Two upper-case hex digits per selected byte, no separators.
  QString SelectionAsHex() const;
  // The selected bytes as the text column shows them.
  QString SelectionAsText() const;
  void CopyAsHex();
  void CopyAsText();

  // Editing as the keyboard does it; each is one undoable step.
  void ReplaceBytes(int position, int removeCount, const QByteArray& bytes,
                    const QString& description);
  void DeleteSelection();
  void PasteFromClipboard();

  bool CanUndo() const;
  bool CanRedo() const;
  // What the next undo step reverts ("Typing", "Deletion", ...), empty when nothing.
  QString UndoDescription() const;
  void Undo();
  void Redo();

  // The widget's width that shows the offsets, hex and text columns whole, without scrolling.
  int ContentWidth() const;

  // Where a byte's cell lies in the viewport (for tests and tooltips).
  QRect CellRect(int position, TColumn column) const;

  // The context menu: "Copy as Hex", "Copy as Text", "Undo ...", "Redo", "Select All", then the
  // owner's extra actions.
  void SetExtraContextActions(const QList<QAction*>& actions) { FExtraActions = actions; }
  QMenu* CreateContextMenu(QWidget* parent);

 signals:
  // The bytes changed: loaded, edited, resized, undone or redone.
  void Changed();
  void SelectionChanged();
  // The user clicked the byte at `position` (not for clicks beyond the last byte).
  void BytePicked(int position);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class THexEditCommand;
  struct THit {
    int Position = 0;
    TColumn Column = TColumn::Hex;
    int Nibble = 0;
  };

  void UpdateMetrics();
  void UpdateScrollBars();
  int RowCount() const;
  int VisibleRows() const;
  int LastCursorPosition() const;
  int HexCellX(int column) const;
  THit HitTest(const QPoint& point) const;
  void MoveCursor(int position, bool extend);
  void EnsureCursorVisible();
  bool HandleEditKey(QKeyEvent* event);
  void TypeHexDigit(int digit);
  void TypeByte(uint8_t value);
  // Applies a replacement without recording it (used by the undo commands).
  void Apply(int position, int removeCount, const QByteArray& bytes);
  void SetCursorState(int cursor, int anchor, bool secondNibble);
  bool IsShortcutWeHandle(QKeyEvent* event) const;
  // False (with a beep) when replacing `removeCount` bytes by `addCount` would pass the limit.
  bool GrowthAllowed(qsizetype removeCount, qsizetype addCount) const;

  QByteArray FData;
  QByteArray FOriginal;
  QUndoStack* FUndo;
  QList<QAction*> FExtraActions;
  TTranslationKind FTranslation = TTranslationKind::tkAsIs;
  TColumn FColumn = TColumn::Hex;
  int FBytesPerRow = 16;
  int FCursor = 0;
  int FAnchor = -1;         // the other end of the selection, -1 without one
  int FPressPosition = -1;  // where a mouse drag started
  bool FSecondNibble = false;
  bool FReadOnly = false;
  bool FInsertMode = false;
  int FTag = -1;
  int FMarkStart = 0;
  int FMarkCount = 0;
  int FMaxDataSize = INT_MAX;
  // Layout in pixels.
  QFont FPaintFont;
  int FCharWidth = 8;
  int FLineHeight = 16;
  int FAscent = 12;
  int FOffsetDigits = 4;
  int FHexX = 0;
  int FTextX = 0;
  int FTotalWidth = 0;
};

}  // namespace tw::gui
