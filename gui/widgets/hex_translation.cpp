#include "gui/widgets/hex_translation.h"

#include <iconv.h>

#include <QStringDecoder>
#include <mutex>

namespace tw::gui {

namespace {

// Decodes one byte of a code page to a code point; 0 when the converter knows no character.
char32_t DecodeByte(const char* codepage, uint8_t byte) {
  iconv_t cd = iconv_open("UTF-32LE", codepage);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No iconv converter: let Qt (ICU) try the same code page.
    QStringDecoder decoder(codepage);
    if (!decoder.isValid()) return 0;
    QString s = decoder.decode(QByteArray(1, static_cast<char>(byte)));
    return s.size() == 1 && !decoder.hasError() ? s.at(0).unicode() : 0;
  }
  char in = static_cast<char>(byte);
  char32_t out = 0;
  char* inPtr = &in;
  size_t inLeft = 1;
  char* outPtr = reinterpret_cast<char*>(&out);
  size_t outLeft = sizeof out;
  size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  return r == static_cast<size_t>(-1) || outLeft != 0 ? 0 : out;
}

struct TTable {
  std::array<QChar, 256> Shown;    // what the text column draws
  std::array<char32_t, 256> Real;  // the code page's own character, 0 when none
};

TTable BuildTable(TTranslationKind kind) {
  TTable table;
  const char* codepage = nullptr;
  switch (kind) {
    case TTranslationKind::tkAsIs:
      codepage = "CP1252";
      break;
    case TTranslationKind::tkDos8:
      codepage = "CP437";
      break;
    case TTranslationKind::tkMac:
      codepage = "MACINTOSH";
      break;
    case TTranslationKind::tkBCD:
      codepage = "IBM037";
      break;
    case TTranslationKind::tkASCII:
      break;
  }
  for (int b = 0; b < 256; ++b) {
    char32_t cp;
    if (codepage)
      cp = DecodeByte(codepage, static_cast<uint8_t>(b));
    else
      cp = b >= 0x20 && b < 0x7F ? static_cast<char32_t>(b) : 0;
    QChar ch = cp > 0 && cp < 0x10000 ? QChar(static_cast<char16_t>(cp)) : QChar();
    // Controls, blanks other than the space and unassigned values show as dots.
    bool printable = !ch.isNull() && ch.isPrint() && (ch == u' ' || !ch.isSpace());
    table.Shown[b] = printable ? ch : QChar(u'.');
    table.Real[b] = printable ? cp : 0;
  }
  return table;
}

const TTable& Table(TTranslationKind kind) {
  static std::array<TTable, kTranslationCount> tables;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int k = 0; k < kTranslationCount; ++k)
      tables[k] = BuildTable(static_cast<TTranslationKind>(k));
  });
  return tables[static_cast<int>(kind)];
}

}  // namespace

const char* TranslationCaption(TTranslationKind kind) {
  switch (kind) {
    case TTranslationKind::tkAsIs:
      return "As Is";
    case TTranslationKind::tkDos8:
      return "DOS 8";
    case TTranslationKind::tkASCII:
      return "ASCII";
    case TTranslationKind::tkMac:
      return "MAC";
    case TTranslationKind::tkBCD:
      return "EBCDIC";
  }
  return "";
}

const std::array<QChar, 256>& TranslationTable(TTranslationKind kind) {
  return Table(kind).Shown;
}

int TranslateCharToByte(TTranslationKind kind, QChar ch) {
  // By the code page's own characters, so that '.' types the real dot and not a control byte.
  const TTable& table = Table(kind);
  for (int b = 0; b < 256; ++b)
    if (table.Real[b] == ch.unicode()) return b;
  return -1;
}

}  // namespace tw::gui
