#include "analysis/stats_common.h"

#include <cstdio>

#include "filter/filter.h"

namespace tw {

bool TFilterGate::Passes(const uint8_t* bytes, uint16_t length) const {
  TFilter* filter = Get();
  return filter == nullptr || filter->Match(bytes, length);
}

void THashIndex::Insert(uint32_t hash, uint32_t position) {
  if ((FCount + 1) * 2 > FSlots.size()) Grow();
  size_t i = hash & FMask;
  while (FSlots[i].Position != 0) i = (i + 1) & FMask;
  FSlots[i] = {hash, position + 1};
  ++FCount;
}

void THashIndex::Clear() {
  FSlots.clear();
  FMask = 0;
  FCount = 0;
}

void THashIndex::Grow() {
  std::vector<TSlot> old = std::move(FSlots);
  FSlots.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
  FMask = FSlots.size() - 1;
  FCount = 0;
  for (const TSlot& slot : old)
    if (slot.Position != 0) Insert(slot.Hash, slot.Position - 1);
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
