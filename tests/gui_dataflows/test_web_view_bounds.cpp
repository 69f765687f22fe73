// The web window on hostile pages: deep nesting that would freeze or crash a renderer shows
// bounded with a note, a page that refreshes itself loads once, and a body that decoded only in
// part is shown with the warning above it. Each case runs with both renderers where they run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "core/shared/capture_list.h"
#include "gui/dataflows/data_flows_page.h"
#include "gui/dataflows/flow_list_model.h"
#include "gui/webview/body_view.h"
#include "gui/webview/web_browser.h"
#include "tests/common/test_support.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui_dataflows/tcp_builder.h"

#ifdef TW_HAVE_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

namespace tw::gui {
namespace {

using test::TTcpTalk;

std::string Repeat(std::string_view piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

std::string HtmlResponse(const std::string& html) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(html.size()) + "\r\n\r\n" + html;
}

class WebViewBounds : public ::testing::TestWithParam<TWebBackend> {
 protected:
  void SetUp() override {
    if (GetParam() == TWebBackend::WebEngine) {
      // WebEngine cases are skipped, not failed, when the build lacks that renderer, so each case
      // still runs with the text renderer.
      if (!EngineBodyViewBuiltIn()) GTEST_SKIP() << "built without Qt WebEngine";
      // WebEngine's Chromium sandbox does not start as root, so it is switched off for root runs;
      // the variable has to be set before the engine starts.
      if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    SetWebBackend(GetParam());
    // The capture buffer is shared, so it is emptied before each case and again after it; the
    // policy set next applies to the frames OpenWeb stores.
    ClearCaptureBuffer();
    TBufferPolicy policy;
    policy.MemAllocated = 100000;
    CaptureList().SetBufferPolicy(policy);
    // The page is built once the backend and buffer are ready; its callback, given an address and
    // a string, always returns false and leaves the string as it is.
    FPage = std::make_unique<TDataFlowsPage>(nullptr,
                                             [](const TIPAddr&, std::string&) { return false; });
  }
  void TearDown() override {
    // The page is destroyed first, so none of it outlives the backend switch and buffer clear that
    // follow.
    FPage.reset();
    SetWebBackend(TWebBackend::Auto);
    ClearCaptureBuffer();
  }

  // One request per response, in a flow of its own; opens the window on the first.
  void OpenWeb(const std::vector<std::string>& responses,
               const std::function<void(TWebBrowserForm&)>& inspect) {
    // Every request and response goes over this one client/server connection; request i asks for
    // "/i", so entry i of the window's session combo box holds response i, which the tests rely on
    // when they pick an index.
    TTcpTalk talk("10.0.0.1", 40000, "10.0.0.2", 80);
    talk.Open();
    for (size_t i = 0; i < responses.size(); ++i)
      talk.Client("GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n").Server(responses[i]);
    test::StoreFrames(talk.Frames());
    // Decoding fills the model from the stored frames; with no row there is no flow to open, so
    // the test stops here.
    FPage->acDecodeNowExecute();
    ASSERT_GT(FPage->Model()->rowCount(), 0);
    // The web view command works on the selected flow, so the first row is made current first.
    FPage->lvDecoder->selectionModel()->setCurrentIndex(
        FPage->Model()->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    bool opened = false;
    // The window opens as a modal dialog, which the scripted prompts hand to this hook instead of
    // running; inspect sees the form shown, and returning Rejected lets trigger return.
    FPrompts.OnDialog = [&](QDialog* dialog) {
      auto* form = qobject_cast<TWebBrowserForm*>(dialog);
      EXPECT_NE(form, nullptr);
      if (!form) return static_cast<int>(QDialog::Rejected);
      opened = true;
      form->show();
      inspect(*form);
      form->close();
      return static_cast<int>(QDialog::Rejected);
    };
    FPage->actDecViewViewWb->trigger();
    // Fails when the hook never ran, for example when the command opened no dialog or a dialog of
    // another kind.
    EXPECT_TRUE(opened);
  }

  test::TScriptedPrompts FPrompts;
  std::unique_ptr<TDataFlowsPage> FPage;
};

// Response 0 nests 1000 tables, response 1 opens 100 and never closes them, and response 2 has no
// nesting; the warning has to follow the combo box as it moves between them.
TEST_P(WebViewBounds, DeeplyNestedPagesShowFlattenedWithANote) {
  // 18 levels of tables took the text renderer 20 s; deeper ones overflowed its stack.
  OpenWeb(
      {HtmlResponse(Repeat("<table><tr><td>", 1000) + "innermost" +
                    Repeat("</td></tr></table>", 1000)),
       HtmlResponse(Repeat("<table><tr><td>", 100) + "hundred"), HtmlResponse("<p>plain page</p>")},
      [&](TWebBrowserForm& form) {
        EXPECT_TRUE(form.ShownText().contains("innermost"));
        EXPECT_TRUE(form.lblWarning->isVisible());
        EXPECT_TRUE(
            form.lblWarning->text().startsWith("The page nests deeper than the view "
                                               "shows;"))
            << form.lblWarning->text().toStdString();
        form.cmbHttpSessions->setCurrentIndex(1);
        EXPECT_TRUE(form.ShownText().contains("hundred"));
        QTest::qWait(50);  // the page is laid out and painted
        form.cmbHttpSessions->setCurrentIndex(2);
        EXPECT_EQ(form.ShownText().trimmed(), "plain page");
        // The note belongs to the page shown, so a flat page after a deep one hides it again.
        EXPECT_FALSE(form.lblWarning->isVisible());
      });
  // Bounded pages show their note inside the window, never as a message box.
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
}

// Pages whose markup the bound read otherwise than HTML5 does: their tables went through
// unbounded and crashed or froze the renderers. Now they show bounded, with the note above.
TEST_P(WebViewBounds, MarkupHiddenFromTheBoundIsBoundedToo) {
  // (Each response fits one frame of the test's capture.)
  const std::string deep =
      Repeat("<table><tr><td>", 1500) + "deep" + Repeat("</td></tr></table>", 1500);
  // Response 0 keeps 1500 tables inside xmp, whose content is text, so no note is expected;
  // response 1 repeats table tags inside a br tag's odd attribute 1500 times and must still raise
  // the depth note; response 2 is only 6 tables deep but has 2500 rows, which raises the other
  // note, the one about size.
  OpenWeb({HtmlResponse("<xmp>" + deep + "</xmp>after"),
           HtmlResponse(Repeat("<br ='x><table><tr><td>' >", 1500) + "innermost"),
           HtmlResponse(Repeat("<table><tr><td>", 5) + "<table>" +
                        Repeat("<tr><td>row</td></tr>", 2500) + "</table>last row")},
          [&](TWebBrowserForm& form) {
            // Raw text shows as text, its markup included.
            EXPECT_TRUE(form.ShownText().contains("<table><tr><td>deep"));
            EXPECT_TRUE(form.ShownText().contains("after"));
            EXPECT_FALSE(form.lblWarning->isVisible());
            form.cmbHttpSessions->setCurrentIndex(1);
            EXPECT_TRUE(form.ShownText().contains("innermost"));
            EXPECT_TRUE(
                form.lblWarning->text().startsWith("The page nests deeper than the view "
                                                   "shows;"))
                << form.lblWarning->text().toStdString();
            form.cmbHttpSessions->setCurrentIndex(2);
            EXPECT_TRUE(form.ShownText().contains("last row"));
            EXPECT_TRUE(form.lblWarning->text().contains("more than the view lays out in a moment"))
                << form.lblWarning->text().toStdString();
          });
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
}

// Response 1 announces a chunk of hex 40, that is 64 bytes, after the 5-byte "hello" chunk, but
// only the 7 bytes of ", world" follow; what arrived is still shown, and the warning gives both
// counts.
TEST_P(WebViewBounds, APartlyDecodedBodyIsShownWithItsWarning) {
  OpenWeb({"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\ngood",
           "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
           "5\r\nhello\r\n40\r\n, world"},
          [&](TWebBrowserForm& form) {
            EXPECT_EQ(form.ShownText().trimmed(), "good");
            EXPECT_FALSE(form.lblWarning->isVisible());
            form.cmbHttpSessions->setCurrentIndex(1);
            EXPECT_EQ(form.ShownBody(), "hello, world");
            EXPECT_EQ(form.ShownText().trimmed(), "hello, world");
            EXPECT_TRUE(form.lblWarning->isVisible());
            EXPECT_EQ(form.lblWarning->text(),
                      "Stream decompression error (a chunk of 64 bytes goes beyond the 7 bytes "
                      "present)");
            // Going back to the whole response hides the warning again.
            form.cmbHttpSessions->setCurrentIndex(0);
            EXPECT_EQ(form.ShownText().trimmed(), "good");
            EXPECT_FALSE(form.lblWarning->isVisible());
          });
  EXPECT_TRUE(FPrompts.Messages.isEmpty());  // no message box in the way
}

// A Content-Length that is no number showed an empty page without a word.
TEST_P(WebViewBounds, AnUnreadableContentLengthShowsTheBodyWithANote) {
  // The length -1 is not taken as a number, so the body runs to the end of the stream and the note
  // quotes the header's text as it stands.
  OpenWeb({"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: -1\r\n\r\nall of it"},
          [&](TWebBrowserForm& form) {
            EXPECT_EQ(form.ShownText().trimmed(), "all of it");
            EXPECT_TRUE(form.lblWarning->isVisible());
            EXPECT_EQ(form.lblWarning->text(),
                      "the Content-Length \"-1\" is not a number: the body is read to the end of "
                      "the stream");
          });
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
}

#ifdef TW_HAVE_WEBENGINE
// Builds the form straight from one exchange, with no capture, and counts successful loads of the
// engine page; a meta refresh with a delay of 0 would load the page again and again.
TEST(WebViewEngine, APageThatRefreshesItselfLoadsOnce) {
  if (!EngineBodyViewBuiltIn()) GTEST_SKIP() << "built without Qt WebEngine";
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  SetWebBackend(TWebBackend::WebEngine);
  std::vector<THttpExchange> exchanges(1);
  exchanges[0].RequestLine = "GET / HTTP/1.1";
  const std::string response = HtmlResponse(
      "<html><head><meta http-equiv=\"refresh\" content=\"0\"></head>"
      "<body>refreshing</body></html>");
  exchanges[0].Response.assign(response.begin(), response.end());
  TWebBrowserForm form(std::move(exchanges));
  auto* view = qobject_cast<QWebEngineView*>(form.Wb());
  ASSERT_NE(view, nullptr);
  int loads = 0;
  // ok is a bool, so only loads that finished well add 1.
  QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&](bool ok) { loads += ok; });
  form.show();
  EXPECT_TRUE(form.ShownText().contains("refreshing"));
  QTest::qWait(1500);  // before, the page reloaded about 40 times a second
  // After 1.5 s a single load means the refresh never ran.
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(form.ShownText().contains("refreshing"));
  // This test has no TearDown, so it puts the default backend back itself.
  SetWebBackend(TWebBackend::Auto);
}
#endif

// Names each instance after its renderer; the WebEngine instance skips itself in SetUp where the
// build lacks it.
INSTANTIATE_TEST_SUITE_P(Renderers, WebViewBounds,
                         ::testing::Values(TWebBackend::TextBrowser, TWebBackend::WebEngine),
                         [](const auto& info) {
                           return info.param == TWebBackend::WebEngine ? "WebEngine"
                                                                       : "TextBrowser";
                         });

}  // namespace
}  // namespace tw::gui
