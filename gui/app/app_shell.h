// What the application shell adds to the main window: the "&Options" action and its dialog,
// applying the settings to the engine, the "Data Flows" page with "Reconstruct TCP Sessions",
// the command line (filter and capture files, "auto"), and saving the settings at the end.
#pragma once

#include <QObject>
#include <QString>

#include "gui/app/command_line.h"
#include "gui/base/main_window_link.h"

class QAction;

namespace tw {
class THNPSManager;
}

namespace tw::gui {

class TDataFlowsPage;

class TAppShell : public QObject {
  Q_OBJECT

 public:
  // Fills the window's "Data Flows" page and adds the actions to its menus and toolbar, then
  // applies the settings. The settings must have been loaded before the window was made.
  TAppShell(TMainWindowLink& window, TCommandLine commandLine);
  ~TAppShell() override;

  TDataFlowsPage* DataFlows() const { return FDataFlows; }
  QAction* acOptions = nullptr;

  // The Options dialog; on OK the settings are saved and applied.
  void acOptionsExecute();
  // Applies the settings to the engine: the buffer policy, the WAN monitor, the autostart entry.
  void ApplySettings();
  // The command line's filter and capture files in their order, then the "auto" switch.
  void ApplyCommandLine();

  // Where the autostart entry goes (tests point it elsewhere).
  QString AutostartFolder;

 private:
  TMainWindowLink& FWindow;
  TCommandLine FCommandLine;
  TDataFlowsPage* FDataFlows = nullptr;
};

}  // namespace tw::gui
