// BoundHtml over arbitrary bytes, under the sanitizers: the result keeps to the size bound and
// holds no element whose content the renderers would read otherwise than the bound did.
#include <cstdint>
#include <string_view>

#include "core/flows/html_bound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::THtmlBounds bounds;
  bounds.Depth = 8;
  bounds.TableDepth = 3;
  bounds.Work = 1 << 15;
  bounds.Size = 1 << 16;
  tw::THtmlBounded bounded =
      tw::BoundHtml(std::string_view(reinterpret_cast<const char*>(data), size), bounds);
  if (bounded.Html.size() > bounds.Size) __builtin_trap();
  // Nothing a renderer could run or load: scripts and frames never come out.
  for (const char* tag :
       {"<script>", "<script ", "<iframe>", "<iframe ", "<noembed>", "<noembed ", "<noframes>",
        "<noframes ", "<xmp>", "<xmp ", "<plaintext>", "<plaintext "})
    if (bounded.Html.find(tag) != std::string::npos) __builtin_trap();
  return 0;
}
