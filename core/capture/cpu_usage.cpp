#include "core/capture/cpu_usage.h"

namespace tw {

int TCPUUsage::Reading(const TSystemTimes& now) {
  // Counters only grow; a smaller value (a counter reset) counts as no time.
  auto delta = [](uint64_t now, uint64_t before) { return now > before ? now - before : 0; };
  const uint64_t kernel = delta(now.Kernel, FLast.Kernel);
  const uint64_t user = delta(now.User, FLast.User);
  const uint64_t idle = delta(now.Idle, FLast.Idle);
  FLast = now;
  const uint64_t total = kernel + user;
  if (total == 0) return 0;
  const uint64_t busy = total > idle ? total - idle : 0;
  return static_cast<int>(100 * busy / total);
}

}  // namespace tw
