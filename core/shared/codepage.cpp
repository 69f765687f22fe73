/*
 * Converts between Windows-1252 bytes, UTF-8 and UTF-16, and upper-cases single characters. It
 * maps Windows-1252 to Unicode through one 32-entry table for bytes 0x80 to 0x9F, and every other
 * byte keeps its own value as a code point. UTF-8 is decoded one sequence at a time by
 * NextCodePoint and encoded by AppendUtf8, and each public conversion is built from those two
 * helpers.
 */
#include "core/shared/codepage.h"

#include <array>

namespace tw {

namespace {

// Code points of Windows-1252 bytes 0x80 to 0x9F (the unassigned five keep their C1 value).
constexpr char16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80 to 0x9F have the same value as their code point, as in Latin-1.
char16_t AnsiToCodePoint(uint8_t c) {
  return c >= 0x80 && c < 0xA0 ? kHigh1252[c - 0x80] : c;
}

// The inverse of AnsiToCodePoint: -1 when the code page has no byte for cp. Only the 32 table
// entries need a search.
int CodePointToAnsi(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh1252[i] == cp) return 0x80 + i;
  return -1;
}

// Standard UTF-8 encoding by range. For example, cp 0xE9 is below 0x800, so it gives 0xC3 then
// 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; advances i; U+FFFD on a bad sequence.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  uint8_t c = static_cast<uint8_t>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The lead byte decides how many continuation bytes follow. Bare continuation bytes, 0xC0, 0xC1
  // and 0xF8 and above give -1.
  int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
  // A sequence cut off by the end of the string uses up only its lead byte.
  if (extra < 0 || i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload bits: 0x1F for two-byte, 0x0F for three-byte and 0x07
  // for four-byte sequences.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    uint8_t cc = static_cast<uint8_t>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      // Stops before the bad byte, so the next call reads it again as the start of a new sequence.
      i += k;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += extra + 1;
  return cp;
}

std::array<std::string, 256> BuildAnsiTable() {
  std::array<std::string, 256> t;
  for (int c = 0; c < 256; ++c) AppendUtf8(t[c], AnsiToCodePoint(static_cast<uint8_t>(c)));
  return t;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    int b = CodePointToAnsi(NextCodePoint(utf8, i));
    out += static_cast<char>(b < 0 ? '?' : b);
  }
  return out;
}

std::string_view AnsiCharUtf8(uint8_t c) {
  // Built once, on first use, by the function-local static, so each byte's UTF-8 text is a lookup.
  static const std::array<std::string, 256> table = BuildAnsiTable();
  return table[c];
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) out += AnsiCharUtf8(static_cast<uint8_t>(c));
  return out;
}

uint8_t AnsiUpper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  switch (c) {
    case 0x9A:
      return 0x8A;  // š
    case 0x9C:
      return 0x8C;  // œ
    case 0x9E:
      return 0x8E;  // ž
    case 0xFF:
      return 0x9F;  // ÿ
    default:
      return c;
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = NextCodePoint(utf8, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // Code points above the BMP become a surrogate pair. For example, U+1F600 gives 0xD83D then
      // 0xDE00.
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    // A high surrogate joins the low one after it. Any other surrogate on its own becomes U+FFFD.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

char16_t Utf16Upper(char16_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // In this block an even unit is upper case and the next odd one is its lower case. The two
  // ranges tested first have the opposite parity, and the four listed characters have no upper
  // case here.
  if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: pairs, odd is lower (mostly)
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c - 1 : c;
  }
  // Final sigma (0x3C2) is left unchanged.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;                // Cyrillic
  // 0x450 to 0x45F map to 0x400 to 0x40F, which lie outside the 0x430 range.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

}  // namespace tw
