// Hex and text conversions and pattern searches over arbitrary input.
#include <cstdint>
#include <string_view>

#include "core/shared/formatting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks the split, always below size, so the pattern fits the remaining bytes:
  // size 10 and first byte 25 give a 5-byte pattern and a 4-byte haystack.
  size_t split = data[0] % size;
  std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view pattern = all.substr(0, split);
  tw::TByteSpan hay(data + 1 + pattern.size(), size - 1 - pattern.size());
  tw::TBytes bytes;
  tw::HexToBytes(pattern, bytes);
  (void)tw::HexToText(pattern);
  (void)tw::TextToHex(pattern);
  (void)tw::HexDumpText(hay);
  size_t pos, len;
  tw::FindHexInBytes(hay, pattern, data[0], pos, len);
  // Bits 0 and 1 of that first byte set the two flags of the text search.
  tw::FindTextInBytes(hay, pattern, data[0] & 1, data[0] & 2, pos, len);
  return 0;
}
