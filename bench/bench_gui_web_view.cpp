// The web window on hostile pages, on the offscreen platform: for each page, the time from the
// response chosen to the page laid out and painted by the text renderer (which works on the
// user-interface thread: this is how long the window is frozen), and to the page loaded by
// WebEngine (which renders in a process of its own). No page may take a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QTextBrowser>
#include <QTextDocument>
#include <string>
#include <vector>

#include "gui/webview/body_view.h"
#include "gui/webview/web_browser.h"

namespace {

using tw::gui::TWebBackend;
using tw::gui::TWebBrowserForm;

std::string Repeat(std::string_view piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

struct TPage {
  const char* Name;
  std::string Html;
};

const std::vector<TPage>& Pages() {
  static const std::vector<TPage> pages = [] {
    const std::string deep =
        Repeat("<table><tr><td>", 3000) + "deep" + Repeat("</td></tr></table>", 3000);
    return std::vector<TPage>{
        {"3000NestedTables", deep},
        {"TextareaAround3000NestedTables", "<textarea>" + deep + "</textarea>"},
        {"XmpAround3000NestedTables", "<xmp>" + deep + "</xmp>"},
        {"PlaintextAround3000NestedTables", "<plaintext>" + deep},
        {"QuotesAfterEquals600", Repeat("<br ='x><table><tr><td>' >", 600) + "in"},
        {"QuotesAfterEquals3000", Repeat("<br ='x><table><tr><td>' >", 3000) + "in"},
        {"SixLevels3000RowsInnermost", Repeat("<table><tr><td>", 5) + "<table>" +
                                           Repeat("<tr><td>row</td><td>cell</td></tr>", 3000) +
                                           "</table>" + Repeat("</td></tr></table>", 5)},
        {"FlatTable20000Rows",
         "<table>" + Repeat("<tr><td>row</td><td>cell</td></tr>", 20000) + "</table>"},
        {"100000Paragraphs", Repeat("<p>paragraph of text</p>", 100000)},
        {"MegabyteOfText", Repeat("words and more words ", 50000)},
    };
  }();
  return pages;
}

std::vector<tw::THttpExchange> Exchange(const std::string& html) {
  std::vector<tw::THttpExchange> exchanges(1);
  exchanges[0].RequestLine = "GET / HTTP/1.1";
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                               std::to_string(html.size()) + "\r\n\r\n" + html;
  exchanges[0].Response.assign(response.begin(), response.end());
  return exchanges;
}

void BM_TextRenderer(benchmark::State& state) {
  const TPage& page = Pages()[static_cast<size_t>(state.range(0))];
  state.SetLabel(page.Name);
  tw::gui::SetWebBackend(TWebBackend::TextBrowser);
  for (auto _ : state) {
    state.PauseTiming();
    TWebBrowserForm form(Exchange(page.Html));
    form.resize(820, 600);
    form.show();
    QApplication::processEvents();
    state.ResumeTiming();
    form.ShowExchange(0);
    auto* browser = qobject_cast<QTextBrowser*>(form.Wb());
    benchmark::DoNotOptimize(browser->document()->size());  // the whole document laid out
    browser->viewport()->repaint();
  }
}

void BM_EngineRenderer(benchmark::State& state) {
  if (!tw::gui::EngineBodyViewBuiltIn()) {
    state.SkipWithError("built without Qt WebEngine");
    return;
  }
  const TPage& page = Pages()[static_cast<size_t>(state.range(0))];
  state.SetLabel(page.Name);
  tw::gui::SetWebBackend(TWebBackend::WebEngine);
  for (auto _ : state) {
    state.PauseTiming();
    TWebBrowserForm form(Exchange(page.Html));
    form.resize(820, 600);
    form.show();
    QApplication::processEvents();
    form.ShownText(10000);  // the blank page first
    state.ResumeTiming();
    form.ShowExchange(0);
    benchmark::DoNotOptimize(form.ShownText(60000));  // loaded and its text read back
  }
}

void AllPages(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < Pages().size(); ++i) b->Arg(static_cast<int64_t>(i));
  b->Unit(benchmark::kMillisecond)->Iterations(2);
}
BENCHMARK(BM_TextRenderer)->Apply(AllPages);
BENCHMARK(BM_EngineRenderer)->Apply(AllPages);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Chromium's sandbox does not run as root.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
