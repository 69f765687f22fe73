// A network namespace with a veth pair, for live tests that send frames from one end and
// capture them at the other. The test runs its body in a child process inside the namespace
// (under "ip netns exec", whose /sys then shows the pair), so the machine's own interfaces are
// never touched. Needs root; the namespace goes away with the object.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/capture/adapter.h"
#include "core/capture/ps_manager.h"
#include "tests/common/granted_helper.h"
#include "tests/common/test_support.h"

namespace tw::test {

inline bool CanMakeNamespaces() {
  return geteuid() == 0 && HaveProgram("ip");
}

// True inside the child process that runs a test's body in the namespace.
inline bool InTestNamespace() {
  return std::getenv("TW_IN_NETNS") != nullptr;
}

class TVethPair {
 public:
  // `prefix` names the namespace (with the process id and a counter) and the two ends
  // (prefix + "a", prefix + "b"), which are up, with IPv6 off so that the links stay silent.
  explicit TVethPair(const std::string& prefix) : FEndA(prefix + "a"), FEndB(prefix + "b") {
    static std::atomic<int> counter{0};
    FName = "tw-" + prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const std::string in = "ip -n " + FName + " ";
    const std::string script = "set -e; ip netns add " + FName + "; ip netns exec " + FName +
                               " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 "
                               "net.ipv6.conf.default.disable_ipv6=1; " +
                               in + "link add " + FEndA + " type veth peer name " + FEndB + "; " +
                               in + "link set " + FEndA + " up; " + in + "link set " + FEndB +
                               " up; " + in + "link set lo up";
    int status = 0;
    FError = RunCommand("(" + script + ") 2>&1", &status);
    FReady = status == 0;
  }
  ~TVethPair() { RunCommand("ip netns del " + FName + " 2>/dev/null"); }
  TVethPair(const TVethPair&) = delete;
  TVethPair& operator=(const TVethPair&) = delete;

  const std::string& Name() const { return FName; }
  const std::string& EndA() const { return FEndA; }
  const std::string& EndB() const { return FEndB; }

  // Runs one test of this program in the namespace and fails the calling test with the child's
  // output when it fails. `environment` is put before the program ("A=1 B=2").
  void RunTest(const std::string& testName, const std::string& environment = "") const {
    RunProgramTest(Self(), testName, "", environment);
  }
  // The same as the ordinary user of `helper` (no capability; capturing through the helper),
  // from a copy of this program beside that helper.
  void RunTestAsUser(const std::string& testName, const TGrantedHelper& helper) const {
    RunProgramTest(helper.Copy(Self()), testName, helper.AsUser(), "");
  }

 private:
  static std::string Self() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = 0;
    return self;
  }
  void RunProgramTest(const std::string& program, const std::string& testName,
                      const std::string& prefix, const std::string& environment) const {
    ASSERT_TRUE(FReady) << "cannot make the namespace " << FName << ": " << FError;
    ASSERT_FALSE(program.empty());
    int status = 0;
    const std::string output = RunCommand(
        "ip netns exec " + FName + " " + prefix + " env TW_IN_NETNS=1 " + environment + " '" +
            program + "' --gtest_also_run_disabled_tests --gtest_filter='" + testName + "' 2>&1",
        &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }

  std::string FName;
  std::string FEndA;
  std::string FEndB;
  bool FReady = false;
  std::string FError;
};

// Polls `done` until it holds or `timeout` passes; returns its last value.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The adapter of an interface of this namespace.
inline THNAdapterConfigPtr NamespaceAdapter(const std::string& name) {
  static THNPSManager manager;
  if (manager.AdapterConfigs().empty()) manager.Initialize();
  return manager.FindAdapter(name);
}

// Captures every frame that arrives at an interface, with the engine's adapter.
class TFrameReceiver {
 public:
  explicit TFrameReceiver(const std::string& interface) {
    FAdapter.SetConfig(NamespaceAdapter(interface));
    FAdapter.SetOnPacketRecv([this](THNPacket&, const uint8_t* data, uint32_t size) {
      std::lock_guard<std::mutex> guard(FLock);
      FFrames.emplace_back(data, data + size);
    });
    FOpen = FAdapter.OpenAdapter();
  }
  int OpenResult() const { return FOpen; }
  std::string Error() const { return FAdapter.LastError(); }
  std::vector<std::vector<uint8_t>> Frames() {
    std::lock_guard<std::mutex> guard(FLock);
    return FFrames;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(FLock);
    return FFrames.size();
  }
  // Waits until `count` frames came, then a little longer to see that no more come.
  std::vector<std::vector<uint8_t>> WaitFrames(size_t count) {
    WaitUntil([&] { return Count() >= count; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Frames();
  }

 private:
  THNAdapter FAdapter;
  std::mutex FLock;
  std::vector<std::vector<uint8_t>> FFrames;
  int FOpen = -1;
};

}  // namespace tw::test

// Defines the test Suite.Name, which makes a namespace with the pair `prefix`a <-> `prefix`b and
// runs the body, Suite.DISABLED_NameInNamespace, there.
#define TW_VETH_PAIR_TEST(Suite, Name, prefix)                                              \
  TEST(Suite, Name) {                                                                       \
    if (!tw::test::CanMakeNamespaces())                                                     \
      GTEST_SKIP() << "live test skipped: it needs root (network namespaces, CAP_NET_RAW)"; \
    tw::test::TVethPair pair(prefix);                                                       \
    pair.RunTest(#Suite ".DISABLED_" #Name "InNamespace");                                  \
  }                                                                                         \
  TEST(Suite, DISABLED_##Name##InNamespace)
