// Capture files and reports from the window: load, save, recent files, the three reports.
#include "mainwindow/form_main.h"
#include "mainwindow/mru_files.h"
#include "widgets/user_prompts.h"

namespace tw::gui {

void TFormMain::acLoadCaptureExecute() {}
bool TFormMain::acSaveCaptureExecute() {
  return false;
}
void TFormMain::MruListClick(const QString&) {}
bool TFormMain::SessionLoadFile(const QString&) {
  return false;
}
void TFormMain::OpenCommandLineFile(const QString&) {}
void TFormMain::acSaveColumnedReportAsTextExecute() {}
void TFormMain::acSaveColumnedReportAsCSVExecute() {}
void TFormMain::acSaveReportWithPacketDataExecute() {}
void TFormMain::SaveReport(int) {}

}  // namespace tw::gui
