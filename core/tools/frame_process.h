// The Process column of a live capture on any adapter: each stored frame that this machine sent
// or received through one of its own sockets is given that socket's process; frames of other
// hosts, forwarded or bridged, get none (nothing is guessed for them).
//
// The kernel method (see kernel_owners.h) credits a frame to the socket that sent it, else to
// the socket that received it (a received frame's report comes a moment after the capture saw
// it, so such a frame waits up to a short grace for it). Where the kernel method cannot be had,
// and for sockets made before the capture began, the socket table is asked: the frame's source
// endpoint when its address is one of this machine's, else its destination. (A local sender
// without a report is looked up before the receiver's report is taken: on lo both ends are
// local, and a long-running server's frames would otherwise go to its clients.)
//
// Threads: Add runs on the capture thread and only queues the frame's endpoints; the tagger's
// own thread looks them up and sets the processes into the capture list (under its lock), so
// the column fills in a moment after a frame appears.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/socket_events.h"
#include "core/shared/capture_list.h"
#include "core/tools/kernel_owners.h"
#include "core/tools/loopback_capture.h"
#include "core/tools/socket_owner_cache.h"

namespace tw {

// The addresses of this machine's interfaces (and the loopback ranges), read again now and then.
class TLocalAddresses {
 public:
  bool Contains(const TIPAddr& address);

 private:
  void Read();
  std::vector<TIPAddr> FAddresses;
  std::chrono::steady_clock::time_point FRead{};
};

class TFrameProcessTagger {
 public:
  explicit TFrameProcessTagger(TCaptureList& list = CaptureList());
  ~TFrameProcessTagger();
  TFrameProcessTagger(const TFrameProcessTagger&) = delete;
  TFrameProcessTagger& operator=(const TFrameProcessTagger&) = delete;

  // Whether Start tries the kernel method (on unless switched off).
  void SetUseKernel(bool use) { FUseKernel = use; }
  // Whether frames come from other hosts too (on unless the capture is on the loopback
  // interface, where the senders' reports are enough and the watched programs pay half).
  void SetReceivedFrames(bool received) { FReceived = received; }
  // Starts attributing (before the capture starts, so the kernel sees new sockets from then on).
  void Start();
  // Attributes the frames still waiting and ends; the capture has stopped by then.
  void Stop();
  bool Running() const { return FWorker.joinable(); }

  // A frame was stored (the capture session's stored-frame handler).
  void Add(const uint8_t* data, uint16_t size, int64_t seconds, uint32_t nanoseconds,
           const TRecordRef& record);

  TOwnerMethod Method() const { return FMethod; }
  const std::string& KernelUnavailableReason() const { return FKernelWhy; }
  // Frames given a process so far.
  uint64_t Tagged() const { return FTagged.load(std::memory_order_relaxed); }

 private:
  using TClock = std::chrono::steady_clock;
  struct TPending {
    TRecordRef Record;
    TLoopbackPacket Packet;  // endpoints and capture time; no payload
    TClock::time_point Arrival;
  };
  enum class TOutcome { Tagged, None, Wait };

  void Run();
  // Attributes the frames waiting; at the end nothing waits any longer.
  void Resolve(bool final);
  TOutcome Attribute(const TPending& pending, bool mayWait);
  TSocketOwnerPtr FromKernel(const TLoopbackPacket& packet, TClock::time_point arrival);
  TSocketOwnerPtr FromSocketTable(const TLoopbackPacket& packet);

  TCaptureList& FList;
  bool FUseKernel = true;
  bool FReceived = true;
  std::unique_ptr<TSocketEventSource> FEvents;
  std::vector<TSocketEvent> FEventBuffer;
  TKernelOwners FKernel;
  TSocketOwnerCache FCache;
  TLocalAddresses FLocal;
  TOwnerMethod FMethod = TOwnerMethod::SocketTable;
  std::string FKernelWhy;
  uint64_t FLastExpire = 0;
  TClock::time_point FLastRead{};  // of the socket table, for accepted sockets
  std::atomic<uint64_t> FTagged{0};

  std::mutex FQueueLock;
  std::condition_variable FQueueSignal;
  std::vector<TPending> FQueue;
  bool FStopping = false;
  std::deque<TPending> FWaiting;  // the attribution thread's own
  std::thread FWorker;
};

}  // namespace tw
