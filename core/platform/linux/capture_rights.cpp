// Capture rights from the process's effective capability set.
#include <linux/capability.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/platform/capture_rights.h"

namespace tw {

namespace {

// The effective capability mask of this process (all bits set when it cannot be read, so that
// no right is wrongly reported as missing).
uint64_t EffectiveCapabilities() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("CapEff:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16);
  }
  return ~uint64_t(0);
}

}  // namespace

std::vector<std::string> MissingCaptureRights() {
  uint64_t caps = EffectiveCapabilities();
  std::vector<std::string> missing;
  if (!(caps & (uint64_t(1) << CAP_NET_RAW))) missing.push_back("CAP_NET_RAW");
  if (!(caps & (uint64_t(1) << CAP_NET_ADMIN))) missing.push_back("CAP_NET_ADMIN");
  return missing;
}

std::string ProgramPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "PROGRAM";
  path[n] = 0;
  return path;
}

std::string CaptureRightsAdvice(const std::vector<std::string>& missing) {
  if (missing.empty()) return {};
  std::string names = missing[0];
  for (size_t i = 1; i < missing.size(); ++i) names += " and " + missing[i];
  return "Capturing needs the " + names + (missing.size() > 1 ? " rights" : " right") +
         ", which this process lacks. Run it as root, or grant the rights to the program once "
         "with: sudo setcap cap_net_raw,cap_net_admin=eip " +
         ProgramPath();
}

}  // namespace tw
