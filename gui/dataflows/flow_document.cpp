/*
 * Rebuilds a text view from a flow rendering inside one edit block: each run becomes one paragraph
 * in its style colour and the format's font.
 */
#include "gui/dataflows/flow_document.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "gui/base/font_setting.h"

namespace tw::gui {

void ShowFlowRendering(QTextEdit* view, const TFlowRendering& rendering,
                       const TFlowViewStyle& style, TFlowFormat format) {
  const QFont font = FontFromSetting(style.FontOf(format));
  // Repaints stay off while the document is rebuilt, so the view draws only once, at the end.
  view->setUpdatesEnabled(false);
  QTextDocument* document = view->document();
  document->clear();
  document->setDefaultFont(font);
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  bool first = true;
  for (const TFlowRun& run : rendering.Runs) {
    QTextCharFormat runFormat;
    runFormat.setFont(font);
    runFormat.setForeground(ColorFromSetting(style.ColorOf(run)));
    // The cleared document already holds one empty paragraph, so the first run fills it and each
    // later run opens a new one; paragraph n holds run n.
    if (!first) cursor.insertBlock(QTextBlockFormat(), runFormat);
    first = false;
    // Line breaks inside a run stay in its paragraph; each counts one position either way.
    QString text = QString::fromStdString(run.Text);
    text.replace(u'\n', QChar::LineSeparator);
    cursor.insertText(text, runFormat);
  }
  cursor.endEditBlock();
  view->moveCursor(QTextCursor::Start);
  view->setUpdatesEnabled(true);
}

}  // namespace tw::gui
