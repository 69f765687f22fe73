#include "core/analysis/stats_common.h"

#include <cstdio>

#include "core/filter/filter.h"

namespace tw {

bool TFilterGate::Passes(const uint8_t* bytes, uint16_t length) const {
  TFilter* filter = Get();
  return filter == nullptr || filter->Match(bytes, length);
}

std::string PercentText(int64_t part, int64_t whole) {
  if (whole <= 0) return "0.0%";
  // Hundredths, rounded half up; the second decimal shows only when it is not zero.
  const int64_t hundredths = (part * 20000 / whole + 1) / 2;
  char text[48];
  if (hundredths % 10 == 0)
    std::snprintf(text, sizeof text, "%lld.%lld%%", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths / 10 % 10));
  else
    std::snprintf(text, sizeof text, "%lld.%02lld%%", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
  return text;
}

}  // namespace tw
