// Compiled into every program that links tarnwick_core (an interface source of it): installs what
// the layers below the decoders call upward, before main runs.
#include "core/decoders/frame_summary.h"
#include "core/shared/capture_list.h"

namespace {

// Every capture list, the process-wide one included, summarises the frames it stores.
[[maybe_unused]] const bool kFrameSummaryInstalled = [] {
  tw::SetFrameSummary(&tw::FrameSummary);
  return true;
}();

}  // namespace
