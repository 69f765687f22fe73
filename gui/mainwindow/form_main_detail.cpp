// The detail views of the selected frame: the decode tree's actions.
#include <QAction>
#include <QFile>
#include <QTabWidget>

#include "core/shared/codepage.h"
#include "core/shared/errors.h"
#include "gui/base/user_prompts.h"
#include "gui/builder/builder.h"
#include "gui/mainwindow/form_main.h"
#include "gui/widgets/decode_tree_view.h"

namespace tw::gui {

namespace {

// Written as a text file in the program's ANSI code page with CR LF line ends.
void WriteAnsiFile(const QString& fileName, const QString& text) {
  QFile file(fileName);
  std::string ansi = Utf8ToAnsi(text.toStdString());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(ansi.data(), static_cast<qint64>(ansi.size())) != static_cast<qint64>(ansi.size()))
    throw TError("Unable to save the file (" + file.errorString().toStdString() + ")");
}

}  // namespace

TDecodeTreeView* TFormMain::ShownTree() const {
  if (FBuilder && FPageControl->currentWidget() == tsPktBuilder) return FBuilder->tvBuilderDecoder;
  return tvDecodedPacketView;
}

void TFormMain::UpdateTreeActions() {
  // The actions follow the tree of the page shown; on the "Data Flows" page they stay as they are.
  if (FPageControl->currentWidget() == tsDataFlows) return;
  bool any = ShownTree()->HasNodes();
  for (QAction* a : {acExpandAll, acCollapseAll, acTreeSaveAsText, acCopyNode, acCopyAll})
    a->setEnabled(any);
}

void TFormMain::acExpandAllExecute() {
  ShownTree()->ExpandAllNodes();
}

void TFormMain::acCollapseAllExecute() {
  ShownTree()->CollapseAllNodes();
}

void TFormMain::acTreeSaveAsTextExecute() {
  QString file =
      Prompts().SaveFileName(this, {tr("Save as Text"), "Plain text|*.txt", "txt", true});
  if (file.isEmpty()) return;
  WriteAnsiFile(file, ShownTree()->TreeText("\r\n"));
}

void TFormMain::acCopyNodeExecute() {
  ShownTree()->CopyNode();
}

void TFormMain::acCopyAllExecute() {
  ShownTree()->CopyAll();
}

}  // namespace tw::gui
