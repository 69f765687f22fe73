/*
 * Lists processes by reading a /proc-like directory, keeping numeric entries whose exe link
 * resolves, ordered by process identifier.
 */
#include "core/tools/process_list.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tw {

std::vector<TProcessEntry> RunningProcesses(const std::string& procRoot) {
  std::vector<TProcessEntry> processes;
  DIR* proc = ::opendir(procRoot.c_str());
  if (!proc) return processes;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    // Skips empty names, names that are not wholly digits (such as "self"), 0, and values beyond
    // 32 bits.
    if (!entry->d_name[0] || *end || pid == 0 || pid > UINT32_MAX) continue;
    const std::string link = procRoot + "/" + entry->d_name + "/exe";
    char path[PATH_MAX];
    const ssize_t size = ::readlink(link.c_str(), path, sizeof path);
    // readlink adds no terminator, and a result that fills the buffer may be cut short, so only
    // lengths below PATH_MAX are kept.
    if (size <= 0 || static_cast<size_t>(size) >= sizeof path) continue;
    processes.push_back({static_cast<uint32_t>(pid), std::string(path, static_cast<size_t>(size))});
  }
  ::closedir(proc);
  // readdir order is unspecified, hence the sort.
  std::sort(processes.begin(), processes.end(),
            [](const TProcessEntry& a, const TProcessEntry& b) { return a.Pid < b.Pid; });
  return processes;
}

}  // namespace tw
