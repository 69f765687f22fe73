// The "Save Report" submenu.
#include "mainwindow/form_main.h"
#include "widgets/user_prompts.h"

namespace tw::gui {

void TFormMain::acSaveColumnedReportAsTextExecute() {}
void TFormMain::acSaveColumnedReportAsCSVExecute() {}
void TFormMain::acSaveReportWithPacketDataExecute() {}
void TFormMain::SaveReport(int) {}

}  // namespace tw::gui
