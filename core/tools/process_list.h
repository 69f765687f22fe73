// The running processes whose executables this user may read, for the loopback monitor's
// process filter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

struct TProcessEntry {
  uint32_t Pid = 0;
  std::string Path;  // full path of the executable
};

// Every process of /proc (or a tree laid out like it) with a readable executable link, in
// process identifier order. Kernel threads and other users' processes (for a normal user) have
// none and are left out.
std::vector<TProcessEntry> RunningProcesses(const std::string& procRoot = "/proc");

}  // namespace tw
