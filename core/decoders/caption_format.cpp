/*
 * Implements the caption formatter. AppendCaption walks the format once, copying literal runs and,
 * after each percent sign, parsing an optional width and precision and consuming the next
 * argument, which it renders according to the argument's kind. AppendDigits builds integer digits
 * backwards in a small buffer and then pads them. Arguments are used strictly in order:
 * conversions past the count print nothing, and an unknown conversion letter still consumes an
 * argument but prints nothing.
 */
#include "core/decoders/caption_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tw {

namespace {

// Writes value in base 10 or 16, zero-extended to minDigits (capped at 22 so a sign still fits in
// the 24-byte buffer), with a leading minus when negative. It then left-pads with `pad` up to
// width. Example: 0x1F with minDigits 4 in base 16 builds F,1,0,0 and reverses it to 001F.
void AppendDigits(std::string& out, uint64_t value, unsigned base, int minDigits, char pad,
                  int width, bool negative) {
  char buf[24];
  int n = 0;
  static const char kDigits[] = "0123456789ABCDEF";
  do {
    buf[n++] = kDigits[value % base];
    value /= base;
  } while (value);
  while (n < minDigits && n < 22) buf[n++] = '0';
  if (negative) buf[n++] = '-';
  // Padding goes before the sign, so blanks precede a minus: -5 with width 4 gives two blanks and
  // then -5.
  if (width > n) out.append(static_cast<size_t>(width - n), pad);
  std::reverse(buf, buf + n);
  out.append(buf, static_cast<size_t>(n));
}

}  // namespace

void AppendCaption(std::string& out, const char* format, const TFormatArg* args, size_t count) {
  size_t next = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      // The literal run up to the next conversion, found with the library's vector search.
      const char* end = std::strchr(p, '%');
      if (!end) end = p + std::strlen(p);
      out.append(p, static_cast<size_t>(end - p));
      // Steps back one character so that the loop's increment lands on the percent sign (or on the
      // terminator).
      p = end - 1;
      continue;
    }
    ++p;
    if (*p == '%') {
      out += '%';
      continue;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
    }
    char conv = *p;
    // A format that ends right after a percent sign or its width stops output without consuming an
    // argument.
    if (!conv) break;
    if (next >= count) continue;  // a missing argument prints nothing
    const TFormatArg& a = args[next++];
    switch (conv) {
      case 'u':
      case 'd':
      case 'x':
      case 'X': {
        uint64_t v;
        bool negative = false;
        if (a.Kind == TFormatArg::fkSigned) {
          if (conv == 'd' && a.I < 0) {
            negative = true;
            // The magnitude is computed as -(I+1)+1 so that the most negative value does not
            // overflow: for -128 that is 127 + 1 = 128.
            v = static_cast<uint64_t>(-(a.I + 1)) + 1;
          } else {
            // Negative values print as their 32-bit two's complement in %u and %x.
            v = a.I < 0 ? static_cast<uint32_t>(a.I) : static_cast<uint64_t>(a.I);
          }
        } else if (a.Kind == TFormatArg::fkFloat) {
          // A float given to an integer conversion prints as an integer without its fraction.
          v = static_cast<uint64_t>(a.F);
        } else if (a.Kind == TFormatArg::fkText) {
          // Text given to a number conversion is appended unchanged, ignoring width and precision.
          out.append(a.S);
          continue;
        } else {
          v = a.U;
        }
        // Without a precision at least one digit is written; with %.4u the value 7 gives 0007.
        AppendDigits(out, v, conv == 'x' || conv == 'X' ? 16 : 10, precision < 0 ? 1 : precision,
                     ' ', width, negative);
        break;
      }
      case 's':
        if (a.Kind == TFormatArg::fkText) {
          // Right-aligns text by adding blanks until the length reaches the width. A non-text
          // argument prints nothing for %s.
          for (size_t i = a.S.size(); static_cast<int>(i) < width; ++i) out += ' ';
          out.append(a.S);
        }
        break;
      case 'f': {
        double v = a.Kind == TFormatArg::fkFloat    ? a.F
                   : a.Kind == TFormatArg::fkSigned ? static_cast<double>(a.I)
                                                    : static_cast<double>(a.U);
        char buf[64];
        // Precision defaults to two decimals. Output longer than the buffer is cut to the 63
        // characters snprintf stored.
        int n = std::snprintf(buf, sizeof buf, "%*.*f", width, precision < 0 ? 2 : precision, v);
        if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace tw
