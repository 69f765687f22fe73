#include "gui/webview/body_view.h"

#ifdef TW_HAVE_WEBENGINE

#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <cstdlib>
#include <memory>
#include <string>

namespace tw::gui {

namespace {

// The address the page is served from; it exists only inside the window's own profile.
const char kScheme[] = "tarnwick-body";

// The scheme must be known before any WebEngine object exists, and WebEngine wants shared
// OpenGL contexts set before the application object: both happen before main.
void RegisterBodyScheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  scheme.setFlags(QWebEngineUrlScheme::NoAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
Q_CONSTRUCTOR_FUNCTION(RegisterBodyScheme)

// Answers the one address of the body shown; everything else fails.
class TBodySchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void Set(const QUrl& url, const QByteArray& body, const QByteArray& contentType) {
    FUrl = url;
    FBody = body;
    FContentType = contentType;
  }
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (job->requestUrl() != FUrl || job->requestMethod() != "GET") {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(FBody);
    buffer->open(QIODevice::ReadOnly);
    job->reply(FContentType, buffer);
  }

 private:
  QUrl FUrl;
  QByteArray FBody;
  QByteArray FContentType;
};

// Nothing is fetched from anywhere else: no network, no file.
class TSealInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.requestUrl().scheme() != QLatin1String(kScheme)) info.block(true);
  }
};

// Goes only where the window sends it, once: no links, no redirects, no new windows, and no
// reload of the page itself (a refresh to its own address would otherwise repeat forever).
class TSealedPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  // The next page to show; cleared once its load is accepted.
  void Expect(const QUrl& url) { FExpected = url; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (!isMainFrame || FExpected.isEmpty() || url != FExpected) return false;
    FExpected.clear();
    return true;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:
  QUrl FExpected;
};

class TEngineBodyView : public TBodyView {
 public:
  explicit TEngineBodyView(QWidget* parent) {
    // No storage name: off the record, nothing written to disk.
    FProfile = new QWebEngineProfile(parent);
    FProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    FProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QWebEngineSettings* s = FProfile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    FInterceptor = new TSealInterceptor(FProfile);
    FProfile->setUrlRequestInterceptor(FInterceptor);
    FHandler = new TBodySchemeHandler(FProfile);
    FProfile->installUrlSchemeHandler(kScheme, FHandler);

    FView = new QWebEngineView(parent);
    FView->setObjectName(QStringLiteral("Wb"));
    FView->setContextMenuPolicy(Qt::NoContextMenu);
    FPage = new TSealedPage(FProfile, FView);
    FView->setPage(FPage);
    QObject::connect(FPage, &QWebEnginePage::loadFinished, FView, [this](bool) { FLoaded = true; });
  }
  ~TEngineBodyView() override {
    // The page must go before its profile.
    delete FView;
    delete FProfile;
  }
  QWidget* Widget() override { return FView; }
  void Show(const QByteArray& body, const QString& mimeType, const QString& charset) override {
    QUrl url(QStringLiteral("%1:/response/%2").arg(QLatin1String(kScheme)).arg(++FSerial));
    QByteArray type = mimeType.toLatin1();
    if (!charset.isEmpty()) type += "; charset=" + charset.toLatin1();
    FHandler->Set(url, body, type);
    FPage->Expect(url);
    FLoaded = false;
    FPage->load(url);
  }
  QString Text(int timeoutMs) override {
    QElapsedTimer timer;
    timer.start();
    while (!FLoaded && timer.elapsed() < timeoutMs) {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
    // The answer may come after the wait has given up: it goes into shared state.
    auto answer = std::make_shared<std::pair<bool, QString>>(false, QString());
    FPage->toPlainText([answer](const QString& t) {
      answer->first = true;
      answer->second = t;
    });
    while (!answer->first && timer.elapsed() < timeoutMs) {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
    QString text = answer->second;
    return text;
  }

 private:
  QWebEngineProfile* FProfile;
  TSealInterceptor* FInterceptor;
  TBodySchemeHandler* FHandler;
  QWebEngineView* FView;
  TSealedPage* FPage;
  int FSerial = 0;
  bool FLoaded = false;
};

}  // namespace

std::unique_ptr<TBodyView> CreateEngineBodyView(QWidget* parent) {
  return std::make_unique<TEngineBodyView>(parent);
}

bool EngineBodyViewBuiltIn() {
  return true;
}

bool EngineBodyViewUsable() {
  // Chromium's sandbox does not run as root; there the view falls back to the text renderer
  // unless the user switched the sandbox off knowingly.
  if (geteuid() != 0) return true;
  const char* off = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
  return off && *off && std::string(off) != "0";
}

}  // namespace tw::gui

#else

namespace tw::gui {

std::unique_ptr<TBodyView> CreateEngineBodyView(QWidget*) {
  return nullptr;
}

bool EngineBodyViewBuiltIn() {
  return false;
}

bool EngineBodyViewUsable() {
  return false;
}

}  // namespace tw::gui

#endif
