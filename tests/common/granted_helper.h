// An installed tree in miniature for live tests that run a program as an ordinary user
// (nobody): a folder every user may enter (the build tree may lie in a private one), with
// copies of the programs in bin/ and of the capture helper, granted the capture rights (and
// those for the kernel programs of the process attribution), in libexec/tarnwick/, where the
// programs look for it. Such a program holds no capability and captures through the helper,
// as an installed one does. Needs root and setcap; it all goes away with the object.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/test_support.h"

namespace tw::test {

class TGrantedHelper {
 public:
  TGrantedHelper() {
    namespace fs = std::filesystem;
    const passwd* user = getpwnam("nobody");
    if (geteuid() != 0 || !user || !HaveProgram("setcap") || !HaveProgram("setpriv")) {
      FError = "needs root, the user nobody, setcap and setpriv";
      return;
    }
    FUid = user->pw_uid;
    FGid = user->pw_gid;
    const fs::path built = fs::path(TW_BINARY_DIR) / "libexec/tarnwick/tarnwick-capture";
    if (!fs::exists(built)) {
      FError = "the capture helper is not built";
      return;
    }
    std::error_code ec;
    fs::create_directories(FDir.Path() / "bin", ec);
    fs::create_directories(FDir.Path() / "libexec/tarnwick", ec);
    fs::create_directories(FDir.Path() / "home", ec);
    FPath = (FDir.Path() / "libexec/tarnwick/tarnwick-capture").string();
    fs::copy_file(built, FPath, ec);
    if (ec) {
      FError = "cannot copy the capture helper: " + ec.message();
      return;
    }
    for (const fs::path& p :
         {FDir.Path(), FDir.Path() / "libexec", FDir.Path() / "libexec/tarnwick"})
      chmod(p.c_str(), 0755);
    const std::string home = (FDir.Path() / "home").string();
    if (chown(home.c_str(), FUid, FGid) != 0) {
      FError = "cannot give the test user a home folder";
      return;
    }
    int status = -1;
    FError = RunCommand(
        "setcap cap_net_raw,cap_net_admin,cap_bpf,cap_perfmon=ep '" + FPath + "' 2>&1", &status);
    FReady = status == 0;
  }
  TGrantedHelper(const TGrantedHelper&) = delete;
  TGrantedHelper& operator=(const TGrantedHelper&) = delete;

  bool Ready() const { return FReady; }
  const std::string& Error() const { return FError; }
  const std::string& Path() const { return FPath; }
  // A copy of `program` in bin/, runnable by the test user; empty when it cannot be made.
  std::string Copy(const std::string& program) const {
    namespace fs = std::filesystem;
    const fs::path copy = FDir.Path() / "bin" / fs::path(program).filename();
    std::error_code ec;
    if (!fs::exists(copy)) fs::copy_file(program, copy, ec);
    return ec ? std::string() : copy.string();
  }
  // A folder the test user owns, for its files.
  std::string Home() const { return (FDir.Path() / "home").string(); }
  uid_t Uid() const { return FUid; }

  // Put before a command (a copy made by Copy): runs it as the ordinary user, with no
  // capability at all (none kept, none it could inherit).
  std::string AsUser() const {
    return "setpriv --reuid=" + std::to_string(FUid) + " --regid=" + std::to_string(FGid) +
           " --clear-groups --inh-caps=-all env HOME='" + Home() + "' ";
  }

 private:
  TTempDir FDir;
  std::string FPath;
  std::string FError;
  uid_t FUid = 0;
  gid_t FGid = 0;
  bool FReady = false;
};

// The effective capabilities of a process (its CapEff line), or ~0 when it cannot be read.
inline uint64_t EffectiveCapabilitiesOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("CapEff:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  return ~uint64_t(0);
}

}  // namespace tw::test
