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
constexpr std::chrono::milliseconds kMinForcedRead{10};

TSocketProtocol SocketProtocolOf(int32_t protocol) {
  return protocol == 17 ? TSocketProtocol::Udp : TSocketProtocol::Tcp;
}

}  // namespace

bool LoopbackPacketOf(const uint8_t* frame, size_t length, TLoopbackPacket& packet) {
  if (length > UINT32_MAX) return false;
  const TFrameLayout layout = LocateFrame(frame, static_cast<uint32_t>(length));
  if (layout.End != TLocateEnd::Transport || layout.IpVersion != 4) return false;
  if (layout.MoreFragments || layout.FragmentOffset != 0) return false;
  // What the packet holds and the capture kept, whichever is less.
  const size_t end = std::min<size_t>(layout.IpEnd, length);
  if (layout.TransportOffset > end) return false;
  const uint8_t* ip = frame + layout.IpOffset;
  const uint8_t* transport = frame + layout.TransportOffset;
  size_t transportLength = end - layout.TransportOffset;
  packet.Protocol = layout.Protocol;
  std::memcpy(&packet.Source, ip + 12, 4);
  std::memcpy(&packet.Destination, ip + 16, 4);
  size_t payloadOffset;
  if (packet.Protocol == 6) {
    if (transportLength < 20) return false;
    payloadOffset = size_t(transport[12] >> 4) * 4;
    if (payloadOffset < 20 || payloadOffset > transportLength) return false;
    packet.Opening = (transport[13] & 0x02) != 0;
  } else if (packet.Protocol == 17) {
    packet.Opening = false;
    if (transportLength < 8) return false;
    const size_t udpLength = LoadBE16(transport + 4);
    if (udpLength < 8) return false;
    transportLength = std::min(transportLength, udpLength);
    payloadOffset = 8;
  } else {
    return false;
  }
  packet.SourcePort = LoadBE16(transport);
  packet.DestinationPort = LoadBE16(transport + 2);
  packet.Payload = transport + payloadOffset;
  packet.PayloadLength = transportLength - payloadOffset;
  return true;
}

std::string LoopbackProcessName(const TSocketOwner& owner) {
  if (owner.Pid == 0) return owner.Name.empty() ? "System" : owner.Name;
  if (!owner.Path.empty()) return owner.Path;
  if (!owner.Name.empty()) return owner.Name;
  return UnknownProcessName(owner.Pid);
}

size_t TLoopbackAttribution::THash::operator()(const TEndpoints& e) const {
  uint64_t h = (uint64_t(e.Local) << 32 | e.Remote) * 0x9E3779B97F4A7C15ull;
  h ^= (uint64_t(e.LocalPort) << 16 | e.RemotePort | uint64_t(uint32_t(e.Protocol)) << 32) *
       0xC2B2AE3D27D4EB4Full;
  return static_cast<size_t>(h ^ (h >> 29));
}

TSocketOwnerPtr TLoopbackAttribution::LookupSocket(const TEndpoints& e) {
  return FCache.Lookup(SocketProtocolOf(e.Protocol), TIPAddr::FromV4Stored(e.Local), e.LocalPort,
                       TIPAddr::FromV4Stored(e.Remote), e.RemotePort);
}

TSocketOwnerPtr TLoopbackAttribution::LookupOwner(const TEndpoints& e) {
  TSocketOwnerPtr owner = LookupSocket(e);
  if (owner && owner->Pid == 0) {
    // A connection whose process the scan missed (closed meanwhile, or not yet accepted): the
    // listener it came in on names the server.
    TEndpoints bound = e;
    bound.Remote = 0;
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
    if (it->second != owner) it->second = owner;
    return;
  }
  if (FLastSeen.size() >= kMaxLastSeen) FLastSeen.clear();
  FLastSeen.emplace(e, owner);
}

bool TLoopbackAttribution::TryAttribute(TLBSessionItem& item, const TLoopbackPacket& packet,
                                        TClock::time_point arrival) {
  const TEndpoints sender{packet.Source, packet.Destination, packet.SourcePort,
                          packet.DestinationPort, packet.Protocol};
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
  const TEndpoints receiver{packet.Destination, packet.Source, packet.DestinationPort,
                            packet.SourcePort, packet.Protocol};
  TSocketOwnerPtr sent = LookupOwner(sender);
  if (sent && sent->Pid != 0) {
    Remember(sender, sent);
    return Assign(item, sent, sender, fdCTOS);
  }
  if (auto it = FLastSeen.find(sender); it != FLastSeen.end())
    return Assign(item, it->second, sender, fdCTOS);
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
  const TEndpoints sender{packet.Source, packet.Destination, packet.SourcePort,
                          packet.DestinationPort, packet.Protocol};
  TSocketOwnerPtr owner = LookupSocket(sender);
  if (!owner || owner->Pid == 0) RefreshFor(arrival);
}

