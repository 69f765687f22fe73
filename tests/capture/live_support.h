// Helpers of the live capture tests: root check, network namespaces with a veth pair, frame
// collectors and waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/capture/packet_queue.h"
#include "tests/common/granted_helper.h"

namespace tw::test {

bool IsRoot();

// Skips a live test that cannot run here, saying why.
#define TW_SKIP_WITHOUT_ROOT()                                                                 \
  do {                                                                                         \
    if (!tw::test::IsRoot())                                                                   \
      GTEST_SKIP() << "live capture test skipped: it needs root (CAP_NET_RAW, CAP_NET_ADMIN)"; \
  } while (0)

// Polls `done` until it holds or `timeout` passes; returns its last value.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A network namespace of this test run with the veth pair "va" <-> "vb" and "lo" up (IPv6 off,
// so the links stay silent), removed again when the object goes away.
class TVethNamespace {
 public:
  TVethNamespace();
  ~TVethNamespace();
  TVethNamespace(const TVethNamespace&) = delete;
  TVethNamespace& operator=(const TVethNamespace&) = delete;
  const std::string& Name() const { return FName; }
  bool Ready() const { return FReady; }
  const std::string& Error() const { return FError; }

 private:
  std::string FName;
  bool FReady = false;
  std::string FError;
};

// Runs one test of this program inside the namespace (a child process under "ip netns exec",
// whose /sys shows the namespace's interfaces) and fails the calling test with the child's
// output when it fails. `prefix` goes before the program (TGrantedHelper::AsUser, say).
void RunTestInNamespace(const TVethNamespace& ns, const std::string& testName,
                        const std::string& prefix = "");
// The same as the ordinary user of `helper`, from a copy of this program beside that helper.
void RunTestInNamespaceAsUser(const TVethNamespace& ns, const std::string& testName,
                              const TGrantedHelper& helper);

// Frames seen by a handler, copied.
class TFrameCollector {
 public:
  // Keeps frames for which `keep` holds (all when empty).
  explicit TFrameCollector(std::function<bool(const uint8_t*, uint32_t)> keep = {})
      : FKeep(std::move(keep)) {}
  TPacketHandler Handler();
  std::vector<std::vector<uint8_t>> Frames();
  size_t Count();
  void Clear();

 private:
  std::function<bool(const uint8_t*, uint32_t)> FKeep;
  std::mutex FLock;
  std::vector<std::vector<uint8_t>> FFrames;
};

// Sends UDP datagrams to 127.0.0.1:port from a socket of this process.
class TUdpSender {
 public:
  TUdpSender();
  ~TUdpSender();
  bool Send(uint16_t port, const std::string& payload);

 private:
  int FSocket = -1;
};

// A UDP socket bound to a free port of 127.0.0.1 (so datagrams sent there are wanted).
class TUdpReceiver {
 public:
  TUdpReceiver();
  ~TUdpReceiver();
  uint16_t Port() const { return FPort; }

 private:
  int FSocket = -1;
  uint16_t FPort = 0;
};

// The UDP destination port of an Ethernet/IPv4/UDP frame, 0 for other frames.
uint16_t UdpDestinationPort(const uint8_t* frame, size_t size);
// The UDP payload of such a frame.
std::string UdpPayload(const uint8_t* frame, size_t size);

}  // namespace tw::test
