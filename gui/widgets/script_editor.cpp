#include "gui/widgets/script_editor.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QSet>
#include <QTextBlock>
#include <QVBoxLayout>

namespace tw::gui {

const char* const kScriptKeywords =
    "define,ld,ldx,ldxm,st,stx,add,sub,mul,div,and,or,lsh,rsh,neg,jmp,jg,jge,jeq,jset,ret,tax,txa";

namespace {

enum TBlockState { bsNormal = 0, bsInComment = 1 };

const QSet<QString>& Keywords() {
  // Built once, on first use, from the comma list; lookups lower-case the word first, so "LD" and
  // "ld" both match because the list itself is lower case.
  static const QSet<QString> keywords = [] {
    QSet<QString> set;
    for (const QString& k : QString::fromLatin1(kScriptKeywords).split(u',')) set.insert(k);
    return set;
  }();
  return keywords;
}

bool IsIdentStart(QChar c) {
  return c.isLetter() || c == u'_';
}
bool IsIdentChar(QChar c) {
  return c.isLetterOrNumber() || c == u'_';
}

}  // namespace

TScriptHighlighter::TScriptHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  FFormats[skKeyword].setForeground(QColor(0x00, 0x00, 0x99));
  FFormats[skKeyword].setFontWeight(QFont::Bold);
  FFormats[skDirective].setForeground(QColor(0x80, 0x00, 0x80));
  FFormats[skDirective].setFontWeight(QFont::Bold);
  FFormats[skComment].setForeground(QColor(0x00, 0x80, 0x00));
  FFormats[skComment].setFontItalic(true);
  FFormats[skNumber].setForeground(QColor(0xB0, 0x30, 0x00));
  FFormats[skLabel].setForeground(QColor(0x00, 0x70, 0x80));
  FFormats[skLabel].setFontWeight(QFont::Bold);
}

