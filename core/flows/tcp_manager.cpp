#include "core/flows/tcp_manager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/shared/keyed_hash.h"

namespace tw {

namespace {

// Both endpoints of a session in a fixed order, so that both directions find the same entry.
struct TSessionKey {
  uint8_t AddrA[16];
  uint8_t AddrB[16];
  uint16_t PortA;
  uint16_t PortB;
  uint32_t Ver;

  bool operator==(const TSessionKey& o) const {
    return std::memcmp(this, &o, sizeof(TSessionKey)) == 0;
  }
};

// Keyed with the process's secrets: the addresses and ports come from the wire, and a fixed hash
// let a capture pick sessions that all share one slot.
size_t HashOf(const TSessionKey& k, const THashKeys& keys) {
  uint64_t words[5];
  std::memcpy(words, &k, sizeof words);
  return static_cast<size_t>(KeyedHash(words, keys));
}
static_assert(sizeof(TSessionKey) == 40, "the key is hashed as five words");

}  // namespace

// Four values -> the newest session on them: an open-addressing table of keys and sessions side
// by side (linear probing, at most half full, never an entry removed but all at once), so that a
// lookup reads one slot, not a bucket and then a node elsewhere in memory.
class TTcpSessionManager::TIndex {
 public:
  TTcpSession* Find(const TSessionKey& key) const {
    if (FSlots.empty()) return nullptr;
    for (size_t i = HashOf(key, FKeys) & FMask;; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (!slot.Session) return nullptr;
      if (slot.Key == key) return slot.Session;
    }
  }
  // Enters the session under the key, in place of the one there.
  void Put(const TSessionKey& key, TTcpSession* session) {
    if ((FCount + 1) * 2 > FSlots.size()) Grow();
    TSlot& slot = SlotOf(key);
    if (!slot.Session) ++FCount;
    slot.Key = key;
    slot.Session = session;
  }
  void Clear() {
    std::vector<TSlot>().swap(FSlots);
    FMask = 0;
    FCount = 0;
  }

 private:
  struct TSlot {
    TSessionKey Key;
    TTcpSession* Session = nullptr;
  };
  const THashKeys FKeys = ProcessHashKeys();  // a copy: no shared state read per lookup
  std::vector<TSlot> FSlots;
  size_t FMask = 0;
  size_t FCount = 0;

