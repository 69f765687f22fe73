/*
 * Turns numbers, durations and byte buffers into display text, converts between hex text and
 * bytes, and finds hex or text patterns inside frame bytes. Text searches go through the codepage
 * helpers: narrow text is matched as Windows-1252 bytes and wide text as little-endian UTF-16.
 * Every search reports a 1-based position, with 0 meaning no match, and the pattern length in
 * bytes.
 */
#include "core/shared/formatting.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/shared/codepage.h"

namespace tw {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool FindFrom(TByteSpan hay, const TBytes& needle, size_t from, size_t& position) {
  if (needle.empty() || from >= hay.size()) return false;
  auto it = std::search(hay.begin() + static_cast<ptrdiff_t>(from), hay.end(), needle.begin(),
                        needle.end());
  if (it == hay.end()) return false;
  // The position returned is 1-based, while from is a 0-based index.
  position = static_cast<size_t>(it - hay.begin()) + 1;
  return true;
}

}  // namespace

std::string Format(const char* format, ...) {
  char stackBuf[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, args);
  va_end(args);
  // vsnprintf returns a negative count when formatting fails, so the result is empty.
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof stackBuf) return std::string(stackBuf, n);
  std::string out(static_cast<size_t>(n), '\0');
  // The first pass used up args, so they are started again for the full-size second pass.
  va_start(args, format);
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

std::string FormatByteSize(int64_t n) {
  if (n < 1024) return std::to_string(n) + " B";
  // For example, 1536 bytes gives "1.50 KB".
  if (n <= 1048575) return Format("%.2f KB", static_cast<double>(n) / 1024.0);
  if (n <= 1073741823) return Format("%.2f MB", static_cast<double>(n) / 1048576.0);
  return Format("%.2f GB", static_cast<double>(n) / 1073741824.0);
}

std::string FormatDuration(uint32_t s) {
  if (s == 0) return "0 secs";
  // Built in one buffer: the decoders show a duration for every DNS record.
  char buf[48];
  char* end = buf;
  auto part = [&buf, &end](uint32_t value, const char* unit) {
    if (!value) return;
    if (end != buf) *end++ = ' ';
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    while (n) *end++ = digits[--n];
    *end++ = ' ';
    for (const char* u = unit; *u; ++u) *end++ = *u;
  };
  // Zero units are left out, so 90061 gives "1 days 1 hrs 1 min 1 secs" and 60 gives "1 min".
  part(s / 86400, "days");
  part(s / 3600 % 24, "hrs");
  part(s / 60 % 60, "min");
  part(s % 60, "secs");
  return std::string(buf, end);
}

std::string HexDumpText(TByteSpan bytes) {
  constexpr size_t kPerLine = 19;
  std::string out;
  out.reserve(bytes.size() / kPerLine * 90 + 90);
  for (size_t line = 0; line < bytes.size(); line += kPerLine) {
    // Each line starts with the offset of its first byte as at least four hex digits and a colon.
    out += Format("%.4zX: ", line);
    size_t n = std::min(kPerLine, bytes.size() - line);
    for (size_t i = 0; i < kPerLine; ++i) {
      if (i < n) {
        uint8_t b = bytes[line + i];
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 15];
        out += ' ';
      } else {
        // A short last line is padded, so its text column starts where the text column of the full
        // lines does.
        out += "   ";
      }
    }
    for (size_t i = 0; i < n; ++i) {
      uint8_t b = bytes[line + i];
      // Control bytes show as dots. Other bytes are shown as their Windows-1252 character in
      // UTF-8.
      if (b < 0x20)
        out += '.';
      else
        out += AnsiCharUtf8(b);
    }
    out += "\r\n";
  }
  return out;
}

bool HexToBytes(std::string_view text, TBytes& bytes) {
  // An odd final character is ignored. On a bad digit the result is false, and bytes keeps the
  // pairs already read, followed by zeros.
  size_t count = text.size() / 2;
  bytes.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

std::string BytesToHex(TByteSpan bytes, size_t maxCount) {
  size_t n = std::min(bytes.size(), maxCount);
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
  return out;
}

bool IsHexText(std::string_view text) {
  if (text.empty() || text.size() % 2) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; });
}

std::string TextToHex(std::string_view text) {
  // The text becomes little-endian UTF-16 before hex encoding, so "A" gives "4100".
  std::u16string wide = Utf8ToUtf16(text);
  TBytes raw;
  raw.reserve(wide.size() * 2);
  for (char16_t c : wide) {
    raw.push_back(static_cast<uint8_t>(c & 0xFF));
    raw.push_back(static_cast<uint8_t>(c >> 8));
  }
  return BytesToHex(raw);
}

std::string HexToText(std::string_view hex) {
  TBytes raw;
  // Invalid hex gives an empty string, and an odd final byte is dropped.
  if (!HexToBytes(hex, raw)) return {};
  std::u16string wide;
  wide.reserve(raw.size() / 2);
  for (size_t i = 0; i + 1 < raw.size(); i += 2)
    wide += static_cast<char16_t>(raw[i] | raw[i + 1] << 8);
  return Utf16ToUtf8(wide);
}

bool FindHexInBytes(TByteSpan bytes, std::string_view hex, size_t start, size_t& position,
                    size_t& length) {
  position = 0;
  TBytes pattern;
  bool ok = HexToBytes(hex, pattern);
  // length is set even when there is no match.
  length = pattern.size();
  if (!ok || start >= bytes.size()) return false;
  // start is 1-based like the positions returned, and 0 also means from the first byte.
  size_t from = start == 0 ? 0 : start - 1;
  return FindFrom(bytes, pattern, from, position);
}

bool FindTextInBytes(TByteSpan bytes, std::string_view text, bool matchCase, bool wide,
                     size_t& position, size_t& length) {
  position = 0;
  if (!wide) {
    std::string ansi = Utf8ToAnsi(text);
    TBytes pattern(ansi.begin(), ansi.end());
    length = pattern.size();
    if (matchCase) return FindFrom(bytes, pattern, 0, position);
    // Case-insensitive search upper-cases the pattern once, and each frame byte is upper-cased as
    // it is compared.
    for (auto& b : pattern) b = AnsiUpper(b);
    if (pattern.empty()) return false;
    auto eq = [](uint8_t a, uint8_t b) { return AnsiUpper(a) == b; };
    auto it = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end(), eq);
    if (it == bytes.end()) return false;
    position = static_cast<size_t>(it - bytes.begin()) + 1;
    return true;
  }
  std::u16string pattern = Utf8ToUtf16(text);
  length = pattern.size() * 2;
  if (pattern.empty() || bytes.size() < length) return false;
  if (!matchCase)
    for (auto& c : pattern) c = Utf16Upper(c);
  // Wide text is tried at every byte offset, not only even ones, because a field in a frame need
  // not be aligned.
  for (size_t i = 0; i + length <= bytes.size(); ++i) {
    size_t k = 0;
    for (; k < pattern.size(); ++k) {
      char16_t c = static_cast<char16_t>(bytes[i + 2 * k] | bytes[i + 2 * k + 1] << 8);
      if (!matchCase) c = Utf16Upper(c);
      if (c != pattern[k]) break;
    }
    if (k == pattern.size()) {
      position = i + 1;
      return true;
    }
  }
  return false;
}

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string PadRight(std::string_view text, size_t width) {
  std::string out(text);
  size_t len = Utf8Length(text);
  // Pads to a width counted in characters, so multi-byte text lines up in fixed-width columns.
  if (len < width) out.append(width - len, ' ');
  return out;
}

}  // namespace tw
