// tarnwick-capture --processes: the helper as the host of the kernel programs that tell which
// process owns each socket (core/platform/socket_events.h). It loads and attaches them while it
// still holds cap_bpf, cap_perfmon and cap_net_admin, drops every capability, and streams their
// reports to its parent until the parent closes the stream.
#pragma once

#include "helper/helper_options.h"

namespace tw::helper {

// Runs the helper in this mode; the process's exit status.
int RunProcessReports(const TOptions& options);

}  // namespace tw::helper
