// BoundHtml over arbitrary bytes, under the sanitizers: the result keeps to the size bound.
#include <cstdint>
#include <string_view>

#include "core/flows/html_bound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::THtmlBounds bounds;
  bounds.Depth = 8;
  bounds.TableDepth = 3;
  bounds.Size = 1 << 16;
  tw::THtmlBounded bounded =
      tw::BoundHtml(std::string_view(reinterpret_cast<const char*>(data), size), bounds);
  if (bounded.Html.size() > bounds.Size) __builtin_trap();
  return 0;
}
