// "Refilter Session": runs the filter over every stored frame and removes those it rejects, in
// one pass under the capture list's lock (the filter's lock is taken inside it).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tw {

class TCaptureList;
class TFilter;

extern const char* const kRefilterNoData;    // "There is no data in the current capture"
extern const char* const kRefilterProgress;  // "Reprocessing, %u of %u packets"
extern const char* const kRefilterDone;      // "Processing complete"

struct TRefilterResult {
  bool NoData = false;  // the list was empty: nothing was done
  size_t Before = 0;
  size_t Kept = 0;
  size_t Removed = 0;
};

// Progress: the bar's position and maximum (the number of stored frames) and the label.
// Called with the list's lock held, at most every 100 ms, and once at the end with the label
// "Processing complete" after the lock is released.
using TRefilterProgress =
    std::function<void(size_t position, size_t maximum, const std::string& label)>;

TRefilterResult RefilterSession(TCaptureList& list, TFilter& filter,
                                const TRefilterProgress& progress = {});

}  // namespace tw
