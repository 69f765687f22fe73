#include "webview/web_browser.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "webview/body_view.h"
#include "widgets/user_prompts.h"

namespace tw::gui {

namespace {

TWebBackend gBackend = TWebBackend::Auto;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

void SetWebBackend(TWebBackend backend) {
  gBackend = backend;
}

bool WebEngineInUse() {
  switch (gBackend) {
    case TWebBackend::TextBrowser:
      return false;
    case TWebBackend::WebEngine:
      return EngineBodyViewBuiltIn();
    case TWebBackend::Auto:
      break;
  }
  return EngineBodyViewUsable();
}

TWebBrowserForm::TWebBrowserForm(std::vector<THttpExchange> exchanges, QWidget* parent)
    : QDialog(parent), FExchanges(std::move(exchanges)) {
  setWindowTitle(QStringLiteral("Tarnwick - Web Browser"));
  setObjectName(QStringLiteral("TWebBrowserForm"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  resize(820, 600);

  gbSession = new QGroupBox(tr("Session to display"), this);
  cmbHttpSessions = new QComboBox(gbSession);
  cmbHttpSessions->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  for (const THttpExchange& e : FExchanges) cmbHttpSessions->addItem(Q(e.RequestLine));
  auto* groupLayout = new QHBoxLayout(gbSession);
  groupLayout->setContentsMargins(15, 6, 15, 8);
  groupLayout->addWidget(cmbHttpSessions);

  if (WebEngineInUse()) FView = CreateEngineBodyView(this);
  if (!FView) FView = CreateTextBodyView(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbSession);
  layout->addWidget(FView->Widget(), 1);

  connect(cmbHttpSessions, &QComboBox::currentIndexChanged, this,
          [this](int index) { ShowExchange(index); });
}

TWebBrowserForm::~TWebBrowserForm() = default;

QWidget* TWebBrowserForm::Wb() const {
  return FView->Widget();
}

void TWebBrowserForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FShownOnce) return;
  FShownOnce = true;
  if (cmbHttpSessions->count() > 0) {
    if (cmbHttpSessions->currentIndex() != 0)
      cmbHttpSessions->setCurrentIndex(0);  // renders through the change handler
    else
      ShowExchange(0);
  }
}

bool TWebBrowserForm::ShowExchange(int index) {
  if (index < 0 || index >= static_cast<int>(FExchanges.size())) return false;
  const TBytes& response = FExchanges[index].Response;
  THttpBody body = DecodeHttpResponse(response);
  if (!body.Error.empty()) {
    Warning(this, Q(body.Error));
    return false;
  }
  QByteArray bytes(reinterpret_cast<const char*>(body.Body.data()),
                   static_cast<qsizetype>(body.Body.size()));
  QString mime, charset;
  SplitContentType(Q(body.ContentType), bytes, mime, charset);
  FShownBody = bytes;
  FShownType = mime;
  FView->Show(bytes, mime, charset);
  return true;
}

QByteArray TWebBrowserForm::ShownBody() const {
  return FShownBody;
}

QString TWebBrowserForm::ShownContentType() const {
  return FShownType;
}

QString TWebBrowserForm::ShownText(int timeoutMs) const {
  return FView->Text(timeoutMs);
}

void ShowHttpExchanges(QWidget* parent, std::span<const TDecoderData> chunks) {
  THttpRequests requests = CollectHttpRequests(chunks);
  if (!requests.Error.empty()) {
    Information(parent, Q(requests.Error), QStringLiteral("Tarnwick"));
    return;
  }
  TWebBrowserForm form(std::move(requests.Exchanges), parent);
  Prompts().ExecDialog(&form);
}

}  // namespace tw::gui