  TSlot& SlotOf(const TSessionKey& key) {
    for (size_t i = HashOf(key, FKeys) & FMask;; i = (i + 1) & FMask) {
      TSlot& slot = FSlots[i];
      if (!slot.Session || slot.Key == key) return slot;
    }
  }
  void Grow() {
    std::vector<TSlot> old(FSlots.empty() ? 1024 : FSlots.size() * 2);
    old.swap(FSlots);
    FMask = FSlots.size() - 1;
    for (const TSlot& slot : old)
      if (slot.Session) SlotOf(slot.Key) = slot;
  }
};

TTcpSessionManager::TTcpSessionManager() : FIndex(std::make_unique<TIndex>()) {}
TTcpSessionManager::~TTcpSessionManager() = default;

void TTcpSessionManager::ResetSessions() {
  FIndex->Clear();
  FSessions.clear();
}

namespace {

TSessionKey MakeKey(const TTcpSegment& seg) {
  TSessionKey key;
  std::memset(&key, 0, sizeof key);
  size_t n = seg.Src.Ver == atIPv4 ? 4 : 16;
  int order = std::memcmp(seg.Src.V6Addr, seg.Dst.V6Addr, n);
  bool srcFirst = order < 0 || (order == 0 && seg.SrcPort <= seg.DstPort);
  const TIPAddr& a = srcFirst ? seg.Src : seg.Dst;
  const TIPAddr& b = srcFirst ? seg.Dst : seg.Src;
  std::memcpy(key.AddrA, a.V6Addr, n);
  std::memcpy(key.AddrB, b.V6Addr, n);
  key.PortA = srcFirst ? seg.SrcPort : seg.DstPort;
  key.PortB = srcFirst ? seg.DstPort : seg.SrcPort;
  key.Ver = seg.Src.Ver;
  return key;
}

// The session's direction of a segment: 0 when the client sent it.
int DirectionOf(const TTcpSession& s, const TTcpSegment& seg) {
  return (seg.SrcPort == s.ClientPort() && seg.Src == s.ClientIP()) ? 0 : 1;
}

}  // namespace

TTcpSession* TTcpSessionManager::NewSession(const TTcpSegment& seg, bool senderIsClient) {
  auto session = std::make_unique<TTcpSession>();
  TTcpSession* s = session.get();
  s->FId = static_cast<uint32_t>(FSessions.size() + 1);
  s->FClientIP = senderIsClient ? seg.Src : seg.Dst;
  s->FServerIP = senderIsClient ? seg.Dst : seg.Src;
  s->FClientPort = senderIsClient ? seg.SrcPort : seg.DstPort;
  s->FServerPort = senderIsClient ? seg.DstPort : seg.SrcPort;
  FSessions.push_back(std::move(session));
  FIndex->Put(MakeKey(seg), s);
  bool need = true;
  if (FCallbacks.OnCreate) FCallbacks.OnCreate(*s, need);
  s->FNeed = need;
  return s;
}

void TTcpSessionManager::ProcessPacket(std::span<const uint8_t> frame, uint64_t packetTag,
                                       TMediumType medium) {
  TTcpSegment seg;
  switch (ParseTcpFrame(frame, medium, FCheckIpSum, FCheckTcpSum, seg)) {
    case TTcpParseResult::Ok:
      break;
    case TTcpParseResult::NotTcp:
      return Return(packetTag, TTcpReturnReason::NotTcp);
    case TTcpParseResult::Malformed:
      return Return(packetTag, TTcpReturnReason::Malformed);
    case TTcpParseResult::Fragment:
      return Return(packetTag, TTcpReturnReason::Fragment);
    case TTcpParseResult::BadIpChecksum:
      return Return(packetTag, TTcpReturnReason::BadIpChecksum);
    case TTcpParseResult::BadTcpChecksum:
      return Return(packetTag, TTcpReturnReason::BadTcpChecksum);
  }

  const bool syn = seg.Flags & kTcpSyn;
  const bool ack = seg.Flags & kTcpAck;
  TTcpSession* s = FIndex->Find(MakeKey(seg));
  if (!s) {
    bool senderIsClient = syn ? !ack : seg.SrcPort == seg.DstPort || seg.SrcPort > seg.DstPort;
    s = NewSession(seg, senderIsClient);
  } else if (syn) {
    int dir = DirectionOf(*s, seg);
    const TTcpSession::TDirection& d = s->FDir[dir];
    const TTcpSession::TDirection& o = s->FDir[1 - dir];
    bool same;
    if (d.SynSeen) {
      same = seg.Seq == d.Isn;  // a retransmitted SYN
    } else if (d.Known) {
      same = seg.Seq + 1 == d.Base;  // the SYN arrives after data of its own stream
    } else {
      // Nothing of this direction yet: a SYN+ACK answers the session's SYN; a SYN belongs to
      // the session when the peer, seen first, already acknowledged it.
      same = ack || (o.AckSeen && o.LastAck == seg.Seq + 1);
    }
    if (ack && d.SynSeen && seg.Seq != d.Isn) same = o.SynSeen && o.Isn + 1 == seg.Ack;
    if (!same) {
      FlushSession(*s);
      if (FCallbacks.OnRetire) FCallbacks.OnRetire(*s);
      s = NewSession(seg, !ack);
    }
  }
  Segment(*s, DirectionOf(*s, seg), seg);
  Return(packetTag, TTcpReturnReason::Processed);
}

void TTcpSessionManager::Segment(TTcpSession& s, int dir, const TTcpSegment& seg) {
  TTcpSession::TDirection& d = s.FDir[dir];
  TTcpSession::TDirection& o = s.FDir[1 - dir];
  const bool syn = seg.Flags & kTcpSyn;
  const bool ack = seg.Flags & kTcpAck;
  d.Started = true;
  if (ack) {
    d.AckSeen = true;
    d.LastAck = seg.Ack;
    // The peer acknowledged bytes of the other direction beyond a hole we hold data behind:
    // the hole was received but not captured and will not be sent again.
    if (o.Known && !o.Held.empty()) {
      int32_t rel = static_cast<int32_t>(seg.Ack - o.Next);
      if (rel > 0 && o.NextOffset + uint64_t(rel) >= o.Held.begin()->first) SkipToHeld(s, 1 - dir);
    }
  }
  if (syn) {
    s.FHandshake = true;
    if (!d.SynSeen) {
      d.SynSeen = true;
      d.Isn = seg.Seq;
    }
    if (!d.Known) {
      d.Known = true;
      d.Base = d.Next = seg.Seq + 1;
    }
    if (ack && !o.Known) {
      o.Known = true;
      o.Base = o.Next = seg.Ack;
    }
  }
  const uint32_t dataSeq = seg.Seq + (syn ? 1 : 0);
  if (seg.DeclaredLen > 0 && !(seg.Flags & kTcpRst)) {
    if (!d.Known) {
      d.Known = true;
      d.Base = d.Next = dataSeq;
    }
    if (s.FNeed) Accept(s, dir, dataSeq, seg.Payload, seg.PayloadLen, seg.DeclaredLen);
  }
  if (seg.Flags & kTcpFin) d.FinSeen = true;
  if (!s.FClosed && ((seg.Flags & kTcpRst) || (d.FinSeen && o.FinSeen))) {
    s.FClosed = true;
    if (FCallbacks.OnClose) FCallbacks.OnClose(s);
  }
}

void TTcpSessionManager::Accept(TTcpSession& s, int dir, uint32_t seq, const uint8_t* payload,
                                uint32_t present, uint32_t declared) {
  TTcpSession::TDirection& d = s.FDir[dir];
  int32_t rel = static_cast<int32_t>(seq - d.Next);
  if (rel > 0) {
    // Ahead of what we have: wait for the hole to fill.
    Hold(s, dir, d.NextOffset + uint64_t(rel), payload, present);
    if (d.HeldBytes > FHoldLimit) SkipToHeld(s, dir);
    return;
  }
  uint64_t skip = uint64_t(-int64_t(rel));
  if (skip >= declared) return;  // all of it delivered before
  if (skip < present) Deliver(s, dir, payload + skip, present - skip);
  if (present < declared) {
    // The frame was cut short: the rest of the segment is missing from the capture.
    uint64_t missing = declared - std::max<uint64_t>(skip, present);
    d.PendingGap += missing;
    d.Missing += missing;
  }
  uint32_t advance = static_cast<uint32_t>(declared - skip);
  d.Next += advance;
  d.NextOffset += advance;
  Drain(s, dir);
}

void TTcpSessionManager::Deliver(TTcpSession& s, int dir, const uint8_t* data, size_t size) {
  if (size == 0) return;
  TTcpSession::TDirection& d = s.FDir[dir];
  uint64_t gap = d.PendingGap;
  d.PendingGap = 0;
  auto& callback = dir == 0 ? FCallbacks.OnClient : FCallbacks.OnServer;
  if (callback) callback(s, {data, size}, gap);
}

void TTcpSessionManager::Hold(TTcpSession& s, int dir, uint64_t offset, const uint8_t* data,
                              size_t size) {
  if (size == 0) return;
  TTcpSession::TDirection& d = s.FDir[dir];
  auto [it, inserted] = d.Held.try_emplace(offset);
  if (!inserted && it->second.size() >= size) return;  // keep the longer copy
  d.HeldBytes -= it->second.size();
  it->second.assign(data, data + size);
  d.HeldBytes += size;
}

void TTcpSessionManager::Drain(TTcpSession& s, int dir) {
  TTcpSession::TDirection& d = s.FDir[dir];
  while (!d.Held.empty() && d.Held.begin()->first <= d.NextOffset) {
    auto node = d.Held.extract(d.Held.begin());
    const std::vector<uint8_t>& bytes = node.mapped();
    d.HeldBytes -= bytes.size();
    uint64_t end = node.key() + bytes.size();
    if (end <= d.NextOffset) continue;  // overlapped completely by what came before
    size_t skip = static_cast<size_t>(d.NextOffset - node.key());
    size_t size = bytes.size() - skip;
    Deliver(s, dir, bytes.data() + skip, size);
    d.Next += static_cast<uint32_t>(size);
    d.NextOffset += size;
  }
}

void TTcpSessionManager::SkipToHeld(TTcpSession& s, int dir) {
  TTcpSession::TDirection& d = s.FDir[dir];
  if (d.Held.empty()) return;
  uint64_t gap = d.Held.begin()->first - d.NextOffset;
  d.PendingGap += gap;
  d.Missing += gap;
  d.Next += static_cast<uint32_t>(gap);
  d.NextOffset += gap;
  Drain(s, dir);
}

void TTcpSessionManager::FlushSession(TTcpSession& s) {
  for (int dir = 0; dir < 2; ++dir)
    while (!s.FDir[dir].Held.empty()) SkipToHeld(s, dir);
}

void TTcpSessionManager::Flush() {
  for (auto& s : FSessions) FlushSession(*s);
}

}  // namespace tw
