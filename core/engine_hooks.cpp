// Compiled into every program that links tarnwick_core (an interface source of it): installs what
// the layers below the decoders call upward, before main runs.
#include "core/capture/helper_socket_events.h"
#include "core/decoders/frame_summary.h"
#include "core/platform/socket_events.h"
#include "core/shared/capture_list.h"

namespace {

// Every capture list, the process-wide one included, summarises the frames it stores.
[[maybe_unused]] const bool kFrameSummaryInstalled = [] {
  tw::SetFrameSummary(&tw::FrameSummary);
  return true;
}();

// The kernel method of process attribution loads its programs here when this process holds
// the rights, else through the capture helper.
[[maybe_unused]] const bool kSocketEventsInstalled = [] {
  tw::SetSocketEventSourceFactory(&tw::OpenSocketEventsByRights);
  return true;
}();

}  // namespace
