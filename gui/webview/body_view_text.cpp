/*
 * Renders a response body in a QTextBrowser and splits and decodes content types. The browser and
 * its document both return nothing from loadResource, so only images the view inserts itself
 * appear. Show picks the rendering by mime type: a decodable image is inserted, HTML and XHTML go
 * through setHtml, text-like types are shown as plain text, and everything else as a size line
 * plus a hex dump. SplitContentType yields a lower-case mime type and a charset, sniffing the type
 * from the body when none is given; BodyText decodes by the named charset, then HTML sniffing,
 * then AnsiToUtf8.
 */
#include <QImage>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextCursor>

#include "core/shared/codepage.h"
#include "core/shared/formatting.h"
#include "gui/webview/body_view.h"

namespace tw::gui {

namespace {

// Resources come only from what the view itself put into the document: no file, no network.
// Both the browser and its document would otherwise read local files named by the page.
class TSealedDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  // Every resource request gets an empty value.
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

class TSealedTextBrowser : public QTextBrowser {
 public:
  explicit TSealedTextBrowser(QWidget* parent) : QTextBrowser(parent) {
    // The document is replaced so its own loadResource is sealed too; the browser owns it.
    setDocument(new TSealedDocument(this));
  }
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

class TTextBodyView : public TBodyView {
 public:
  explicit TTextBodyView(QWidget* parent) : FBrowser(new TSealedTextBrowser(parent)) {
    // Clicked links neither navigate nor open outside.
    FBrowser->setOpenLinks(false);
    FBrowser->setOpenExternalLinks(false);
    FBrowser->setObjectName(QStringLiteral("Wb"));
  }
  QWidget* Widget() override { return FBrowser; }
  void Show(const QByteArray& body, const QString& mimeType, const QString& charset) override {
    // Cleared first, so nothing of the previous body stays.
    FBrowser->clear();
    // An image that fails to decode falls through to the checks below: a broken "image/png" ends
    // in the hex dump, a broken "image/svg+xml" in plain text because it contains "xml".
    if (mimeType.startsWith(QLatin1String("image/"))) {
      QImage image = QImage::fromData(body);
      if (!image.isNull()) {
        QTextCursor cursor(FBrowser->document());
        cursor.insertImage(image);
        return;
      }
    }
    if (mimeType == QLatin1String("text/html") ||
        mimeType == QLatin1String("application/xhtml+xml")) {
      FBrowser->setHtml(BodyText(body, mimeType, charset));
    } else if (mimeType.startsWith(QLatin1String("text/")) ||
               mimeType.contains(QLatin1String("json")) ||
               mimeType.contains(QLatin1String("xml")) ||
               mimeType.contains(QLatin1String("javascript"))) {
      FBrowser->setPlainText(BodyText(body, mimeType, charset));
    } else {
      // The size line shows the whole body but the dump stops at 64 KiB, so a 1 MB body shows its
      // full size and only its first 65536 bytes.
      FBrowser->setPlainText(
          QStringLiteral("%1, %2\n\n")
              .arg(mimeType, QString::fromStdString(FormatByteSize(body.size()))) +
          QString::fromStdString(HexDumpText(
              TByteSpan(reinterpret_cast<const uint8_t*>(body.constData()),
                        static_cast<size_t>(std::min<qsizetype>(body.size(), 64 * 1024))))));
    }
  }
  // Show renders at once, so there is nothing to wait for.
  QString Text(int) override { return FBrowser->toPlainText(); }

 private:
  TSealedTextBrowser* FBrowser;
};

}  // namespace

std::unique_ptr<TBodyView> CreateTextBodyView(QWidget* parent) {
  return std::make_unique<TTextBodyView>(parent);
}

void SplitContentType(const QString& contentType, const QByteArray& body, QString& mimeType,
                      QString& charset) {
  // parts.value(0) gives an empty string when there is nothing to split.
  QStringList parts = contentType.split(u';');
  mimeType = parts.value(0).trimmed().toLower();
  charset.clear();
  for (int i = 1; i < parts.size(); ++i) {
    QString p = parts[i].trimmed();
    // Matched case-insensitively; quotes are removed, so charset="utf-8" gives utf-8, and a later
    // charset parameter wins.
    if (p.startsWith(QLatin1String("charset="), Qt::CaseInsensitive)) {
      charset = p.mid(8).trimmed();
      if (charset.size() >= 2 && charset.startsWith(u'"') && charset.endsWith(u'"'))
        charset = charset.mid(1, charset.size() - 2);
    }
  }
  // A type without a slash, such as "html", is guessed from the body.
  if (mimeType.isEmpty() || !mimeType.contains(u'/'))
    mimeType = QMimeDatabase().mimeTypeForData(body).name();
}

QString BodyText(const QByteArray& body, const QString& mimeType, const QString& charset) {
  if (!charset.isEmpty()) {
    // An unknown charset name gives an invalid decoder and falls through.
    QStringDecoder decoder(charset.toLatin1().constData());
    if (decoder.isValid()) return decoder.decode(body);
  }
  // Only text/html is sniffed; XHTML without a charset goes to the fallback.
  if (mimeType == QLatin1String("text/html")) {
    QStringDecoder decoder = QStringDecoder::decoderForHtml(body);
    // Without a named encoding the decoder guesses UTF-8; keep that only when it fits.
    if (decoder.isValid()) {
      QString text = decoder.decode(body);
      // A decoding error drops the guess and uses the fallback.
      if (!decoder.hasError()) return text;
    }
  }
  std::string utf8 = AnsiToUtf8(std::string_view(body.constData(), body.size()));
  return QString::fromStdString(utf8);
}

}  // namespace tw::gui