void TScriptHighlighter::highlightBlock(const QString& text) {
  const int n = static_cast<int>(text.size());
  int i = 0;
  bool inComment = previousBlockState() == bsInComment;
  bool firstToken = true;
  while (i < n) {
    if (inComment) {
      const int end = static_cast<int>(text.indexOf(QLatin1String("*/"), i));
      const int stop = end < 0 ? n : end + 2;
      setFormat(i, stop - i, FFormats[skComment]);
      i = stop;
      inComment = end < 0;
      continue;
    }
    const QChar c = text[i];
    if (c.isSpace()) {
      ++i;
      continue;
    }
    if (text.mid(i, 2) == QLatin1String("//")) {
      setFormat(i, n - i, FFormats[skComment]);
      break;
    }
    if (text.mid(i, 2) == QLatin1String("/*")) {
      inComment = true;
      setFormat(i, 2, FFormats[skComment]);
      i += 2;
      continue;
    }
    if (c == u'#') {
      int j = i + 1;
      while (j < n && IsIdentChar(text[j])) ++j;
      // Only #define gets the directive colour; any other #word is skipped uncoloured but still
      // ends the first-token position.
      if (text.mid(i + 1, j - i - 1).compare(QLatin1String("define"), Qt::CaseInsensitive) == 0)
        setFormat(i, j - i, FFormats[skDirective]);
      // Moves past the word, or past just the '#' when no identifier follows, so the loop always
      // advances.
      i = std::max(j, i + 1);
      firstToken = false;
      continue;
    }
    // A minus belongs to a number only when a digit follows, so "-5" is coloured as one number and
    // a lone "-" is not.
    const bool sign = c == u'-' && i + 1 < n && text[i + 1].isDigit();
    if (c.isDigit() || sign) {
      int j = sign ? i + 1 : i;
      // After "0x" or "0X" hex digits follow, so "0x1F" colours four characters; plain decimals
      // stop at the first non-digit.
      if (text.mid(j, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        j += 2;
        while (j < n && (text[j].isDigit() || QStringLiteral("abcdefABCDEF").contains(text[j])))
          ++j;
      } else {
        while (j < n && text[j].isDigit()) ++j;
      }
      setFormat(i, j - i, FFormats[skNumber]);
      i = j;
      firstToken = false;
      continue;
    }
    if (IsIdentStart(c)) {
      int j = i;
      while (j < n && IsIdentChar(text[j])) ++j;
      const QString word = text.mid(i, j - i);
      int k = j;
      while (k < n && (text[k] == u' ' || text[k] == u'\t')) ++k;
      // Only the first word of a line can be a label, and blanks may come before the colon: "loop
      // :" is coloured up to and including the colon.
      if (firstToken && k < n && text[k] == u':') {
        setFormat(i, k + 1 - i, FFormats[skLabel]);
        i = k + 1;
        continue;  // an instruction may follow the label on the same line
      }
      // Words that are neither labels nor keywords stay uncoloured but still use up the
      // first-token position.
      if (Keywords().contains(word.toLower())) setFormat(i, j - i, FFormats[skKeyword]);
      i = j;
      firstToken = false;
      continue;
    }
    // Any other character, such as punctuation or brackets, is skipped uncoloured and ends the
    // first-token position.
    ++i;
    firstToken = false;
  }
  // A change of state makes Qt highlight the following block again, so opening or closing a
  // comment recolours the lines after it.
  setCurrentBlockState(inComment ? bsInComment : bsNormal);
}

// Passes its size and its painting to the editor, which owns the layout and the error list.
class TLineNumberArea : public QWidget {
 public:
  explicit TLineNumberArea(TScriptTextEdit* editor) : QWidget(editor), FEditor(editor) {}
  QSize sizeHint() const override { return {FEditor->LineNumberAreaWidth(), 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override { FEditor->PaintLineNumbers(event); }

 private:
  TScriptTextEdit* FEditor;
};

TScriptTextEdit::TScriptTextEdit(QWidget* parent)
    : QPlainTextEdit(parent), FLineNumbers(new TLineNumberArea(this)) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // Puts a tab stop every eight space widths of the fixed font.
  setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 8);
  connect(this, &QPlainTextEdit::blockCountChanged, this, &TScriptTextEdit::UpdateMargin);
  // Follows the editor's own repaint requests: a scroll moves the margin by the same dy, any other
  // update repaints the matching band, and an update of the whole viewport also refreshes the
  // margin width.
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
    if (dy)
      FLineNumbers->scroll(0, dy);
    else
      FLineNumbers->update(0, rect.y(), FLineNumbers->width(), rect.height());
    if (rect.contains(viewport()->rect())) UpdateMargin();
  });
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, &TScriptTextEdit::UpdateSelections);
  // Editing a line takes its error mark away: the report no longer describes it.
  connect(document(), &QTextDocument::contentsChanged, this, [this] {
    const qsizetype before = FErrorLines.size();
    // Compares each mark's stored text with the line's current text; inserting a line above a mark
    // drops that mark as well, because its stored number now holds other text.
    FErrorLines.removeIf([this](const TErrorLine& e) {
      return document()->findBlockByNumber(e.Line).text() != e.Text;
    });
    // Rebuilds the selections only when a mark went away, since this runs on every keystroke.
    if (FErrorLines.size() != before) UpdateSelections();
  });
  UpdateMargin();
  UpdateSelections();
}

int TScriptTextEdit::LineNumberAreaWidth() const {
  int digits = 1;
  // Counts the decimal digits of the line count, at least two: 7 lines give 2 and 150 lines give
  // 3, so the margin is 8 pixels plus three widths of '9'.
  for (int max = std::max(1, blockCount()); max >= 10; max /= 10) ++digits;
  digits = std::max(digits, 2);
  return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void TScriptTextEdit::UpdateMargin() {
  setViewportMargins(LineNumberAreaWidth(), 0, 0, 0);
}

void TScriptTextEdit::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect r = contentsRect();
  // Places the margin over the left viewport margin that UpdateMargin reserved, with the same
  // width, from the contents rect's left edge.
  FLineNumbers->setGeometry(QRect(r.left(), r.top(), LineNumberAreaWidth(), r.height()));
}

