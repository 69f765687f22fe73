// The main window's commands of the network tools (NetStat, adapter statistics) and of the
// merge/split dialog.
#include <QAction>
#include <QMenu>

#include "core/capture/capture_session.h"
#include "gui/base/actions.h"
#include "gui/base/user_prompts.h"
#include "gui/files/merge_split_capture_form.h"
#include "gui/mainwindow/form_main.h"
#include "gui/tools/adapter_stats_form.h"
#include "gui/tools/netstat_form.h"
#include "gui/tools/tool_icons.h"

namespace tw::gui {

void TFormMain::CreateToolCommands() {
  auto make = [this](const QString& caption, const QString& hint, const char* icon) {
    return MakeAction(this, caption, hint, ToolIcon(icon));
  };
  acNetStat = make(tr("&Netstat"), tr("Network Stats"), "netstat");
  acAdapterStats = make(tr("Adapter Statistics"), tr("Adapter Statistics"), "adapter_stats");
  acMergeSplitCapture =
      make(tr("&Merge/Split Capture ..."), tr("Merge or split a capture file"), "merge_split");

  Connect(acNetStat, [this] { TNetStatForm::ShowInstance(this); });
  Connect(acAdapterStats, [this] {
    if (!FCaptureActive) return;
    TFormAdapterStats::ShowInstance(this,
                                    [this] { return ReadAdapterStatistics(Session().Adapter()); });
  });
  Connect(acMergeSplitCapture, [this] {
    TMergeSplitCapture dialog(this);
    Prompts().ExecDialog(&dialog);
  });

  FMenuFile->insertAction(FMruAnchor, acMergeSplitCapture);
  FMenuCapture->addSeparator();
  FMenuCapture->addAction(acAdapterStats);
  FMenuTools->addSeparator();
  FMenuTools->addAction(acNetStat);
  UpdateToolActions();
}

void TFormMain::UpdateToolActions() {
  // The adapter's counters are those of a running capture; an open statistics window goes on.
  if (acAdapterStats) acAdapterStats->setEnabled(FCaptureActive);
}

}  // namespace tw::gui
