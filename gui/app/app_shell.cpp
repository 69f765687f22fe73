#include "gui/app/app_shell.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/reference_db.h"
#include "core/shared/settings.h"
#include "gui/app/autostart.h"
#include "gui/app/options.h"
#include "gui/base/icons.h"
#include "gui/base/settings_store.h"
#include "gui/base/user_prompts.h"
#include "gui/capture/packet_list_model.h"
#include "gui/dataflows/data_flows_page.h"
#include "gui/mainwindow/form_main.h"

namespace tw::gui {

namespace {

constexpr int kDataFlowsPage = 1;

}  // namespace

TAppShell::TAppShell(TFormMain& window, TCommandLine commandLine)
    : QObject(&window), FWindow(window), FCommandLine(std::move(commandLine)) {
  AutostartFolder = DefaultAutostartFolder();

  // The "Data Flows" page.
  QWidget* tsDecoder = window.PageControl()->widget(kDataFlowsPage);
  FDataFlows = new TDataFlowsPage(tsDecoder);
  auto* layout = new QVBoxLayout(tsDecoder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FDataFlows);
  FDataFlows->OnShowPage = [this] { FWindow.PageControl()->setCurrentIndex(kDataFlowsPage); };
  window.MenuCapture()->addSeparator();
  window.MenuCapture()->addAction(FDataFlows->acDecodeNow);
  window.OnShowTcpSession = [this](int row) {
    QString number = FWindow.ListModel()->CellText(row, colN);
    if (uint32_t flow = FDataFlows->ShowSessionOfFrame(row))
      FWindow.ShowStatusMessage(tr("Frame %1 is in data flow %2").arg(number).arg(flow));
  };

  acOptions = new QAction(ActionIcon("options"), tr("&Options"), this);
  acOptions->setObjectName(QStringLiteral("acOptions"));
  acOptions->setStatusTip(tr("Options"));
  acOptions->setToolTip(tr("Options"));
  connect(acOptions, &QAction::triggered, this,
          [this] { Guarded(&FWindow, [this] { acOptionsExecute(); }); });
  window.MenuEdit()->addSeparator();
  window.MenuEdit()->addAction(acOptions);

  QToolBar* bar = window.MainToolBar();
  bar->addSeparator();
  bar->addAction(FDataFlows->acDecodeNow);
  bar->addAction(acOptions);

  // The settings are written when the program ends, after the window kept its geometry.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [] { SaveSettings(); });
  ApplySettings();
}

TAppShell::~TAppShell() = default;

void TAppShell::ApplySettings() {
  TSettings& s = Settings();
  CaptureList().SetBufferPolicy(TBufferPolicy::FromSettings(s));
  if (FWindow.MemoryMeter()) FWindow.MemoryMeter()->setRange(0, std::max(s.MemAllocated, 1));
  ApplyAutostart(s.EnableAutoStart, QCoreApplication::applicationFilePath(), AutostartFolder);
}

void TAppShell::acOptionsExecute() {
  TOptionsForm::TPage start = FWindow.PageControl()->currentIndex() == kDataFlowsPage
                                  ? TOptionsForm::pgTcpReconstruction
                                  : TOptionsForm::pgGeneral;
  TOptionsForm form(Settings(), EthernetDB().Count() > 0, start, &FWindow);
  form.OnHelp = [] { OpenHelpManual(); };
  if (Prompts().ExecDialog(&form) != QDialog::Accepted) return;
  const int timestampFormat = Settings().TimestampFormat;
  Settings() = form.Values();
  for (int c = 0; c < kPacketListColumnCount; ++c)
    FWindow.SetColumnShown(c, Settings().Columns[c].State);
  SaveSettings();
  ApplySettings();
  FWindow.ListModel()->InvalidateRows();
  // Time stamps of another length: the column takes their width.
  if (Settings().TimestampFormat != timestampFormat) FWindow.FitTimeColumn();
  FWindow.lvMainView->viewport()->update();
}

void TAppShell::ApplyCommandLine() {
  for (const TCommandLineFile& file : FCommandLine.Files) {
    QFileInfo info(file.Path);
    if (file.Kind == TCommandLineFile::Filter) {
      if (!info.isFile()) {
        ErrorBox(&FWindow, tr("Cannot find filter: ") + file.Path);
        continue;
      }
      Guarded(&FWindow, [&] {
        for (const std::string& warning : GlobalFilter().LoadFromFile(file.Path.toStdString()))
          Warning(&FWindow, QString::fromStdString(warning));
      });
    } else if (info.isFile()) {
      // A capture file that is not there is passed over without a word.
      FWindow.OpenCommandLineFile(file.Path);
    }
  }
  if (FCommandLine.Auto) {
    if (!FWindow.Suspended()) FWindow.acSuspendOutput->trigger();
    if (!FWindow.CaptureActive()) FWindow.acStartStop->trigger();
  }
}

}  // namespace tw::gui