void TScriptTextEdit::SetErrorLines(const QList<int>& lines) {
  FErrorLines.clear();
  for (int line : lines) {
    QTextBlock block = document()->findBlockByNumber(line);
    // Drops line numbers that have no block; the text kept here is what contentsChanged later
    // compares against.
    if (block.isValid()) FErrorLines.append({line, block.text()});
  }
  UpdateSelections();
  FLineNumbers->update();
}

bool TScriptTextEdit::IsErrorLine(int line) const {
  for (const TErrorLine& e : FErrorLines)
    if (e.Line == line) return true;
  return false;
}

void TScriptTextEdit::UpdateSelections() {
  QList<QTextEdit::ExtraSelection> selections;
  // Shows the current-line band only while the text can be edited; error underlines are added
  // either way.
  if (!isReadOnly()) {
    QTextEdit::ExtraSelection current;
    current.format.setBackground(palette().color(QPalette::AlternateBase));
    current.format.setProperty(QTextFormat::FullWidthSelection, true);
    current.cursor = textCursor();
    current.cursor.clearSelection();
    selections << current;
  }
  for (const TErrorLine& e : FErrorLines) {
    QTextBlock block = document()->findBlockByNumber(e.Line);
    if (!block.isValid()) continue;
    QTextEdit::ExtraSelection error;
    error.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    error.format.setUnderlineColor(Qt::red);
    error.cursor = QTextCursor(block);
    // Anchors at the block start and extends to its end, so the wavy underline covers the whole
    // line but not its separator.
    error.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    selections << error;
  }
  setExtraSelections(selections);
}

void TScriptTextEdit::PaintLineNumbers(QPaintEvent* event) {
  QPainter painter(FLineNumbers);
  painter.fillRect(event->rect(), palette().color(QPalette::Window));
  // Walks the blocks from the first visible one, moving top down by each block's height, until it
  // passes the area being painted; blocks above that area are skipped.
  QTextBlock block = firstVisibleBlock();
  int number = block.blockNumber();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  int bottom = top + qRound(blockBoundingRect(block).height());
  const int current = textCursor().blockNumber();
  while (block.isValid() && top <= event->rect().bottom()) {
    if (block.isVisible() && bottom >= event->rect().top()) {
      QColor color = palette().color(QPalette::PlaceholderText);
      // An error line stays red even with the cursor on it; otherwise the cursor's line uses the
      // normal text colour and the other lines the placeholder colour.
      if (IsErrorLine(number))
        color = Qt::red;
      else if (number == current)
        color = palette().color(QPalette::WindowText);
      painter.setPen(color);
      painter.drawText(0, top, FLineNumbers->width() - 4, fontMetrics().height(), Qt::AlignRight,
                       QString::number(number + 1));
    }
    block = block.next();
    top = bottom;
    bottom = top + qRound(blockBoundingRect(block).height());
    ++number;
  }
}