void TLoopbackAttribution::RefreshFor(TClock::time_point arrival) {
  if (FLastRead >= arrival) return;
  // Traffic no socket explains (raw sockets, replayed frames) would otherwise read the tables
  // for every batch: at most one read per kMinForcedRead, the packets waiting meanwhile.
  const TClock::time_point earliest = FLastRead + kMinForcedRead;
  if (TClock::now() < earliest) std::this_thread::sleep_until(earliest);
  FLastRead = TClock::now();
  FCache.Refresh();
}

TLoopbackMonitor::TLoopbackMonitor(TLBSessionList& packets, TSocketOwnerCache* cache)
    : FPackets(packets),
      FOwnCache(cache ? nullptr : std::make_unique<TSocketOwnerCache>()),
      FCache(cache ? cache : FOwnCache.get()),
      FAttribution(*FCache) {}

TLoopbackMonitor::~TLoopbackMonitor() {
  Stop();
}

int TLoopbackMonitor::Start(const std::string& interfaceName) {
  FLastError.clear();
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
    FStopping = false;
  }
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
  }
  return rc;
}

void TLoopbackMonitor::Stop() {
  if (!FWorker.joinable()) return;
  FAdapter.CloseAdapter();
  {
    std::lock_guard<std::mutex> guard(FQueueLock);
    FStopping = true;
  }
  FQueueSignal.notify_one();
  FWorker.join();
}

void TLoopbackMonitor::OnFrame(THNPacket& packet, const uint8_t* data, uint32_t size) {
  TLoopbackPacket parsed;
  if (!LoopbackPacketOf(data, size, parsed)) return;
  if (parsed.PayloadLength == 0 && !parsed.Opening) return;
  TPending pending;
  pending.Arrival = TLoopbackAttribution::TClock::now();
  pending.Hint = parsed.PayloadLength == 0;
  if (!pending.Hint) FSeen.fetch_add(1, std::memory_order_relaxed);
  pending.Item = TLBSessionItem::CreateFromBuffer(parsed.Payload, parsed.PayloadLength);
  pending.Item.FTimeStamp = packet.TimeStamp();
  pending.Packet = parsed;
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
      batch.swap(FQueue);
      stopping = FStopping;
    }
    if (!batch.empty()) Resolve(batch);
    batch.clear();
    if (stopping) {
      std::lock_guard<std::mutex> guard(FQueueLock);
      if (FQueue.empty()) return;
    }
  }
}

void TLoopbackMonitor::Resolve(std::vector<TPending>& batch) {
  // First pass from memory; one table read for every packet whose sender is not known yet.
  std::vector<bool> done(batch.size());
  TLoopbackAttribution::TClock::time_point latest{};
  for (size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].Hint) {
      FAttribution.Prepare(batch[i].Packet, batch[i].Arrival);
      done[i] = true;
      continue;
    }
    done[i] = FAttribution.TryAttribute(batch[i].Item, batch[i].Packet, batch[i].Arrival);
    if (!done[i] && batch[i].Arrival > latest) latest = batch[i].Arrival;
  }
  if (latest != TLoopbackAttribution::TClock::time_point{}) FAttribution.RefreshFor(latest);
  const uint32_t filtered = FFilteredPID.load();
  for (size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].Hint) continue;
    TLBSessionItem& item = batch[i].Item;
    if (!done[i]) FAttribution.Attribute(item, batch[i].Packet);
    if (filtered != 0 && item.FProcessID != filtered) continue;
    {
      TListLock<TLBSessionList> lock(FPackets);
      item.FRecNo = static_cast<uint32_t>(FPackets.Count());
      FPackets.Items().push_back(std::move(item));
    }
    if (FOnPacket) {
      TListLock<TLBSessionList> lock(FPackets);
      FOnPacket(FPackets[FPackets.Count() - 1]);
    }
  }
}

}  // namespace tw
