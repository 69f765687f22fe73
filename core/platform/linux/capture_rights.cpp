// Capture rights from the process's effective capability set; the helper beside the program.
#include <linux/capability.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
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
    // The value after the 7-character prefix is hexadecimal, and strtoull skips the tab before it.
    // For example, "CapEff:\t0000000000003000" sets bits 12 and 13, which are CAP_NET_ADMIN and
    // CAP_NET_RAW.
    if (line.rfind("CapEff:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16);
  }
  return ~uint64_t(0);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  // An empty path is refused before any file system call. A missing file reports through ec, so
  // the call gives false and throws nothing.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::vector<std::string> MissingCaptureRights() {
  uint64_t caps = EffectiveCapabilities();
  std::vector<std::string> missing;
  // The order of these checks fixes the order of the names that CaptureRightsAdvice joins. A mask
  // of 0x1000 holds only bit 12 (CAP_NET_ADMIN), so the result is {"CAP_NET_RAW"}.
  if (!(caps & (uint64_t(1) << CAP_NET_RAW))) missing.push_back("CAP_NET_RAW");
  if (!(caps & (uint64_t(1) << CAP_NET_ADMIN))) missing.push_back("CAP_NET_ADMIN");
  return missing;
}

std::string ProgramPath() {
  char path[PATH_MAX];
  // readlink writes no terminator, so one byte is kept back for the terminator set below.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // If the link cannot be read, the word "PROGRAM" is returned, so paths derived from it are
  // relative.
  if (n <= 0) return "PROGRAM";
  path[n] = 0;
  return path;
}

std::string CaptureHelperPathBesideProgram() {
  const std::filesystem::path program(ProgramPath());
  // Two parent_path steps drop the file name and then its folder: /opt/tw/bin/tarnwick gives
  // /opt/tw/libexec/tarnwick/tarnwick-capture.
  return (program.parent_path().parent_path() / "libexec" / "tarnwick" / kCaptureHelperName)
      .string();
}

std::string CaptureHelperPath() {
  // A variable that is set but empty counts as unset. A set variable that names no regular file
  // gives empty and does not fall back to the installed helper.
  if (const char* chosen = std::getenv("TARNWICK_CAPTURE_HELPER"); chosen && *chosen)
    return IsFile(chosen) ? std::string(chosen) : std::string();
  return InstalledCaptureHelperPath();
}

std::string InstalledCaptureHelperPath() {
  const std::string beside = CaptureHelperPathBesideProgram();
  // The helper beside the program wins over the configured prefix, so a build tree runs its own
  // helper.
  if (IsFile(beside)) return beside;
#ifdef TW_INSTALL_LIBEXECDIR
  const std::string installed =
      std::string(TW_INSTALL_LIBEXECDIR) + "/tarnwick/" + kCaptureHelperName;
  if (IsFile(installed)) return installed;
#endif
  return {};
}

bool CaptureAvailable() {
  // Holding both rights is enough even without a helper. Otherwise only the helper's presence is
  // checked, not whether this user may run it or whether it holds the rights.
  return MissingCaptureRights().empty() || !CaptureHelperPath().empty();
}

std::string CaptureRightsAdvice(const std::vector<std::string>& missing) {
  if (missing.empty()) return {};
  std::string names = missing[0];
  // Names are joined with " and ": {A, B} gives "A and B", and the size check below then picks the
  // plural "rights".
  for (size_t i = 1; i < missing.size(); ++i) names += " and " + missing[i];
  return "Capturing needs the " + names + (missing.size() > 1 ? " rights" : " right") +
         ", which this process lacks, and the capture helper that holds them (" +
         kCaptureHelperName + ") was not found at " + CaptureHelperPathBesideProgram() +
         ". Install the program together with its capture helper, or run it as root";
}

std::string HelperNotPermittedAdvice(const std::string& helper) {
  return "Only members of the group \"" + std::string(kCaptureGroup) +
         "\" may capture through the capture helper " + helper +
         ". Ask an administrator to add you to it (sudo usermod -aG " + kCaptureGroup +
         " USER); it takes effect at your next login";
}

std::string HelperLacksRightsAdvice(const std::string& helper) {
  return "The capture helper " + helper +
         " has not been granted the capture rights. Grant them to it once with \"sudo tarnwick "
         "/install\" (or sudo setcap cap_net_raw,cap_net_admin,cap_bpf,cap_perfmon=ep " +
         helper + "), or run the program as root";
}

}  // namespace tw
