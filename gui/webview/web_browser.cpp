/*
 * Builds the web window for a flow's HTTP exchanges and renders one response at a time. The
 * constructor lists each exchange's request line in the combo box and picks a body view: WebEngine
 * when it is chosen and usable, otherwise the text view. It then connects selection changes to
 * ShowExchange, and the first show event renders exchange 0. ShowExchange decodes the response,
 * bounds HTML before passing it to the view, and gathers decoding and bounding notes into the
 * warning label. ShowHttpExchanges collects the requests from decoder chunks and runs the form
 * modally, or reports the collection error.
 */
#include "gui/webview/web_browser.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/flows/html_bound.h"
#include "core/shared/formatting.h"
#include "gui/base/user_prompts.h"
#include "gui/webview/body_view.h"

namespace tw::gui {

namespace {

// Process-wide choice read by WebEngineInUse only when a window is constructed, so changing it
// leaves windows already open on their renderer.
TWebBackend gBackend = TWebBackend::Auto;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

void SetWebBackend(TWebBackend backend) {
  gBackend = backend;
}

// TextBrowser turns the engine off and WebEngine needs it built in. Auto falls through to
// EngineBodyViewUsable.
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

  // If the engine is not in use or its view comes back null, the text view is created. The layout
  // and every later method dereference FView.
  if (WebEngineInUse()) FView = CreateEngineBodyView(this);
  if (!FView) FView = CreateTextBodyView(this);

  lblWarning = new QLabel(this);
  lblWarning->setObjectName(QStringLiteral("lblWarning"));
  lblWarning->setWordWrap(true);
  lblWarning->setTextFormat(Qt::PlainText);
  lblWarning->setStyleSheet(
      QStringLiteral("QLabel { background: #fff4ce; color: #3b2f00; "
                     "border: 1px solid #e0c060; padding: 4px; }"));
  // Stays hidden until ShowExchange has at least one note.
  lblWarning->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbSession);
  layout->addWidget(lblWarning);
  layout->addWidget(FView->Widget(), 1);

  // The connection comes after the items were added, so the first addItem setting index 0 rendered
  // nothing. That is why showEvent renders the first exchange itself.
  connect(cmbHttpSessions, &QComboBox::currentIndexChanged, this,
          [this](int index) { ShowExchange(index); });
}

TWebBrowserForm::~TWebBrowserForm() = default;

QWidget* TWebBrowserForm::Wb() const {
  return FView->Widget();
}

void TWebBrowserForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show renders, so showing the dialog again keeps the exchange the user picked.
  if (FShownOnce) return;
  FShownOnce = true;
  if (cmbHttpSessions->count() > 0) {
    // Setting a different index renders through the change signal. When the index is already 0 no
    // signal fires, so the exchange is rendered directly.
    if (cmbHttpSessions->currentIndex() != 0)
      cmbHttpSessions->setCurrentIndex(0);  // renders through the change handler
    else
      ShowExchange(0);
  }
}

bool TWebBrowserForm::ShowExchange(int index) {
  // Out-of-range indexes, including -1 from an emptied combo box, leave the view and the warning
  // as they were.
  if (index < 0 || index >= static_cast<int>(FExchanges.size())) return false;
  const TBytes& response = FExchanges[index].Response;
  THttpBody body = DecodeHttpResponse(response);
  QStringList notes;
  if (!body.Error.empty()) notes << Q(body.Error);
  for (const std::string& note : body.Notes) notes << Q(note);
  QByteArray bytes(reinterpret_cast<const char*>(body.Body.data()),
                   static_cast<qsizetype>(body.Body.size()));
  QString mime, charset;
  SplitContentType(Q(body.ContentType), bytes, mime, charset);
  // The stored body and type are the full decoded ones, even when the view below gets a bounded
  // copy.
  FShownBody = bytes;
  FShownType = mime;
  QByteArray shown = bytes;
  // Only HTML and XHTML are bounded. Other types reach the view as decoded bytes with their own
  // charset.
  if (mime == QLatin1String("text/html") || mime == QLatin1String("application/xhtml+xml")) {
    // Rendering cost grows with nesting (exponentially with nested tables in the text renderer)
    // and with size: the renderers get the page bounded.
    const std::string text = BodyText(bytes, mime, charset).toStdString();
    // Bounding works on decoded text, so the page's charset is applied first and the bounded
    // result is always passed on as UTF-8.
    THtmlBounded bounded = BoundHtml(text);
    if (bounded.Flattened)
      notes << tr("The page nests deeper than the view shows; %1 elements nested deeper are "
                  "shown flattened.")
                   .arg(bounded.Flattened);
    if (bounded.Dropped)
      notes << tr("The page is more than the view lays out in a moment; %1 of its elements "
                  "are shown as text.")
                   .arg(bounded.Dropped);
    if (bounded.Cut)
      notes << tr("The page is longer than the view shows; only its first %1 are shown.")
                   .arg(Q(FormatByteSize(static_cast<int64_t>(bounded.Html.size()))));
    shown = QByteArray::fromStdString(bounded.Html);
    charset = QStringLiteral("UTF-8");
  }
  // Notes of the previously shown exchange are replaced. An empty list hides the label.
  lblWarning->setText(notes.join(u'\n'));
  lblWarning->setVisible(!notes.isEmpty());
  FView->Show(shown, mime, charset);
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
  // A non-empty Error means no window is opened at all. Otherwise the form lives on the stack for
  // the length of the modal run.
  if (!requests.Error.empty()) {
    Information(parent, Q(requests.Error), QStringLiteral("Tarnwick"));
    return;
  }
  TWebBrowserForm form(std::move(requests.Exchanges), parent);
  Prompts().ExecDialog(&form);
}

}  // namespace tw::gui
