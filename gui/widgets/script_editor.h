// The editor of the filter's user program: a plain-text editor with line numbers and the filter
// assembler's syntax colours (keywords, #define, comments, numbers, labels), and below it the
// message line with the assembler's reports. Choosing a report puts the cursor on its line and
// column.
#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QWidget>

class QLabel;
class QListWidget;

namespace tw::gui {

// The assembler's keywords, as the editor colours them.
extern const char* const kScriptKeywords;  // "define,ld,ldx,...,txa"

class TScriptHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  explicit TScriptHighlighter(QTextDocument* document);

  // The format given to text of each kind (tests read them back).
  enum TKind { skKeyword, skComment, skNumber, skLabel, skDirective, skKindCount };
  const QTextCharFormat& Format(TKind kind) const { return FFormats[kind]; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QTextCharFormat FFormats[skKindCount];
};

// The text area with its line-number margin.
class TScriptTextEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TScriptTextEdit(QWidget* parent = nullptr);
  int LineNumberAreaWidth() const;
  // Marks lines (from 0) as holding errors: a wavy underline and a red number, until the line
  // is edited.
  void SetErrorLines(const QList<int>& lines);
  bool IsErrorLine(int line) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TLineNumberArea;
  struct TErrorLine {
    int Line;
    QString Text;  // as it was when reported
  };
  QWidget* FLineNumbers;
  QList<TErrorLine> FErrorLines;
  void PaintLineNumbers(QPaintEvent* event);
  void UpdateMargin();
  void UpdateSelections();
};

class TScriptEditor : public QWidget {
  Q_OBJECT

 public:
  explicit TScriptEditor(QWidget* parent = nullptr);

  // The program's text, lines separated by CR LF (how filters keep it).
  QString Text() const;
  void SetText(const QString& text);
  TScriptTextEdit* Editor() const { return FEdit; }
  TScriptHighlighter* Highlighter() const { return FHighlighter; }

  // Puts the cursor on a line and column counted from 0 (clamped to the text) and focuses the
  // editor.
  void SetCursorAt(int line, int column);
  // The cursor's line and column, from 0.
  int CursorLine() const;
  int CursorColumn() const;

  // The message line, and the reports under it (each with its place, from 0).
  void SetMessage(const QString& text);
  QString Message() const;
  void ClearReports();
  void AddReport(const QString& text, int line, int column, bool error);
  QListWidget* Reports() const { return FReports; }

 private:
  TScriptTextEdit* FEdit;
  TScriptHighlighter* FHighlighter;
  QLabel* FMessage;
  QLabel* FPosition;
  QListWidget* FReports;
  QList<int> FErrorLines;
  void UpdatePosition();
};

}  // namespace tw::gui
