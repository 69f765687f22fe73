/*
 * Turns frames captured on the loopback interface into packet records credited to the local
 * process that sent them. On the capture thread, OnFrame parses each frame with LoopbackPacketOf
 * and queues a TPending under FQueueLock. The worker thread runs Run, which swaps the whole queue
 * into a batch and hands it to Resolve. Resolve takes in the kernel's reports, notes the
 * connection, tries TLoopbackAttribution from what is already known, does at most one table read
 * for the rest, then filters, numbers and appends. TLoopbackAttribution keeps FLastRead and
 * FLastSeen from one batch to the next and is used only on the worker thread.
 */
#include "core/tools/loopback_capture.h"

#include <algorithm>
#include <cstring>

#include "core/decoders/frame_locator.h"
#include "core/shared/byte_reader.h"
#include "core/shared/sdk_result.h"

namespace tw {

namespace {

// Endpoints remembered for packets whose sockets have gone; forgotten all at once beyond this.
constexpr size_t kMaxLastSeen = 65536;
// The shortest gap RefreshFor allows between two table reads.
constexpr std::chrono::milliseconds kMinForcedRead{10};

// Maps 17 to Udp and every other value to Tcp; LoopbackPacketOf only lets protocols 6 and 17
// through.
TSocketProtocol SocketProtocolOf(int32_t protocol) {
  return protocol == 17 ? TSocketProtocol::Udp : TSocketProtocol::Tcp;
}

}  // namespace

bool LoopbackPacketOf(const uint8_t* frame, size_t length, TLoopbackPacket& packet) {
  // LocateFrame takes a uint32_t length, so a longer buffer is refused rather than truncated by
  // the cast.
  if (length > UINT32_MAX) return false;
  const TFrameLayout layout = LocateFrame(frame, static_cast<uint32_t>(length));
  if (layout.End != TLocateEnd::Transport) return false;
  if (layout.IpVersion != 4 && layout.IpVersion != 6) return false;
  // A fragment is refused whether or not it is the first, because its transport payload would be
  // incomplete here.
  if (layout.MoreFragments || layout.FragmentOffset != 0) return false;
  // What the packet holds and the capture kept, whichever is less.
  const size_t end = std::min<size_t>(layout.IpEnd, length);
  // When the capture was cut off before the transport header, end is below TransportOffset and the
  // subtraction below would wrap.
  if (layout.TransportOffset > end) return false;
  const uint8_t* ip = frame + layout.IpOffset;
  const uint8_t* transport = frame + layout.TransportOffset;
  size_t transportLength = end - layout.TransportOffset;
  packet.Protocol = layout.Protocol;
  if (layout.IpVersion == 4) {
    packet.Source = TIPAddr::FromV4(ipfield::V4SourceBytes(ip));
    packet.Destination = TIPAddr::FromV4(ipfield::V4DestinationBytes(ip));
  } else {
    packet.Source = TIPAddr::FromV6(ipfield::V6Source(ip));
    packet.Destination = TIPAddr::FromV6(ipfield::V6Destination(ip));
  }
  size_t payloadOffset;
  packet.Opening = packet.FromOpener = false;
  if (packet.Protocol == 6) {
    if (transportLength < 20) return false;
    // The TCP data offset must cover at least the 20-byte fixed header and must fit in the
    // captured bytes.
    payloadOffset = ipfield::TcpHeaderLength(transport);
    if (payloadOffset < 20 || payloadOffset > transportLength) return false;
    // Flags byte: 0x02 is SYN and 0x10 is ACK. A SYN (0x02) sets both flags; a SYN-ACK (0x12) sets
    // Opening but not FromOpener.
    packet.Opening = (transport[13] & 0x02) != 0;
    packet.FromOpener = packet.Opening && (transport[13] & 0x10) == 0;
  } else if (packet.Protocol == 17) {
    if (transportLength < 8) return false;
    const size_t udpLength = LoadBE16(transport + 4);
    if (udpLength < 8) return false;
    // The UDP length counts its 8-byte header and trims any trailing bytes. For example, udpLength
    // 20 with 26 bytes present gives transportLength 20 and a payload of 12 bytes.
    transportLength = std::min(transportLength, udpLength);
    payloadOffset = 8;
  } else {
    return false;
  }
  packet.SourcePort = LoadBE16(transport);
  packet.DestinationPort = LoadBE16(transport + 2);
  packet.Payload = transport + payloadOffset;
  // This cannot underflow: the TCP check above keeps payloadOffset within transportLength, and for
  // UDP both values are at least 8.
  packet.PayloadLength = transportLength - payloadOffset;
  return true;
}

const char* OwnerMethodName(TOwnerMethod method) {
  return method == TOwnerMethod::Kernel ? "kernel" : "socket table";
}

std::string LoopbackProcessName(const TSocketOwner& owner) {
  // Process 0 is shown as "System" unless the owner carries a name. Otherwise the path is
  // preferred, then the name, then UnknownProcessName.
  if (owner.Pid == 0) return owner.Name.empty() ? "System" : owner.Name;
  if (!owner.Path.empty()) return owner.Path;
  if (!owner.Name.empty()) return owner.Name;
  return UnknownProcessName(owner.Pid);
}

namespace {

// Reads all 16 bytes of V6Addr as two 64-bit words whatever the version, and mixes the version
// into each step with a multiply and an xor-shift.
uint64_t MixAddress(uint64_t h, const TIPAddr& address) {
  for (size_t i = 0; i < 16; i += 8) {
    uint64_t word;
    std::memcpy(&word, address.V6Addr + i, 8);
    h = (h ^ word ^ uint64_t(address.Ver)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  return h;
}

}  // namespace

size_t TLoopbackAttribution::THash::operator()(const TEndpoints& e) const {
  // Ports fill the low 32 bits and the protocol sits above them. For example, LocalPort 80,
  // RemotePort 1 and protocol 6 give 0x600500001 before the addresses are mixed in.
  uint64_t h = uint64_t(e.LocalPort) << 16 | e.RemotePort | uint64_t(uint32_t(e.Protocol)) << 32;
  return static_cast<size_t>(MixAddress(MixAddress(h, e.Local), e.Remote));
}

TSocketOwnerPtr TLoopbackAttribution::LookupSocket(const TEndpoints& e) {
  return FCache.Lookup(SocketProtocolOf(e.Protocol), e.Local, e.LocalPort, e.Remote, e.RemotePort);
}

TSocketOwnerPtr TLoopbackAttribution::HeldBy(const TEndpoints& e) const {
  return FCache.LookupConnected(SocketProtocolOf(e.Protocol), e.Local, e.LocalPort, e.Remote,
                                e.RemotePort);
}

// Used by Attribute only. TryAttribute uses LookupSocket directly, so the listener fallback
// applies only once the tables are final for the packet.
TSocketOwnerPtr TLoopbackAttribution::LookupOwner(const TEndpoints& e) {
  TSocketOwnerPtr owner = LookupSocket(e);
  if (owner && owner->Pid == 0) {
    // A connection whose process the scan missed (closed meanwhile, or not yet accepted): the
    // listener it came in on names the server.
    TEndpoints bound = e;
    // The listener is looked up with an unspecified remote address of the local address's family
    // and remote port 0.
    bound.Remote = TIPAddr();
    bound.Remote.Ver = e.Local.Ver;
    bound.RemotePort = 0;
    if (TSocketOwnerPtr listener = LookupSocket(bound); listener && listener->Pid != 0)
      return listener;
  }
  return owner;
}

void TLoopbackAttribution::Assign(TLBSessionItem& item, const TSocketOwnerPtr& owner,
                                  const TEndpoints& e, TFlowDirection direction) {
  item.FProcessID = owner ? owner->Pid : 0;
  item.FProcessName = owner ? LoopbackProcessName(*owner) : UnknownProcessName(0);
  item.FProtocol = e.Protocol;
  item.FLocalAddr = e.Local;
  item.FLocalPort = e.LocalPort;
  item.FRemoteAddr = e.Remote;
  item.FRemotePort = e.RemotePort;
  item.FDirection = direction;
}

void TLoopbackAttribution::Remember(const TEndpoints& e, const TSocketOwnerPtr& owner) {
  auto it = FLastSeen.find(e);
  if (it != FLastSeen.end()) {
    // An existing entry is replaced when a newer lookup names a different owner.
    if (it->second != owner) it->second = owner;
    return;
  }
  // The whole map is emptied at the cap instead of evicting single entries: the 65,537th distinct
  // endpoint starts a fresh map.
  if (FLastSeen.size() >= kMaxLastSeen) FLastSeen.clear();
  FLastSeen.emplace(e, owner);
}

TKernelOwner TLoopbackAttribution::KernelSender(const TLoopbackPacket& packet) const {
  // A capture time of 0 is unknown, so the kernel is not asked.
  if (!FKernel || packet.Time == 0) return {};
  return FKernel->Sender(packet.Endpoints(), packet.Time);
}

// A kernel report that was not inherited is final. An inherited one, or one with no report at all,
// needs a table read made after the packet arrived. Returning false lets Resolve batch that read
// and then call Attribute.
bool TLoopbackAttribution::TryAttribute(TLBSessionItem& item, const TLoopbackPacket& packet,
                                        TClock::time_point arrival) {
  const TEndpoints sender{packet.Source, packet.Destination, packet.SourcePort,
                          packet.DestinationPort, packet.Protocol};
  if (const TKernelOwner kernel = KernelSender(packet)) {
    if (!kernel.Inherited) {
      Assign(item, kernel.Owner, sender, fdCTOS);
      return true;
    }
    // Accepted from a listener: the process that holds the socket now, when the tables can
    // tell (read after the packet arrived), else the listener's.
    TSocketOwnerPtr held = HeldBy(sender);
    if (held && held->Pid != 0) {
      Remember(sender, held);
      Assign(item, held, sender, fdCTOS);
      return true;
    }
    // The tables predate the packet, so a connection accepted since then would be missed; Resolve
    // refreshes and retries through Attribute.
    if (FLastRead < arrival) return false;
    Assign(item, kernel.Owner, sender, fdCTOS);
    return true;
  }
  TSocketOwnerPtr owner = LookupSocket(sender);
  if (owner && owner->Pid != 0) {
    Remember(sender, owner);
    Assign(item, owner, sender, fdCTOS);
    return true;
  }
  if (FLastRead < arrival) return false;
  Attribute(item, packet);
  return true;
}

void TLoopbackAttribution::Attribute(TLBSessionItem& item, const TLoopbackPacket& packet) {
  const TEndpoints sender{packet.Source, packet.Destination, packet.SourcePort,
                          packet.DestinationPort, packet.Protocol};
  if (const TKernelOwner kernel = KernelSender(packet)) {
    // HeldBy is asked only for sockets accepted from a listener; a direct report already names the
    // sender.
    TSocketOwnerPtr held = kernel.Inherited ? HeldBy(sender) : nullptr;
    if (held && held->Pid != 0) {
      Remember(sender, held);
      return Assign(item, held, sender, fdCTOS);
    }
    // The last owner remembered for these endpoints outranks the listener's owner, but only for
    // inherited reports.
    if (auto it = FLastSeen.find(sender); kernel.Inherited && it != FLastSeen.end())
      return Assign(item, it->second, sender, fdCTOS);
    return Assign(item, kernel.Owner, sender, fdCTOS);
  }
  const TEndpoints receiver{packet.Destination, packet.Source, packet.DestinationPort,
                            packet.SourcePort, packet.Protocol};
  TSocketOwnerPtr sent = LookupOwner(sender);
  if (sent && sent->Pid != 0) {
    Remember(sender, sent);
    return Assign(item, sent, sender, fdCTOS);
  }
  // A sender seen earlier keeps its process after its socket has gone from the tables.
  if (auto it = FLastSeen.find(sender); it != FLastSeen.end())
    return Assign(item, it->second, sender, fdCTOS);
  // Without a sender, the receiving socket is tried with the endpoints swapped, and the packet is
  // marked fdSTOC.
  TSocketOwnerPtr received = LookupOwner(receiver);
  if (received && received->Pid != 0) {
    Remember(receiver, received);
    return Assign(item, received, receiver, fdSTOC);
  }
  if (auto it = FLastSeen.find(receiver); it != FLastSeen.end())
    return Assign(item, it->second, receiver, fdSTOC);
  // A socket without a process ("System"), or none at all ("0x00000000").
  Assign(item, sent ? sent : received, sent || !received ? sender : receiver,
         sent || !received ? fdCTOS : fdSTOC);
}

void TLoopbackAttribution::Prepare(const TLoopbackPacket& packet, TClock::time_point arrival) {
  // The kernel reports sockets made from now on; only older ones need the tables.
  if (FKernel) return;
  const TEndpoints sender{packet.Source, packet.Destination, packet.SourcePort,
                          packet.DestinationPort, packet.Protocol};
  TSocketOwnerPtr owner = LookupSocket(sender);
  if (!owner || owner->Pid == 0) RefreshFor(arrival);
}

void TLoopbackAttribution::RefreshFor(TClock::time_point arrival) {
  // One read made after the latest waiting arrival serves every earlier packet too.
  if (FLastRead >= arrival) return;
  // Traffic no socket explains (raw sockets, replayed frames) would otherwise read the tables
  // for every batch: at most one read per kMinForcedRead, the packets waiting meanwhile.
  const TClock::time_point earliest = FLastRead + kMinForcedRead;
  // This blocks the worker thread. If the last read was 3 ms ago, it sleeps about 7 ms while
  // frames keep queueing.
  if (TClock::now() < earliest) std::this_thread::sleep_until(earliest);
  FLastRead = TClock::now();
  FCache.Refresh();
}

// FOwnCache is declared before FCache, and FCache before FAttribution, so FAttribution receives a
// valid cache reference.
TLoopbackMonitor::TLoopbackMonitor(TLBSessionList& packets, TSocketOwnerCache* cache)
    : FPackets(packets),
      FOwnCache(cache ? nullptr : std::make_unique<TSocketOwnerCache>()),
      FCache(cache ? cache : FOwnCache.get()),
      FAttribution(*FCache) {}

size_t TLoopbackMonitor::TConnectionHash::operator()(const TConnection& c) const {
  // Same packing as THash but over the normalised low and high endpoints, so both directions of a
  // connection hash alike.
  uint64_t h = uint64_t(c.LowPort) << 16 | c.HighPort | uint64_t(uint32_t(c.Protocol)) << 32;
  return static_cast<size_t>(MixAddress(MixAddress(h, c.LowAddr), c.HighAddr));
}

TLoopbackMonitor::~TLoopbackMonitor() {
  Stop();
}

int TLoopbackMonitor::Start(const std::string& interfaceName) {
  FLastError.clear();
  // A second Start while capturing changes nothing and reports success.
  if (FAdapter.IsOpened()) return HNERR_OK;
  auto config = std::make_shared<THNAdapterConfig>();
  config->FName = interfaceName;
  config->FLoopback = true;
  FAdapter.SetConfig(config);
  // A frame waits at most 2 ms: a short-lived program is looked up while it still runs.
  FAdapter.SetReadTimeout(2);
  FAdapter.SetOnPacketRecv([this](THNPacket& packet, const uint8_t* data, uint32_t size) {
    OnFrame(packet, data, size);
  });
  {
    std::lock_guard<std::mutex> guard(FQueueLock);
    // Cleared before the worker starts, otherwise Run would return at once after an earlier Stop.
    FStopping = false;
  }
  // The kernel's reports first, so that every frame captured has its report.
  FKernelWhy.clear();
  FEvents.reset();
  // Every packet on lo has a local sender: the sending side's reports are enough.
  if (FUseKernel)
    FEvents = OpenSocketEvents(TSocketEventOptions{.Received = false}, FKernelWhy);
  else
    FKernelWhy = "switched off";
  FMethod = FEvents ? TOwnerMethod::Kernel : TOwnerMethod::SocketTable;
  FAttribution.SetKernelOwners(FEvents ? &FKernelOwners : nullptr);
  // The worker runs before the adapter opens, so OnFrame's queue is drained from the first frame.
  // If opening fails, the worker is stopped and joined.
  FWorker = std::thread([this] { Run(); });
  const int rc = FAdapter.OpenAdapter();
  if (rc != HNERR_OK) {
    FLastError = FAdapter.LastError();
    {
      std::lock_guard<std::mutex> guard(FQueueLock);
      FStopping = true;
    }
    FQueueSignal.notify_one();
    FWorker.join();
    FEvents.reset();
  }
  return rc;
}

void TLoopbackMonitor::Stop() {
  // A monitor that never started, or whose start failed, has no joinable worker, so this also
  // makes Stop and the destructor harmless.
  if (!FWorker.joinable()) return;
  // The adapter is closed first so that no frame is queued after the worker has drained the queue.
  FAdapter.CloseAdapter();
  {
    std::lock_guard<std::mutex> guard(FQueueLock);
    FStopping = true;
  }
  FQueueSignal.notify_one();
  FWorker.join();
  FEvents.reset();
}

// Runs on the capture thread and does only parsing and queueing.
void TLoopbackMonitor::OnFrame(THNPacket& packet, const uint8_t* data, uint32_t size) {
  TLoopbackPacket parsed;
  if (!LoopbackPacketOf(data, size, parsed)) return;
  // Empty packets are dropped unless they are a SYN or SYN-ACK, which is kept as a hint to warm
  // the cache.
  if (parsed.PayloadLength == 0 && !parsed.Opening) return;
  TPending pending;
  pending.Arrival = TLoopbackAttribution::TClock::now();
  pending.Hint = parsed.PayloadLength == 0;
  if (!pending.Hint) FSeen.fetch_add(1, std::memory_order_relaxed);
  pending.Item = TLBSessionItem::CreateFromBuffer(parsed.Payload, parsed.PayloadLength);
  pending.Item.FTimeStamp = packet.TimeStamp();
  parsed.Time = MonotonicOfUnixTime(packet.TimeStampSeconds(), packet.TimeStampNanoseconds());
  pending.Packet = parsed;
  // Payload points into the capture buffer, which is valid only during this call; the payload
  // bytes travel in Item.
  pending.Packet.Payload = nullptr;
  {
    std::lock_guard<std::mutex> guard(FQueueLock);
    FQueue.push_back(std::move(pending));
  }
  FQueueSignal.notify_one();
}

void TLoopbackMonitor::Run() {
  std::vector<TPending> batch;
  for (;;) {
    bool stopping;
    {
      std::unique_lock<std::mutex> lock(FQueueLock);
      FQueueSignal.wait(lock, [this] { return FStopping || !FQueue.empty(); });
      // The swap takes the whole queue at once, and FQueue receives the cleared batch vector,
      // reusing its storage.
      batch.swap(FQueue);
      stopping = FStopping;
    }
    if (!batch.empty()) Resolve(batch);
    batch.clear();
    // After stopping is seen, the loop returns only once the queue is empty, so frames queued
    // during the last Resolve are still handled.
    if (stopping) {
      std::lock_guard<std::mutex> guard(FQueueLock);
      if (FQueue.empty()) return;
    }
  }
}

void TLoopbackMonitor::TakeKernelReports() {
  if (!FEvents) return;
  FEventBuffer.clear();
  FEvents->Poll(FEventBuffer);
  FKernelOwners.Add(FEventBuffer);
  const uint64_t now = MonotonicNowNs();
  // Expired kernel owners are pruned at most once per second of monotonic time.
  if (now - FLastExpire > 1'000'000'000ull) {
    FKernelOwners.Expire(now);
    FLastExpire = now;
  }
}

void TLoopbackMonitor::NoteConnection(const TLoopbackPacket& packet, TLBSessionItem& item) {
  TConnection c{packet.Protocol, packet.Source, packet.Destination, packet.SourcePort,
                packet.DestinationPort};
  // Orders the endpoints so that both directions of a connection give the same key.
  if (c.HighAddr < c.LowAddr || (c.HighAddr == c.LowAddr && c.HighPort < c.LowPort)) {
    std::swap(c.LowAddr, c.HighAddr);
    std::swap(c.LowPort, c.HighPort);
  }
  auto it = FOpeners.find(c);
  // A SYN opens a connection anew; a UDP exchange is opened by its first datagram.
  const bool opens = packet.Protocol == 6 ? packet.FromOpener : it == FOpeners.end();
  if (opens) {
    if (it == FOpeners.end()) {
      if (FOpeners.size() >= kMaxLastSeen) FOpeners.clear();
      it = FOpeners.emplace(c, TOpener{}).first;
    }
    it->second = {packet.Source, packet.SourcePort, ++FConnections};
  }
  // A TCP connection whose SYN was not seen is unknown here and leaves the item's side and
  // connection as they were.
  if (it == FOpeners.end()) return;
  item.FSenderSide = it->second.Addr == packet.Source && it->second.Port == packet.SourcePort
                         ? TLBSide::Client
                         : TLBSide::Server;
  item.FConnection = it->second.Connection;
}

void TLoopbackMonitor::Resolve(std::vector<TPending>& batch) {
  // Every frame of the batch was sent before this, so its kernel report is in by now.
  TakeKernelReports();
  // First pass from memory; one table read for every packet whose sender is not known yet.
  std::vector<bool> done(batch.size());
  TLoopbackAttribution::TClock::time_point latest{};
  for (size_t i = 0; i < batch.size(); ++i) {
    NoteConnection(batch[i].Packet, batch[i].Item);
    // A hint still registers its connection above but is never attributed or appended.
    if (batch[i].Hint) {
      FAttribution.Prepare(batch[i].Packet, batch[i].Arrival);
      done[i] = true;
      continue;
    }
    done[i] = FAttribution.TryAttribute(batch[i].Item, batch[i].Packet, batch[i].Arrival);
    // latest is the newest arrival still unattributed, so one RefreshFor covers the whole batch.
    if (!done[i] && batch[i].Arrival > latest) latest = batch[i].Arrival;
  }
  if (latest != TLoopbackAttribution::TClock::time_point{}) FAttribution.RefreshFor(latest);
  const uint32_t filtered = FFilteredPID.load();
  for (size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].Hint) continue;
    TLBSessionItem& item = batch[i].Item;
    if (!done[i]) FAttribution.Attribute(item, batch[i].Packet);
    // The filter applies after attribution, so filtered packets still update FLastSeen and the
    // connection openers.
    if (filtered != 0 && item.FProcessID != filtered) continue;
    if (!FKeep) {
      // Without keeping, numbering runs on FNumbered, independent of the list's count.
      item.FRecNo = ++FNumbered;
      if (FOnPacket) FOnPacket(item);
      continue;
    }
    {
      TListLock<TLBSessionList> lock(FPackets);
      item.FRecNo = static_cast<uint32_t>(FPackets.Count() + 1);
      FPackets.Items().push_back(std::move(item));
    }
    if (FOnPacket) {
      TListLock<TLBSessionList> lock(FPackets);
      // The item was moved into the list, so the handler reads it from there, under the list's
      // lock.
      FOnPacket(FPackets[FPackets.Count() - 1]);
    }
  }
}

}  // namespace tw
