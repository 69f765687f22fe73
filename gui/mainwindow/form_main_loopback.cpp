// The main window's "&Loopback Monitor" (Tools menu): the loopback monitor, opened modally and
// freed when closed; offered when this program may capture (on `lo` as anywhere).
#include <QAction>
#include <QMenu>

#include "core/platform/capture_rights.h"
#include "gui/base/icons.h"
#include "gui/base/user_prompts.h"
#include "gui/mainwindow/form_main.h"
#include "gui/tools/lh_monitor_form.h"

namespace tw::gui {

void TFormMain::CreateLoopbackCommands() {
  acLoopbackMonitor = new QAction(ActionIcon("reconstruct"), tr("&Loopback Monitor"), this);
  acLoopbackMonitor->setToolTip(tr("Loopback Monitor"));
  acLoopbackMonitor->setStatusTip(tr("Loopback Monitor"));
  acLoopbackMonitor->setEnabled(CaptureAvailable());
  Connect(acLoopbackMonitor, [this] {
    TLHMonitorForm form(this);
    Prompts().ExecDialog(&form);
  });
  FMenuTools->addAction(acLoopbackMonitor);
}

}  // namespace tw::gui
