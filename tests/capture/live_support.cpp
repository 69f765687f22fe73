/*
 * Backs the live capture tests. It decides whether the run has root and the ip tool, and builds
 * and removes a throwaway network namespace through shell commands. It re-runs one test of this
 * same binary inside that namespace, optionally as another user behind a helper's command prefix.
 * It also collects, sends and parses the frames those tests watch. TFrameCollector's handler can
 * run on a capture thread while the test reads, so every access to its stored frames goes through
 * one mutex; each UDP class owns one socket and closes it when destroyed.
 */
#include "tests/capture/live_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/common/test_support.h"

namespace tw::test {

bool IsRoot() {
  // Root alone is not enough: the namespace setup shells out to ip, so a missing ip also skips the
  // live tests.
  return geteuid() == 0 && HaveProgram("ip");
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // On timeout the condition is checked once more, so one that came true during the last sleep
    // still counts as success.
    if (std::chrono::steady_clock::now() >= until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TVethNamespace::TVethNamespace() {
  static std::atomic<int> counter{0};
  // The pid keeps names apart across concurrent test processes and the counter keeps them apart
  // within one, e.g. "twcap-4321-0", then "twcap-4321-1".
  FName = "twcap-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  const std::string ns = FName;
  // With set -e the script stops at the first failing command, so the status is nonzero and FError
  // holds that command's output; the destructor deletes the namespace whether or not every step
  // ran.
  const std::string script =
      "set -e; ip netns add " + ns + "; ip netns exec " + ns +
      " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1; "
      "ip -n " +
      ns +
      " link add va type veth peer name vb; "
      "ip -n " +
      ns + " link set va up; ip -n " + ns +
      " link set vb up; "
      "ip -n " +
      ns + " link set lo up 2>&1";
  int status = 0;
  FError = RunCommand("(" + script + ") 2>&1", &status);
  // Ready only on exit status 0 of the whole script.
  FReady = status == 0;
}

TVethNamespace::~TVethNamespace() {
  // Runs even when construction failed; any error from deleting a namespace that was never added
  // is thrown away.
  RunCommand("ip netns del " + FName + " 2>/dev/null");
}

namespace {

void RunProgramTest(const TVethNamespace& ns, const std::string& program,
                    const std::string& testName, const std::string& prefix) {
  ASSERT_TRUE(ns.Ready()) << "cannot make the namespace " << ns.Name() << ": " << ns.Error();
  ASSERT_FALSE(program.empty());
  int status = 0;
  // The filter names a DISABLED_ test, which gtest skips unless --gtest_also_run_disabled_tests is
  // given; TW_IN_NETNS=1 is put into the child's environment.
  std::string output =
      RunCommand("ip netns exec " + ns.Name() + " " + prefix + " env TW_IN_NETNS=1 '" + program +
                     "' --gtest_also_run_disabled_tests --gtest_filter='" + testName + "' 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << output;
  // Exit status 0 would also hold if the filter matched no test, so the output must report exactly
  // one passed test.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

std::string Self() {
  char self[4096];
  // readlink writes no terminator, so one byte is kept free for it; on failure the empty result is
  // rejected by RunProgramTest's ASSERT_FALSE.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  return self;
}

}  // namespace

void RunTestInNamespace(const TVethNamespace& ns, const std::string& testName,
                        const std::string& prefix) {
  RunProgramTest(ns, Self(), testName, prefix);
}

void RunTestInNamespaceAsUser(const TVethNamespace& ns, const std::string& testName,
                              const TGrantedHelper& helper) {
  // The program run is the helper's copy of this binary, and the helper's AsUser command becomes
  // the prefix.
  RunProgramTest(ns, helper.Copy(Self()), testName, helper.AsUser());
}

TPacketHandler TFrameCollector::Handler() {
  return [this](THNPacket&, const uint8_t* data, uint32_t size) {
    // The filter runs before the lock is taken, so rejected frames cost no locking.
    if (FKeep && !FKeep(data, size)) return;
    std::lock_guard<std::mutex> guard(FLock);
    FFrames.emplace_back(data, data + size);
  };
}

std::vector<std::vector<uint8_t>> TFrameCollector::Frames() {
  std::lock_guard<std::mutex> guard(FLock);
  // Returns a copy, so the caller can go through it while the capture keeps appending.
  return FFrames;
}

size_t TFrameCollector::Count() {
  std::lock_guard<std::mutex> guard(FLock);
  return FFrames.size();
}

void TFrameCollector::Clear() {
  std::lock_guard<std::mutex> guard(FLock);
  FFrames.clear();
}

TUdpSender::TUdpSender() {
  FSocket = socket(AF_INET, SOCK_DGRAM, 0);
}
TUdpSender::~TUdpSender() {
  if (FSocket >= 0) close(FSocket);
}

bool TUdpSender::Send(uint16_t port, const std::string& payload) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // True only when the whole payload went out as one datagram.
  return sendto(FSocket, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
                sizeof to) == static_cast<ssize_t>(payload.size());
}

TUdpReceiver::TUdpReceiver() {
  FSocket = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed port asks the kernel for a free one; if bind fails, FPort stays 0, and getsockname
  // reads back the port chosen.
  if (bind(FSocket, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return;
  socklen_t length = sizeof at;
  getsockname(FSocket, reinterpret_cast<sockaddr*>(&at), &length);
  FPort = ntohs(at.sin_port);
}

TUdpReceiver::~TUdpReceiver() {
  if (FSocket >= 0) close(FSocket);
}

uint16_t UdpDestinationPort(const uint8_t* frame, size_t size) {
  // Needs at least Ethernet (14), a minimal IPv4 header (20) and a UDP header (8), i.e. 42 bytes,
  // and EtherType 0x0800.
  if (size < 14 + 20 + 8 || frame[12] != 0x08 || frame[13] != 0x00) return 0;
  const uint8_t* ip = frame + 14;
  if ((ip[0] >> 4) != 4 || ip[9] != 17) return 0;
  size_t headerLength = (ip[0] & 0x0F) * 4u;
  // Checked again with the real header length, options included: IHL 6 gives 24 bytes, so 46 are
  // needed.
  if (size < 14 + headerLength + 8) return 0;
  const uint8_t* udp = ip + headerLength;
  return static_cast<uint16_t>(udp[2] << 8 | udp[3]);
}

std::string UdpPayload(const uint8_t* frame, size_t size) {
  if (!UdpDestinationPort(frame, size)) return {};
  // A frame whose destination port is 0 also yields an empty string above; the payload runs to the
  // frame's end, so Ethernet padding is kept and not cut to the UDP length.
  size_t at = 14 + (frame[14] & 0x0F) * 4u + 8;
  return std::string(reinterpret_cast<const char*>(frame) + at, size - at);
}

}  // namespace tw::test
