// Pictures of the Options dialog, the Data Flows page and the web window for the documentation.
// Runs only when TW_SCREENSHOT_DIR names a folder (under xvfb-run, with the corpus beside).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include "core/files/session_file.h"
#include "core/flows/http_view.h"
#include "core/shared/capture_list.h"
#include "core/shared/reference_db.h"
#include "core/shared/settings.h"
#include "gui/app/app_shell.h"
#include "gui/app/options.h"
#include "gui/dataflows/data_flows_page.h"
#include "gui/dataflows/flow_list_model.h"
#include "gui/mainwindow/form_main.h"
#include "gui/webview/web_browser.h"
#include "tests/common/test_support.h"
#include "tests/gui/gui_test_support.h"

namespace tw::gui {
namespace {

// Skips unless TW_SCREENSHOT_DIR is set and the corpus is present, then starts from default
// settings with Width and Height fixed at 1000 and 640 and an empty capture buffer.
TEST(Screenshots, OptionsDataFlowsAndWebWindow) {
  QString dir = qEnvironmentVariable("TW_SCREENSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "set TW_SCREENSHOT_DIR to take the pictures";
  TW_SKIP_WITHOUT_CORPUS();
  Settings() = TSettings{};
  Settings().Width = 1000;
  Settings().Height = 640;
  ClearCaptureBuffer();
  // The buffer policy is set before the corpus file is opened, so the frames it stores are held
  // under this MemAllocated limit.
  TBufferPolicy policy;
  policy.MemAllocated = 100000;
  CaptureList().SetBufferPolicy(policy);

  // The shell is built on the window and supplies the Data Flows page; the window must be exposed
  // before the file is opened and decoded.
  TFormMain window;
  TAppShell shell(window, {});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto file = test::CorpusDir() / "app/http/zeek__bro.org.pcap";
  window.OpenCommandLineFile(QString::fromStdString(file.string()));
  TDataFlowsPage* page = shell.DataFlows();
  // One decode pass builds the flows; the test stops here if the capture gave none.
  page->acDecodeNowExecute();
  ASSERT_GT(page->Model()->rowCount(), 0);

  // The first flow whose first answer is an HTML page.
  int row = -1;
  // The `row < 0` test ends the loop at the first match, so the earliest flow whose first response
  // is HTML wins; later matches are never looked at.
  for (size_t i = 0; i < page->Flows().Count() && row < 0; ++i) {
    THttpRequests r = CollectHttpRequests(page->Flows()[i].DataList());
    // `find(...) == 0` means the content type starts with text/html, so a value such as
    // "text/html; charset=utf-8" also matches.
    if (!r.Exchanges.empty() &&
        DecodeHttpResponse(r.Exchanges[0].Response).ContentType.find("text/html") == 0)
      row = static_cast<int>(i);
  }
  ASSERT_GE(row, 0);
  // ClearAndSelect with Rows makes the whole row current and selected, as a click would, and
  // scrollTo keeps it in the picture.
  page->lvDecoder->selectionModel()->setCurrentIndex(
      page->Model()->index(row, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  page->lvDecoder->scrollTo(page->Model()->index(row, 0));
  QTest::qWait(800);  // host names, if a name server answers
  window.grab().save(dir + "/dataflows.png");

  // The second argument is true only when EthernetDB holds entries; the dialog opens on its
  // General page and is given time to paint before each grab.
  TOptionsForm options(Settings(), EthernetDB().Count() > 0, TOptionsForm::pgGeneral, &window);
  options.show();
  QTest::qWait(300);
  options.grab().save(dir + "/options-general.png");
  options.Pages->setCurrentIndex(TOptionsForm::pgTcpReconstruction);
  QTest::qWait(200);
  options.grab().save(dir + "/options-tcp.png");
  options.close();

  // The web window gets the HTTP exchanges of the same flow that was selected on the page.
  TWebBrowserForm web(CollectHttpRequests(page->Flows()[row].DataList()).Exchanges, &window);
  web.show();
  web.ShownText(8000);
  QTest::qWait(1500);
  // The file name follows the renderer actually in use, so pictures from the two renderers never
  // overwrite each other.
  web.grab().save(dir + (WebEngineInUse() ? "/web-webengine.png" : "/web-textbrowser.png"));
}

}  // namespace
}  // namespace tw::gui
