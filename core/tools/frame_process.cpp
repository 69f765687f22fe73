#include "core/tools/frame_process.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

namespace tw {

namespace {

// A received frame's report comes after the capture saw the frame: it waits this long for it.
constexpr std::chrono::milliseconds kGrace{20};
// The machine's addresses are read again after this long.
constexpr std::chrono::seconds kAddressesKept{5};
// Frames waiting beyond this many get no process (the attribution cannot keep up).
constexpr size_t kMaxQueued = 1 << 20;
// The socket table is read at most this often for sockets accepted from a listener.
constexpr std::chrono::milliseconds kMinRead{10};

bool IsLoopback(const TIPAddr& a) {
  if (a.Ver == atIPv4) return a.V4Addr[0] == 127;
  static const uint8_t kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::equal(a.V6Addr, a.V6Addr + 16, kOne);
}

TSocketProtocol ProtocolOf(int32_t protocol) {
  return protocol == 17 ? TSocketProtocol::Udp : TSocketProtocol::Tcp;
}

}  // namespace

void TLocalAddresses::Read() {
  FAddresses.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      FAddresses.push_back(TIPAddr::FromV4(reinterpret_cast<const uint8_t*>(&a->sin_addr)));
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      FAddresses.push_back(TIPAddr::FromV6(a->sin6_addr.s6_addr));
    }
  }
  freeifaddrs(list);
}

bool TLocalAddresses::Contains(const TIPAddr& address) {
  if (IsLoopback(address)) return true;
  const auto now = std::chrono::steady_clock::now();
  if (FRead == std::chrono::steady_clock::time_point{} || now - FRead > kAddressesKept) {
    Read();
    FRead = now;
  }
  return std::find(FAddresses.begin(), FAddresses.end(), address) != FAddresses.end();
}

TFrameProcessTagger::TFrameProcessTagger(TCaptureList& list) : FList(list) {}

TFrameProcessTagger::~TFrameProcessTagger() {
  Stop();
}

void TFrameProcessTagger::Start() {
  if (FWorker.joinable()) return;
  FKernelWhy.clear();
  FEvents.reset();
  if (FUseKernel)
    FEvents = OpenSocketEvents(TSocketEventOptions{.Received = FReceived}, FKernelWhy);
  else
    FKernelWhy = "switched off";
  FMethod = FEvents ? TOwnerMethod::Kernel : TOwnerMethod::SocketTable;
  {
    std::lock_guard<std::mutex> guard(FQueueLock);
    FStopping = false;
  }
  FWorker = std::thread([this] { Run(); });
}

void TFrameProcessTagger::Stop() {
  if (!FWorker.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(FQueueLock);
    FStopping = true;
  }
  FQueueSignal.notify_one();
  FWorker.join();
  FEvents.reset();
}

void TFrameProcessTagger::Add(const uint8_t* data, uint16_t size, int64_t seconds,
                              uint32_t nanoseconds, const TRecordRef& record) {
  TPending pending;
  if (!record.Bytes || !LoopbackPacketOf(data, size, pending.Packet)) return;
  pending.Record = record;
  pending.Packet.Payload = nullptr;
  pending.Packet.Time = MonotonicOfUnixTime(seconds, nanoseconds);
  pending.Arrival = TClock::now();
  {
    std::lock_guard<std::mutex> guard(FQueueLock);
    if (FQueue.size() >= kMaxQueued) return;
    FQueue.push_back(pending);
  }
  FQueueSignal.notify_one();
}

void TFrameProcessTagger::Run() {
  std::vector<TPending> batch;
  for (;;) {
    bool stopping;
    {
      std::unique_lock<std::mutex> lock(FQueueLock);
      // Frames waiting for a report are looked at again soon.
      FQueueSignal.wait_for(lock, FWaiting.empty() ? std::chrono::milliseconds(500) : kGrace / 4,
                            [this] { return FStopping || !FQueue.empty(); });
      batch.swap(FQueue);
      stopping = FStopping;
    }
    for (TPending& p : batch) FWaiting.push_back(p);
    batch.clear();
    Resolve(false);
    if (stopping) {
      {
        std::lock_guard<std::mutex> guard(FQueueLock);
        for (TPending& p : FQueue) FWaiting.push_back(p);
        FQueue.clear();
      }
      // The last reports of received frames may still be on their way.
      if (!FWaiting.empty() && FEvents) std::this_thread::sleep_for(kGrace);
      Resolve(true);
      return;
    }
  }
}

