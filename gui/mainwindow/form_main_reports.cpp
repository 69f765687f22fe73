// The "Save Report" submenu: a columned text report, the packet list as CSV and a report with
// each frame's data, written by the engine from the list's own texts.
#include <QLocale>

#include <climits>

#include "core/files/reports.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "core/shared/settings.h"
#include "gui/base/user_prompts.h"
#include "gui/capture/packet_list_model.h"
#include "gui/mainwindow/form_main.h"
#include "gui/widgets/progress_window.h"

namespace tw::gui {

namespace {

enum TReportAction { raColumnedText = 0, raCsv = 1, raPacketData = 2 };

// The user's list separator: a semicolon where the decimal separator is a comma.
char ListSeparator() {
  return QLocale().decimalPoint() == QStringLiteral(",") ? ';' : ',';
}

}  // namespace

void TFormMain::acSaveColumnedReportAsTextExecute() {
  SaveReport(raColumnedText);
}

void TFormMain::acSaveColumnedReportAsCSVExecute() {
  SaveReport(raCsv);
}

void TFormMain::acSaveReportWithPacketDataExecute() {
  SaveReport(raPacketData);
}

void TFormMain::SaveReport(int kind) {
  // The text reports refuse an empty capture before asking for a name; the CSV report writes
  // its header line whatever the list holds.
  if (kind != raCsv && CaptureListCount() == 0) {
    Information(this, QString::fromUtf8(kMsgNoData), QStringLiteral("Tarnwick"));
    return;
  }
  TFileRequest request;
  if (kind == raCsv) {
    request = {tr("Save As"), "CSV-files|*.csv", "csv", true};
  } else {
    request = {kind == raPacketData ? tr("Save %1 report").arg("Tarnwick") : tr("Save As"),
               "Plain text|*.txt", "txt", true};
  }
  QString file = Prompts().SaveFileName(this, request);
  if (file.isEmpty()) return;

  TReportOptions options = TReportOptions::FromSettings(Settings());
  options.ListSeparator = ListSeparator();
  // The CSV report has the rows the list shows now, which may lag behind a running capture.
  options.Rows = static_cast<size_t>(FListModel->rowCount());
  TReportKind reportKind = kind == raCsv          ? TReportKind::Csv
                           : kind == raPacketData ? TReportKind::PacketData
                                                  : TReportKind::ColumnedText;
  if (reportKind == TReportKind::Csv) {
    tw::SaveReport(reportKind, file.toStdString(), CaptureList(), options);
    return;
  }
  try {
    TProgressWindow progress(static_cast<int>(std::min<size_t>(CaptureListCount(), INT_MAX)), this);
    progress.SetCaptionText(tr("Please wait..."));
    tw::SaveReport(
        reportKind, file.toStdString(), CaptureList(), options,
        [&progress](const TProgressInfo& info) {
          progress.SetValue(static_cast<int>(std::min<uint64_t>(info.Position, INT_MAX)));
          if (!info.Label.empty())
            progress.SetLabelText(QString::fromStdString(info.Label));
          else
            progress.Update();
        });
  } catch (const TError& e) {
    // The packet-data report leaves its failures to the general error handler.
    if (reportKind == TReportKind::PacketData) throw;
    Warning(this, tr("Unable to save the file") + QStringLiteral("\n") +
                      QString::fromStdString(e.what()));
  }
}

}  // namespace tw::gui
