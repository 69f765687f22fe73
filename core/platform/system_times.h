// The machine's accumulated processor times, for the CPU usage meter.
#pragma once

#include <cstdint>
#include <string_view>

namespace tw {

// Times in the system's own ticks. Kernel time includes the idle time.
struct TSystemTimes {
  uint64_t Idle = 0;
  uint64_t Kernel = 0;
  uint64_t User = 0;
};

// The current times; all 0 where the system offers none.
TSystemTimes ReadSystemTimes();

// The times of the "cpu" line of a /proc/stat text (all 0 when it has none): idle = idle +
// iowait; kernel = system + irq + softirq + idle; user = user + nice. Steal time counts as
// neither: the machine did not run then.
TSystemTimes ParseProcStat(std::string_view text);

}  // namespace tw