// The report list stays hidden until the first AddReport; each row keeps its line in UserRole and
// its column in UserRole+1.
TScriptEditor::TScriptEditor(QWidget* parent)
    : QWidget(parent),
      FEdit(new TScriptTextEdit(this)),
      FHighlighter(new TScriptHighlighter(FEdit->document())),
      FMessage(new QLabel(this)),
      FPosition(new QLabel(this)),
      FReports(new QListWidget(this)) {
  FEdit->setObjectName(QStringLiteral("ScriptText"));
  FMessage->setObjectName(QStringLiteral("ScriptMessage"));
  FMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FMessage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FPosition->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FReports->setObjectName(QStringLiteral("ScriptReports"));
  FReports->setMaximumHeight(FReports->fontMetrics().height() * 4 + 8);
  FReports->setVisible(false);
  // Moving through the list by keyboard or mouse moves the cursor; itemActivated below covers
  // choosing the row that is already current, which raises no row change.
  connect(FReports, &QListWidget::currentRowChanged, this, [this](int row) {
    if (QListWidgetItem* item = FReports->item(row))
      SetCursorAt(item->data(Qt::UserRole).toInt(), item->data(Qt::UserRole + 1).toInt());
  });
  connect(FReports, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    SetCursorAt(item->data(Qt::UserRole).toInt(), item->data(Qt::UserRole + 1).toInt());
  });
  connect(FEdit, &QPlainTextEdit::cursorPositionChanged, this, &TScriptEditor::UpdatePosition);

  auto* line = new QHBoxLayout;
  line->setContentsMargins(2, 0, 2, 0);
  line->addWidget(FMessage, 1);
  line->addWidget(FPosition);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(FEdit, 1);
  layout->addLayout(line);
  layout->addWidget(FReports);
  // Focus given to this widget goes on to the text area.
  setFocusProxy(FEdit);
  UpdatePosition();
}

QString TScriptEditor::Text() const {
  QString text = FEdit->toPlainText();
  text.replace(u'\n', QLatin1String("\r\n"));
  return text;
}

void TScriptEditor::SetText(const QString& text) {
  QString plain = text;
  // Replaces CR LF first, since otherwise each CR LF would become two line breaks; any lone CR
  // left then counts as one break.
  plain.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
  FEdit->setPlainText(plain);
  // Clears the error marks, because the new text is not what the reports described.
  FEdit->SetErrorLines({});
}

void TScriptEditor::SetCursorAt(int line, int column) {
  QTextDocument* doc = FEdit->document();
  // Clamps to the existing lines; a block's length counts its separator, so for the line "ret #0"
  // (length 7) column 99 becomes 6, the end of the line.
  QTextBlock block = doc->findBlockByNumber(std::clamp(line, 0, doc->blockCount() - 1));
  QTextCursor cursor(block);
  cursor.setPosition(block.position() + std::clamp(column, 0, block.length() - 1));
  FEdit->setTextCursor(cursor);
  FEdit->ensureCursorVisible();
  FEdit->setFocus();
}

int TScriptEditor::CursorLine() const {
  return FEdit->textCursor().blockNumber();
}

int TScriptEditor::CursorColumn() const {
  return FEdit->textCursor().positionInBlock();
}

void TScriptEditor::SetMessage(const QString& text) {
  FMessage->setText(text);
  FMessage->setToolTip(text);
}

QString TScriptEditor::Message() const {
  return FMessage->text();
}

void TScriptEditor::ClearReports() {
  FReports->clear();
  FReports->setVisible(false);
  // Clears both lists, so a later AddReport does not bring back old lines.
  FErrorLines.clear();
  FEdit->SetErrorLines({});
}

void TScriptEditor::AddReport(const QString& text, int line, int column, bool error) {
  auto* item = new QListWidgetItem(
      tr("Line %1, column %2: %3").arg(line + 1).arg(column + 1).arg(text), FReports);
  item->setData(Qt::UserRole, line);
  item->setData(Qt::UserRole + 1, column);
  if (error) {
    item->setForeground(Qt::darkRed);
    // Lists a line only once however many errors it has; passing the whole list again stores the
    // current text of every marked line anew.
    if (!FErrorLines.contains(line)) FErrorLines << line;
    FEdit->SetErrorLines(FErrorLines);
  }
  FReports->setVisible(true);
}

void TScriptEditor::UpdatePosition() {
  FPosition->setText(tr("Line %1, Col %2").arg(CursorLine() + 1).arg(CursorColumn() + 1));
}

}  // namespace tw::gui
