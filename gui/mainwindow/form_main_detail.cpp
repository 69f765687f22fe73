// The detail views of the selected frame: the decode tree and its actions.
#include <QAction>
#include <QTabWidget>
#include <QTreeView>

#include "mainwindow/form_main.h"

namespace tw::gui {

void TFormMain::UpdateTreeActions() {
  bool any = tvDecodedPacketView->model() && tvDecodedPacketView->model()->rowCount() > 0;
  if (FPageControl->currentWidget() == tsDataFlows) return;
  for (QAction* a : {acExpandAll, acCollapseAll, acTreeSaveAsText, acCopyNode, acCopyAll})
    a->setEnabled(any);
}

void TFormMain::acExpandAllExecute() {}
void TFormMain::acCollapseAllExecute() {}
void TFormMain::acTreeSaveAsTextExecute() {}
void TFormMain::acCopyNodeExecute() {}
void TFormMain::acCopyAllExecute() {}

}  // namespace tw::gui
