// Filter files: arbitrary documents must load or fail with a message, never crash, hang or
// expand entities; a filter that loaded must save and load back to the same document, and
// match frames safely.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/filter/filter.h"
#include "core/shared/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  tw::TFilter filter;
  try {
    filter.LoadFromString(xml);
  } catch (const tw::TError& e) {
    if (std::string_view(e.what()).rfind("Unable to load the filter (", 0) != 0) std::abort();
    return 0;
  }
  const std::string saved = filter.SaveToString();
  tw::TFilter again;
  try {
    again.LoadFromString(saved);
  } catch (const tw::TError&) {
    std::abort();
  }
  if (again.SaveToString() != saved) std::abort();
  std::vector<uint8_t> frame(data, data + size);
  frame.resize(std::max<size_t>(frame.size(), 14));
  for (size_t len : {size_t(13), size_t(14), size_t(34), size_t(54), frame.size()}) {
    std::vector<uint8_t> f(frame.begin(),
                           frame.begin() + static_cast<long>(std::min(len, frame.size())));
    f.resize(len);
    filter.Match(f.data(), static_cast<uint16_t>(std::min<size_t>(len, 65535)));
  }
  return 0;
}
