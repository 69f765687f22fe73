// Processor times from /proc/stat.
#include <charconv>
#include <fstream>
#include <sstream>

#include "core/platform/system_times.h"

namespace tw {

TSystemTimes ParseProcStat(std::string_view text) {
  TSystemTimes times;
  // The first line is the machine's total: "cpu  user nice system idle iowait irq softirq steal
  // ..."
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The required space after "cpu" skips per-processor lines such as "cpu0 ..." and keeps only
    // the machine total.
    if (line.size() < 4 || line.substr(0, 4) != "cpu ") continue;
    uint64_t v[7] = {0, 0, 0, 0, 0, 0, 0};
    const char* p = line.data() + 4;
    const char* stop = line.data() + line.size();
    // A missing or unparsable field ends the loop, and it and every later field stay 0. For
    // example, "cpu  10 2 30 400" leaves iowait, irq and softirq at 0.
    for (uint64_t& value : v) {
      while (p < stop && *p == ' ') ++p;
      auto [next, ec] = std::from_chars(p, stop, value);
      if (ec != std::errc()) {
        value = 0;
        break;
      }
      p = next;
    }
    const uint64_t user = v[0], nice = v[1], system = v[2], idle = v[3], iowait = v[4], irq = v[5],
                   softirq = v[6];
    times.Idle = idle + iowait;
    // Kernel time includes idle time. user 10, nice 2, system 30, idle 400, iowait 5, irq 1 and
    // softirq 2 give Idle 405, Kernel 438 and User 12.
    times.Kernel = system + irq + softirq + times.Idle;
    times.User = user + nice;
    break;
  }
  return times;
}

TSystemTimes ReadSystemTimes() {
  std::ifstream in("/proc/stat");
  if (!in) return {};
  std::string first;
  // Only the first line is read, since it holds the machine total; a failed open gives all-default
  // times.
  std::getline(in, first);
  return ParseProcStat(first);
}

}  // namespace tw
