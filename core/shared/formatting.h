// Small text functions used by many windows: sizes, durations, hex dumps and conversions,
// searching bytes for hex or text patterns, padding for columned text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

using TBytes = std::vector<uint8_t>;
using TByteSpan = std::span<const uint8_t>;

// "1023 B", "1.00 KB", "17.33 MB", "2.00 GB" (decimal separator of the process locale).
std::string FormatByteSize(int64_t count);
// "0 secs", "1 min", "1 days 1 hrs 1 min 1 secs".
std::string FormatDuration(uint32_t seconds);
// 19 bytes a line: offset (at least four hex digits), ": ", hex cells, characters, CR LF.
std::string HexDumpText(TByteSpan bytes);

// Pairs of hex digits (either case) into bytes; an odd last digit is ignored. False when a pair
// does not convert.
bool HexToBytes(std::string_view text, TBytes& bytes);
// Two upper-case hex digits per byte, no separators, for at most `maxCount` bytes.
std::string BytesToHex(TByteSpan bytes, size_t maxCount = SIZE_MAX);
// Not empty, even length, only hex digits.
bool IsHexText(std::string_view text);

// Upper-case hex of the text's UTF-16 little-endian bytes, and back (empty when it does not
// convert).
std::string TextToHex(std::string_view text);
std::string HexToText(std::string_view hex);

// Searches `bytes` for the bytes of `hex` from the 1-based position `start` (0: from the
// beginning). `position` is 1-based, 0 when absent; `length` is the pattern's byte count.
bool FindHexInBytes(TByteSpan bytes, std::string_view hex, size_t start, size_t& position,
                    size_t& length);
// Searches for `text` as Windows-1252 bytes (wide false) or UTF-16LE (wide true); without
// `matchCase` both sides are compared in upper case. `position` is 1-based.
bool FindTextInBytes(TByteSpan bytes, std::string_view text, bool matchCase, bool wide,
                     size_t& position, size_t& length);

// The text followed by blanks up to `width` characters; longer texts unchanged.
std::string PadRight(std::string_view text, size_t width);
// Number of characters (code points) of a UTF-8 text.
size_t Utf8Length(std::string_view text);

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tw