void TFrameProcessTagger::Resolve(bool final) {
  if (FEvents) {
    FEventBuffer.clear();
    FEvents->Poll(FEventBuffer);
    FKernel.Add(FEventBuffer);
    const uint64_t now = MonotonicNowNs();
    if (now - FLastExpire > 1'000'000'000ull) {
      FKernel.Expire(now);
      FLastExpire = now;
    }
  }
  const TClock::time_point now = TClock::now();
  // In arrival order; a frame that waits holds up none behind it.
  std::deque<TPending> still;
  for (TPending& p : FWaiting) {
    const bool mayWait = !final && FEvents && now - p.Arrival < kGrace;
    if (Attribute(p, mayWait) == TOutcome::Wait) still.push_back(p);
  }
  FWaiting.swap(still);
}

TFrameProcessTagger::TOutcome TFrameProcessTagger::Attribute(const TPending& pending,
                                                             bool mayWait) {
  TSocketOwnerPtr owner = FEvents ? FromKernel(pending.Packet, pending.Arrival) : nullptr;
  if (!owner) {
    // A frame received from another host: its report may still come.
    if (mayWait) return TOutcome::Wait;
    owner = FromSocketTable(pending.Packet);
  }
  if (!owner || owner->Pid == 0) return TOutcome::None;
  if (FList.SetProcess(pending.Record, TFrameProcess{owner->Pid, owner->Name}))
    FTagged.fetch_add(1, std::memory_order_relaxed);
  return TOutcome::Tagged;
}

TSocketOwnerPtr TFrameProcessTagger::FromKernel(const TLoopbackPacket& packet,
                                                TClock::time_point arrival) {
  const TPacketEndpoints e = packet.Endpoints();
  const uint64_t t = packet.Time;
  // The sending socket (its report of the frame, or of what it receives from the frame's
  // destination), then the receiving one (the same two ways).
  TKernelOwner k = FKernel.Find(TSocketEventDirection::Sent, e, t);
  bool local = true;  // the owner's socket is at the frame's source
  if (!k) k = FKernel.Find(TSocketEventDirection::Received, e.Reversed(), t);
  if (!k && FLocal.Contains(packet.Source)) {
    // A local sender the kernel programs never saw (made before the capture began, a server's
    // listener say): the socket table knows it. Both ends on this machine (lo), the receiver's
    // report would otherwise take the sender's place.
    const TSocketProtocol protocol = ProtocolOf(packet.Protocol);
    TSocketOwnerPtr owner = FCache.Lookup(protocol, packet.Source, packet.SourcePort,
                                          packet.Destination, packet.DestinationPort);
    if (owner && owner->Pid == 0) {
      // A connection whose process the table no longer shows (the server closed it first and it
      // waits out TIME_WAIT): the listener it came in on names the server.
      TIPAddr any;
      any.Ver = packet.Source.Ver;
      owner = FCache.Lookup(protocol, packet.Source, packet.SourcePort, any, 0);
    }
    if (owner && owner->Pid != 0) return owner;
  }
  if (!k) {
    k = FKernel.Find(TSocketEventDirection::Received, e, t);
    local = false;
  }
  if (!k) {
    k = FKernel.Find(TSocketEventDirection::Sent, e.Reversed(), t);
    local = false;
  }
  if (!k) return nullptr;
  if (k.Inherited) {
    // Accepted from a listener: the process that holds the socket now, where the tables know
    // (read after the frame arrived), else the listener's.
    auto held = [&] {
      return local
                 ? FCache.LookupConnected(ProtocolOf(packet.Protocol), packet.Source,
                                          packet.SourcePort, packet.Destination,
                                          packet.DestinationPort)
                 : FCache.LookupConnected(ProtocolOf(packet.Protocol), packet.Destination,
                                          packet.DestinationPort, packet.Source, packet.SourcePort);
    };
    TSocketOwnerPtr owner = held();
    if (!owner && arrival > FLastRead) {
      // At most one read of the tables per kMinRead, for every frame waiting meanwhile.
      const TClock::time_point earliest = FLastRead + kMinRead;
      if (TClock::now() < earliest) std::this_thread::sleep_until(earliest);
      FLastRead = TClock::now();
      FCache.Refresh();
      owner = held();
    }
    if (owner && owner->Pid != 0) return owner;
  }
  return k.Owner;
}

TSocketOwnerPtr TFrameProcessTagger::FromSocketTable(const TLoopbackPacket& packet) {
  const TSocketProtocol protocol = ProtocolOf(packet.Protocol);
  if (FLocal.Contains(packet.Source)) {
    TSocketOwnerPtr owner = FCache.Lookup(protocol, packet.Source, packet.SourcePort,
                                          packet.Destination, packet.DestinationPort);
    if (owner && owner->Pid != 0) return owner;
  }
  if (FLocal.Contains(packet.Destination)) {
    TSocketOwnerPtr owner = FCache.Lookup(protocol, packet.Destination, packet.DestinationPort,
                                          packet.Source, packet.SourcePort);
    if (owner && owner->Pid != 0) return owner;
  }
  return nullptr;
}

}  // namespace tw
