// The kernel method of process attribution for a program without rights: the capture helper,
// which holds cap_bpf and cap_perfmon, loads the kernel programs and passes their reports on
// over its stream (tarnwick-capture --processes). Poll asks the helper for every report made so
// far and waits for its answer, so a frame already captured finds its report as it would with
// the programs loaded in this process.
#pragma once

#include <memory>
#include <string>

#include "core/platform/socket_events.h"

namespace tw {

// A source fed by the helper at `helperPath`; null, with the reason in `why`, when the helper
// cannot be run or cannot load the programs.
std::unique_ptr<TSocketEventSource> OpenHelperSocketEvents(const std::string& helperPath,
                                                           const TSocketEventOptions& options,
                                                           std::string& why);

// How the programs get their source: in this process when it holds the capture rights (root)
// and the kernel takes the programs from it, else through the capture helper. The reason names
// what was tried when neither works. Installed as the socket event source factory at start-up.
std::unique_ptr<TSocketEventSource> OpenSocketEventsByRights(const TSocketEventOptions& options,
                                                             std::string& why);

}  // namespace tw
