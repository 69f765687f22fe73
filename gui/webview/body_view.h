// The renderers behind the web window: one shows a decoded response body.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QWidget;

namespace tw::gui {

class TBodyView {
 public:
  virtual ~TBodyView() = default;
  virtual QWidget* Widget() = 0;
  // `mimeType` is lower case without parameters; `charset` may be empty.
  virtual void Show(const QByteArray& body, const QString& mimeType, const QString& charset) = 0;
  // The text a reader sees, waiting at most `timeoutMs` for a renderer that works in the
  // background.
  virtual QString Text(int timeoutMs) = 0;
};

// QTextBrowser that loads nothing: HTML, text and images from memory only.
std::unique_ptr<TBodyView> CreateTextBodyView(QWidget* parent);
// Qt WebEngine in a private profile; null when the program was built without it.
std::unique_ptr<TBodyView> CreateEngineBodyView(QWidget* parent);
// True when the program was built with WebEngine.
bool EngineBodyViewBuiltIn();
// True when WebEngine is built in and can run here with its sandbox.
bool EngineBodyViewUsable();

// "text/html; charset=UTF-8" -> mime "text/html", charset "UTF-8". Without a type, the type is
// guessed from the body's first bytes.
void SplitContentType(const QString& contentType, const QByteArray& body, QString& mimeType,
                      QString& charset);
// The body as text in its charset (Windows-1252 when none is named or it is unknown; HTML
// documents may name theirs in a meta element).
QString BodyText(const QByteArray& body, const QString& mimeType, const QString& charset);

}  // namespace tw::gui
