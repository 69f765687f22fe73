// The web window: requests of a flow, responses rendered from memory (de-chunked, inflated), the
// two messages without HTTP, and a renderer that loads nothing from anywhere else and runs no
// script. Every case runs with the text renderer and, where it can run here, with WebEngine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "core/files/session_file.h"
#include "core/shared/capture_list.h"
#include "gui/dataflows/data_flows_page.h"
#include "gui/dataflows/flow_list_model.h"
#include "gui/webview/body_view.h"
#include "gui/webview/web_browser.h"
#include "tests/common/test_support.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui_dataflows/tcp_builder.h"

namespace tw::gui {
namespace {

using test::TTcpTalk;

// Each test runs once per renderer listed in INSTANTIATE_TEST_SUITE_P. SetUp picks the renderer
// before the page is created and caps the capture buffer. TearDown destroys the page first, then
// puts the renderer back to Auto so later tests do not inherit it.
class WebView : public ::testing::TestWithParam<TWebBackend> {
 protected:
  void SetUp() override {
    if (GetParam() == TWebBackend::WebEngine) {
      if (!EngineBodyViewBuiltIn()) GTEST_SKIP() << "built without Qt WebEngine";
      // Chromium's sandbox cannot run as root; these pages are our own fixtures.
      if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    SetWebBackend(GetParam());
    ClearCaptureBuffer();
    TBufferPolicy policy;
    policy.MemAllocated = 100000;
    CaptureList().SetBufferPolicy(policy);
    FPage = std::make_unique<TDataFlowsPage>(nullptr,
                                             [](const TIPAddr&, std::string&) { return false; });
  }
  void TearDown() override {
    FPage.reset();
    SetWebBackend(TWebBackend::Auto);
    ClearCaptureBuffer();
  }

  // Reconstructs, selects the first flow and opens its web window; `inspect` sees the window.
  void OpenWeb(const std::function<void(TWebBrowserForm&)>& inspect) {
    // A fresh decode pass followed by a selection of model row 0 means the web action works on
    // whatever flow sorts first. A fatal ASSERT in this helper returns only from OpenWeb, not from
    // the calling test.
    FPage->acDecodeNowExecute();
    ASSERT_GT(FPage->Model()->rowCount(), 0);
    FPage->lvDecoder->selectionModel()->setCurrentIndex(
        FPage->Model()->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    bool opened = false;
    // The action's dialog is routed here instead of running modally. Returning Rejected lets the
    // action finish. If the dialog is not a TWebBrowserForm, one failure is recorded and `inspect`
    // is not called.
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
    // The trigger runs the dialog handler before it returns, so `opened` already tells whether a
    // web window was reached.
    FPage->actDecViewViewWb->trigger();
    EXPECT_TRUE(opened);
  }

  test::TScriptedPrompts FPrompts;
  std::unique_ptr<TDataFlowsPage> FPage;
};

// Two exchanges in one flow. The second request line is lowercase and is listed exactly as sent.
// The first response has only a Content-Length of 5, so its body is "hello".
TEST_P(WebView, ShowsTheResponseOfTheChosenRequest) {
  test::StoreFrames(TTcpTalk("10.0.0.1", 40000, "10.0.0.2", 80)
                        .Open()
                        .Client("GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n")
                        .Server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                        .Client("get /two http/1.0\r\n\r\n")
                        .Server("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nsecond page")
                        .Frames());
  OpenWeb([&](TWebBrowserForm& form) {
    EXPECT_EQ(form.windowTitle(), "Tarnwick - Web Browser");
    ASSERT_EQ(form.cmbHttpSessions->count(), 2);
    EXPECT_EQ(form.cmbHttpSessions->itemText(0), "GET /index.html HTTP/1.1");
    EXPECT_EQ(form.cmbHttpSessions->itemText(1), "get /two http/1.0");
    EXPECT_EQ(form.ShownBody(), "hello");
    EXPECT_EQ(form.ShownText().trimmed(), "hello");
    // Choosing the second entry switches the view to the second response and its text/plain
    // content type.
    form.cmbHttpSessions->setCurrentIndex(1);
    EXPECT_EQ(form.ShownContentType(), "text/plain");
    EXPECT_EQ(form.ShownText().trimmed(), "second page");
  });
  // No message box may appear while a valid flow is shown.
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
}

TEST_P(WebView, ChunkedGzipCorpusResponse) {
  TW_SKIP_WITHOUT_CORPUS();
  auto file = test::CorpusDir() / "app/http/arkime__http-xff.pcap";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus file missing";
  // Loading the capture gives OpenWeb's decode pass its frames. ShownBody is the body after
  // de-chunking and inflating, which is why it begins with the markup.
  ASSERT_TRUE(SessionLoad(file.string(), stMainSession).Ok);
  OpenWeb([&](TWebBrowserForm& form) {
    ASSERT_EQ(form.cmbHttpSessions->count(), 1);
    EXPECT_TRUE(form.cmbHttpSessions->itemText(0).startsWith("GET /xx/xxxxx?"));
    EXPECT_EQ(form.ShownContentType(), "text/html");
    EXPECT_TRUE(form.ShownBody().startsWith("<html>"));
    QString text = form.ShownText();
    EXPECT_TRUE(text.contains("403 Forbidden")) << text.toStdString();
    EXPECT_TRUE(text.contains("nginx/1.8.0")) << text.toStdString();
    // "padding" appears only inside an HTML comment, so its absence shows that comments are not
    // rendered as text.
    EXPECT_FALSE(text.contains("padding"));  // comments are not shown
  });
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
}

// The first flow has only a server banner and no request. The second has a request line claiming
// HTTP/2 and a one-byte answer. Each case must give its own information message with the
// application caption and open no window.
TEST_P(WebView, FlowsWithoutHttpGiveTheirMessage) {
  struct TCase {
    std::vector<std::vector<uint8_t>> Frames;
    const char* Message;
  } cases[] = {
      {TTcpTalk("10.0.0.1", 40000, "10.0.0.2", 80).Open().Server("banner\r\n").Frames(),
       "Stream parsing error: No data available"},
      {TTcpTalk("10.0.0.1", 40000, "10.0.0.2", 80)
           .Open()
           .Client("GET / HTTP/2\r\n\r\n")
           .Server("x")
           .Frames(),
       "Stream parsing error: No HTTP sessions found"},
  };
  for (const TCase& c : cases) {
    // Clearing between cases makes each decode pass see only this case's frames, so row 0 is this
    // case's flow.
    ClearCaptureBuffer();
    test::StoreFrames(c.Frames);
    FPage->acDecodeNowExecute();
    FPage->lvDecoder->selectionModel()->setCurrentIndex(
        FPage->Model()->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FPrompts.OnDialog = [](QDialog*) {
      ADD_FAILURE() << "no window expected";
      return 0;
    };
    FPage->actDecViewViewWb->trigger();
    ASSERT_FALSE(FPrompts.Messages.isEmpty());
    EXPECT_EQ(FPrompts.LastText(), c.Message);
    EXPECT_EQ(FPrompts.Messages.last().Caption, "Tarnwick");
    EXPECT_EQ(FPrompts.Messages.last().Icon, QMessageBox::Information);
  }
}

// The second response claims gzip but carries plain bytes. The first exchange shows no warning;
// switching to the second shows the decompression warning in the label, and no message box
// appears.
TEST_P(WebView, ABrokenBodyShowsItsWarningAboveTheView) {
  test::StoreFrames(
      TTcpTalk("10.0.0.1", 40000, "10.0.0.2", 80)
          .Open()
          .Client("GET /ok HTTP/1.1\r\n\r\n")
          .Server("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngood")
          .Client("GET /bad HTTP/1.1\r\n\r\n")
          .Server("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\nnot gzip!")
          .Frames());
  OpenWeb([&](TWebBrowserForm& form) {
    EXPECT_EQ(form.ShownText().trimmed(), "good");
    EXPECT_FALSE(form.lblWarning->isVisible());
    form.cmbHttpSessions->setCurrentIndex(1);
    EXPECT_TRUE(form.lblWarning->isVisible());
    EXPECT_TRUE(form.lblWarning->text().startsWith("Stream decompression error ("))
        << form.lblWarning->text().toStdString();
    EXPECT_TRUE(FPrompts.Messages.isEmpty());
  });
}

// A local listener counts every TCP connection. The page points a stylesheet, a meta refresh, an
// image and an iframe at it, and also holds a script. Every renderer must show the page text while
// making no connection and leaving no script output.
TEST_P(WebView, CapturedPagesLoadNothingAndRunNoScript) {
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&listener, &QTcpServer::newConnection, [&] {
    ++connections;
    delete listener.nextPendingConnection();
  });
  QTemporaryDir dir;
  QImage(8, 8, QImage::Format_RGB32).save(dir.filePath("local.png"));
  QString remote = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
  QString html = "<html><head><link rel=stylesheet href='" + remote +
                 "/s.css'>"
                 "<meta http-equiv='refresh' content='0;url=" +
                 remote +
                 "/next'></head><body>"
                 "<p>page text</p><img src='" +
                 remote +
                 "/remote.png'>"
                 "<img src='file://" +
                 dir.filePath("local.png") +
                 "'>"
                 "<iframe src='" +
                 remote +
                 "/frame'></iframe>"
                 "<script>document.write('script ran')</script></body></html>";
  // Content-Length counts the UTF-8 bytes of the HTML, the same bytes toStdString puts in the
  // response.
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                         std::to_string(html.toUtf8().size()) + "\r\n\r\n" + html.toStdString();
  test::StoreFrames(TTcpTalk("10.0.0.1", 40000, "10.0.0.2", 80)
                        .Open()
                        .Client("GET / HTTP/1.1\r\n\r\n")
                        .Server(response)
                        .Frames());
  OpenWeb([&](TWebBrowserForm& form) {
    QString text = form.ShownText();
    EXPECT_TRUE(text.contains("page text")) << text.toStdString();
    EXPECT_FALSE(text.contains("script ran"));
    QTest::qWait(500);
    // Only the text renderer's view is a QTextBrowser; for it, the local image must not have been
    // added to the document as a resource.
    if (auto* browser = qobject_cast<QTextBrowser*>(form.Wb())) {
      QUrl local = QUrl::fromLocalFile(dir.filePath("local.png"));
      EXPECT_FALSE(browser->document()->resource(QTextDocument::ImageResource, local).isValid());
    }
  });
  // A short wait lets any queued newConnection signal arrive before the count is checked.
  QTest::qWait(100);
  EXPECT_EQ(connections, 0);
}

// The name generator turns the enum values into readable suffixes for the test names instead of
// numeric indexes.
INSTANTIATE_TEST_SUITE_P(Renderers, WebView,
                         ::testing::Values(TWebBackend::TextBrowser, TWebBackend::WebEngine),
                         [](const auto& info) {
                           return info.param == TWebBackend::WebEngine ? "WebEngine"
                                                                       : "TextBrowser";
                         });

}  // namespace
}  // namespace tw::gui
