#include "core/filter/refilter.h"

#include <chrono>

#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/formatting.h"

namespace tw {

const char* const kRefilterNoData = "There is no data in the current capture";
const char* const kRefilterProgress = "Reprocessing, %u of %u packets";
const char* const kRefilterDone = "Processing complete";

TRefilterResult RefilterSession(TCaptureList& list, TFilter& filter,
                                const TRefilterProgress& progress) {
  using Clock = std::chrono::steady_clock;
  TRefilterResult result;
  {
    TListLock<TCaptureList> lock(list);
    result.Before = list.Count();
    if (result.Before == 0) {
      result.NoData = true;
      return result;
    }
    const size_t total = result.Before;
    size_t done = 0;
    size_t keptBytes = 0, removedBytes = 0;
    auto last = Clock::now();
    // One pass that keeps the accepted records in order (removing from the end one by one
    // would move the tail of the list for every frame).
    result.Removed = list.RemoveIf([&](const TCaptureItem& item) {
      if (progress && (++done & 1023) == 0) {
        auto now = Clock::now();
        if (now - last > std::chrono::milliseconds(100)) {
          last = now;
          progress(
              done, total,
              Format(kRefilterProgress, static_cast<unsigned>(done), static_cast<unsigned>(total)));
        }
      }
      const bool keep = filter.Match(item.BytesPointer(), item.BytesLength());
      (keep ? keptBytes : removedBytes) += item.BytesLength();
      return keep;
    });
    result.Kept = list.Count();
    // The bytes of removed frames stay in the list's blocks until they are compacted; that pays
    // when they are the larger part.
    if (removedBytes > keptBytes) list.Compact();
  }
  if (progress) progress(result.Before, result.Before, kRefilterDone);
  return result;
}

}  // namespace tw
