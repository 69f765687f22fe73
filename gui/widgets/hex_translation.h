// The character translations of the hex view's text column: how each byte value is drawn as a
// character. The tables come from the system's code-page converters, not typed by hand.
#pragma once

#include <QChar>
#include <array>

namespace tw::gui {

enum class TTranslationKind {
  tkAsIs,   // the program's ANSI code page (Windows-1252)
  tkDos8,   // the DOS OEM code page 437
  tkASCII,  // 7-bit ASCII: bytes 0x20..0x7E only
  tkMac,    // Mac OS Roman
  tkBCD,    // EBCDIC (code page 037)
};

constexpr int kTranslationCount = 5;
// "As Is", "DOS 8", "ASCII", "MAC", "EBCDIC".
const char* TranslationCaption(TTranslationKind kind);

// One character per byte value; bytes without a printable character are '.'.
const std::array<QChar, 256>& TranslationTable(TTranslationKind kind);

// The byte a typed character stands for under a translation, or -1 when none does.
int TranslateCharToByte(TTranslationKind kind, QChar ch);

}  // namespace tw::gui
