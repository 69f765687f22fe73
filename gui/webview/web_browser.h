// The web window, "Tarnwick - Web Browser": the HTTP requests of a data flow in a drop-down list
// ("Session to display"); choosing one renders the server's response to it.
//
// Captured pages are untrusted. They are rendered from memory, never from a file, with scripts,
// plugins and every load from elsewhere switched off: Qt WebEngine in a private, off-the-record
// profile that answers only the page's own address and goes nowhere after it (no link, no
// refresh, no redirect); a QTextBrowser that loads nothing at all where WebEngine is not
// installed or cannot run sandboxed. A page reaches either renderer only bounded (BoundHtml):
// nesting deeper than the bounds is flattened and a very long page is cut, with a note.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <span>
#include <vector>

#include "core/flows/http_view.h"

class QComboBox;
class QGroupBox;
class QLabel;

namespace tw::gui {

class TBodyView;

enum class TWebBackend { Auto, WebEngine, TextBrowser };
// Which renderer new web windows use (Auto: WebEngine when it is built in and can run).
void SetWebBackend(TWebBackend backend);
// True when new web windows will render with WebEngine.
bool WebEngineInUse();

class TWebBrowserForm : public QDialog {
  Q_OBJECT

 public:
  TWebBrowserForm(std::vector<THttpExchange> exchanges, QWidget* parent = nullptr);
  ~TWebBrowserForm() override;

  QComboBox* cmbHttpSessions = nullptr;
  QGroupBox* gbSession = nullptr;
  // Above the page: what went wrong decoding the body ("Stream decompression error (...)") and
  // what the view left out of the page; hidden when there is nothing to say.
  QLabel* lblWarning = nullptr;

  // Renders the response of request `index`: what was decoded of its body, with any warning
  // above it. False for an index out of range.
  bool ShowExchange(int index);

  // What the view shows now: the decoded body and its content type.
  QByteArray ShownBody() const;
  QString ShownContentType() const;
  // The view's text as a reader sees it (for tests: the QTextBrowser's plain text, or the web
  // page's text once loaded; `timeoutMs` bounds the wait for WebEngine).
  QString ShownText(int timeoutMs = 5000) const;
  QWidget* Wb() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<THttpExchange> FExchanges;
  std::unique_ptr<TBodyView> FView;
  QByteArray FShownBody;
  QString FShownType;
  bool FShownOnce = false;
};

// "View in Web Browser" for a flow: collects its requests and shows the window modally, or the
// "Stream parsing error" message when there is none.
void ShowHttpExchanges(QWidget* parent, std::span<const TDecoderData> chunks);

}  // namespace tw::gui
