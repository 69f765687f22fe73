/*
 * Builds the application shell on a main window. The constructor fills the Data Flows page,
 * registers the page's decode action and the Options action with the window, and connects saving
 * the settings to the application's quit signal before applying the settings once. ApplySettings
 * pushes the shared settings to the capture list's buffer policy, to the window and to the
 * autostart entry. acOptionsExecute edits the settings in a dialog and, on OK, stores, saves and
 * reapplies them. ApplyCommandLine stays apart from construction, so the caller decides when files
 * open and unattended capture starts.
 */
#include "gui/app/app_shell.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QVBoxLayout>

#include "core/shared/capture_list.h"
#include "core/shared/reference_db.h"
#include "core/shared/settings.h"
#include "gui/app/autostart.h"
#include "gui/app/options.h"
#include "gui/base/icons.h"
#include "gui/base/settings_store.h"
#include "gui/base/user_prompts.h"
#include "gui/dataflows/data_flows_page.h"

namespace tw::gui {

TAppShell::TAppShell(TMainWindowLink& window, TCommandLine commandLine)
    : QObject(window.Widget()), FWindow(window), FCommandLine(std::move(commandLine)) {
  AutostartFolder = DefaultAutostartFolder();

  // The "Data Flows" page.
  QWidget* tsDecoder = window.PageHost(TMainPage::DataFlows);
  FDataFlows = new TDataFlowsPage(tsDecoder);
  auto* layout = new QVBoxLayout(tsDecoder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FDataFlows);
  FDataFlows->OnShowPage = [this] { FWindow.ShowPage(TMainPage::DataFlows); };
  window.AddCommand(TMainMenu::Capture, FDataFlows->acDecodeNow, true);
  // The window asks the page for the session of a frame row through this callback.
  window.SetSessionOfFrame([this](int row) { return FDataFlows->ShowSessionOfFrame(row); });

  acOptions = new QAction(ActionIcon("options"), tr("&Options"), this);
  acOptions->setObjectName(QStringLiteral("acOptions"));
  acOptions->setStatusTip(tr("Options"));
  acOptions->setToolTip(tr("Options"));
  connect(acOptions, &QAction::triggered, this,
          [this] { Guarded(FWindow.Widget(), [this] { acOptionsExecute(); }); });
  window.AddCommand(TMainMenu::Edit, acOptions, true);

  // The settings are written when the program ends, after the window kept its geometry.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [] { SaveSettings(); });
  ApplySettings();
}

TAppShell::~TAppShell() = default;

void TAppShell::ApplySettings() {
  TSettings& s = Settings();
  CaptureList().SetBufferPolicy(TBufferPolicy::FromSettings(s));
  FWindow.SettingsChanged();
  // The result of ApplyAutostart is not checked, so a failure here shows no message.
  ApplyAutostart(s.EnableAutoStart, QCoreApplication::applicationFilePath(), AutostartFolder);
}

void TAppShell::acOptionsExecute() {
  // The dialog opens on the TCP reconstruction page when Data Flows is showing, else on General.
  TOptionsForm::TPage start = FWindow.CurrentPage() == TMainPage::DataFlows
                                  ? TOptionsForm::pgTcpReconstruction
                                  : TOptionsForm::pgGeneral;
  TOptionsForm form(Settings(), EthernetDB().Count() > 0, start, FWindow.Widget());
  form.OnHelp = [&form] { OpenHelpManual(&form); };
  if (Prompts().ExecDialog(&form) != QDialog::Accepted) return;
  // Cancel leaves the settings untouched; on OK the dialog's values replace them whole, are saved
  // at once, then applied.
  Settings() = form.Values();
  SaveSettings();
  ApplySettings();
}

void TAppShell::ApplyCommandLine() {
  for (const TCommandLineFile& file : FCommandLine.Files) {
    if (file.Kind == TCommandLineFile::Filter) {
      FWindow.ApplyFilterFile(file.Path);
    } else if (QFileInfo(file.Path).isFile()) {
      // A capture file that is not there is passed over without a word.
      FWindow.OpenCaptureFile(file.Path);
    }
  }
  // Unattended capture starts only after every file on the command line has been handled.
  if (FCommandLine.Auto) FWindow.StartUnattendedCapture();
}

}  // namespace tw::gui
