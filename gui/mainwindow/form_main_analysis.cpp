// The main window's Analysis menu and toolbar buttons: each opens a new, independent analysis
// window with a copy of the interface list, freed when it is closed.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "core/capture/capture_session.h"
#include "gui/analysis/analysis_distr_framesize.h"
#include "gui/analysis/analysis_distr_protocols.h"
#include "gui/analysis/analysis_hosts_activity.h"
#include "gui/analysis/analysis_icons.h"
#include "gui/analysis/analysis_traffic_flow.h"
#include "gui/base/actions.h"
#include "gui/mainwindow/form_main.h"

namespace tw::gui {

// Builds the four analysis actions, wires each to open its window, and places them in a new
// Analysis menu and on the main toolbar. FMenuHelp and FToolBar are dereferenced here, so they
// must already exist when this runs.
void TFormMain::CreateAnalysisCommands() {
  auto make = [this](const QString& caption, const QString& hint, const char* icon) {
    return MakeAction(this, caption, hint, AnalysisIcon(icon));
  };
  acDistrProtocols = make(tr("&Protocol Distribution"), tr("Protocol Distribution"), "protocols");
  acHostActivity = make(tr("&Host Activity"), tr("Host Activity"), "hosts");
  acTrafFlow = make(tr("Traffic &Flow"), tr("Traffic Flow"), "flow");
  acAnalysisPktDisrt =
      make(tr("Packet &Size Distribution"), tr("Packet Size Distribution"), "sizes");

  // Raising and activating the window after show() brings it to the front even when other windows
  // cover the main one.
  auto open = [this](auto* window) {
    window->show();
    window->raise();
    window->activateWindow();
  };
  // Each trigger builds a new window with the main window as its Qt parent, so repeated clicks
  // open several independent windows.
  Connect(acDistrProtocols,
          [this, open] { open(new TAnalysisDistrProtocolsForm(Session().AdapterList(), this)); });
  Connect(acHostActivity,
          [this, open] { open(new TAnalysisHostsActivityForm(Session().AdapterList(), this)); });
  Connect(acTrafFlow,
          [this, open] { open(new TAnalysisTrafficFlowForm(Session().AdapterList(), this)); });
  Connect(acAnalysisPktDisrt,
          [this, open] { open(new TAnalysisDistrFramesizesForm(Session().AdapterList(), this)); });

  FMenuAnalysis = new QMenu(tr("&Analysis"), this);
  // Inserting before the Help menu's action puts Analysis just to the left of Help in the menu
  // bar.
  menuBar()->insertMenu(FMenuHelp->menuAction(), FMenuAnalysis);
  FToolBar->addSeparator();
  for (QAction* action : {acDistrProtocols, acHostActivity, acTrafFlow, acAnalysisPktDisrt}) {
    FMenuAnalysis->addAction(action);
    FToolBar->addAction(action);
  }
  // Sets the starting enabled state, since the adapter list may already be built.
  UpdateAnalysisActions();
}

// Null actions are skipped, so this can run from BuildAdapterList even when the actions have not
// been created.
void TFormMain::UpdateAnalysisActions() {
  // The windows capture on adapters of their own: there must be at least one.
  const bool adapters = FSession && !FSession->AdapterList().empty();
  for (QAction* action : {acDistrProtocols, acHostActivity, acTrafFlow, acAnalysisPktDisrt})
    if (action) action->setEnabled(adapters);
}

}  // namespace tw::gui
