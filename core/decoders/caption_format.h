// Formatting of decode-tree captions. Decoders build many short lines per frame, so this is a
// small printf-like formatter that appends to a reused string instead of going through
// snprintf. It understands the conversions the captions use:
//   %u %d      unsigned / signed decimal        %.4u  zero-padded to four digits
//   %x         upper-case hex, no leading zeros %.2x %.4x %.8x  upper-case hex, zero-padded
//   %4x        hex padded with blanks to four   %s    text
//   %f         two decimals ("%.3f" three)      %%    a percent sign
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

struct TFormatArg {
  enum TKind : uint8_t { fkUnsigned, fkSigned, fkFloat, fkText };

  template <std::unsigned_integral T>
  TFormatArg(T v) : Kind(fkUnsigned), U(v) {}
  template <std::signed_integral T>
  TFormatArg(T v) : Kind(fkSigned), I(v) {}
  TFormatArg(double v) : Kind(fkFloat), F(v) {}
  TFormatArg(std::string_view v) : Kind(fkText), U(0), S(v) {}
  TFormatArg(const std::string& v) : Kind(fkText), U(0), S(v) {}
  TFormatArg(const char* v) : Kind(fkText), U(0), S(v) {}

  TKind Kind;
  union {
    uint64_t U;
    int64_t I;
    double F;
  };
  std::string_view S;
};

// Appends `format` with `count` arguments to `out`.
void AppendCaption(std::string& out, const char* format, const TFormatArg* args, size_t count);

// The formatted text as a new string.
template <class... Args>
std::string CaptionF(const char* format, const Args&... args) {
  std::string out;
  const TFormatArg list[] = {TFormatArg(args)..., TFormatArg(0u)};
  AppendCaption(out, format, list, sizeof...(Args));
  return out;
}

}  // namespace tw
