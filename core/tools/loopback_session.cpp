/*
 * Turns captured loopback packets into what the monitor's lists show: per-column cell texts and
 * comparisons, sorting by a signed column tag, and the regrouping of packets into client/server
 * flows. ReconstructLBFlows first puts the packets back into number order. It then walks them
 * once, with a hash map from an order-independent endpoint key to the flow's index in the flow
 * list, so both directions of an exchange land in one flow. Sorting, rebuilding and the process
 * filter each hold the list lock for their whole run.
 */
#include "core/tools/loopback_session.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/decoders/packet_list_text.h"
#include "core/shared/ip_util.h"

namespace tw {

// Adds up the payload sizes of every chunk in both directions; a flow without chunks gives 0.
uint64_t TLBFlowItem::GetTotalLen() const {
  uint64_t total = 0;
  for (const TLBFlowDataItem& chunk : FData) total += chunk.FBytes.size();
  return total;
}

// Each view points at a chunk's own bytes, with its size narrowed to 32 bits and its direction.
// Appending to FData may move the chunks, so the result must not outlive a change to FData.
std::vector<TDecoderData> TLBFlowItem::Chunks() const {
  std::vector<TDecoderData> chunks;
  chunks.reserve(FData.size());
  for (const TLBFlowDataItem& chunk : FData)
    chunks.emplace_back(chunk.FBytes.data(), static_cast<uint32_t>(chunk.FBytes.size()),
                        chunk.FDirection);
  return chunks;
}

// Pads to eight upper-case digits: pid 255 gives "0x000000FF".
std::string UnknownProcessName(uint32_t pid) {
  return Format("0x%.8X", pid);
}

std::string ProcessFileName(const std::string& processName) {
  // Either separator counts: "/usr/bin/curl" gives "curl" and "C:\x\a.exe" gives "a.exe". A name
  // without one, such as "System", comes back whole, and a name ending in a separator gives an
  // empty string.
  const size_t slash = processName.find_last_of("/\\");
  return slash == std::string::npos ? processName : processName.substr(slash + 1);
}

const char* LBProtocolText(int32_t protocol) {
  return protocol == 6 ? "TCP" : protocol == 17 ? "UDP" : "***";
}

const char* LBDirectionText(TFlowDirection direction) {
  return direction == fdCTOS ? "=>" : direction == fdSTOC ? "<=" : "***";
}

std::string LBAddressText(const TIPAddr& address, uint16_t port) {
  const std::string text = address.Text();
  return Format(address.Ver == atIPv6 ? "[%s]: %u" : "%s : %u", text.c_str(), port);
}

// Any column outside the enum gives an empty cell.
std::string LBPacketCellText(const TLBSessionItem& item, int column, int timestampFormat) {
  switch (column) {
    case lpcNo:
      return std::to_string(item.FRecNo);
    case lpcProcess:
      return ProcessFileName(item.FProcessName);
    case lpcTime:
      return FormatTimeStamp(item.FTimeStamp, timestampFormat);
    case lpcProtocol:
      return LBProtocolText(item.FProtocol);
    case lpcLocal:
      return LBAddressText(item.FLocalAddr, item.FLocalPort);
    case lpcDirection:
      return LBDirectionText(item.FDirection);
    case lpcRemote:
      return LBAddressText(item.FRemoteAddr, item.FRemotePort);
    case lpcLength:
      return std::to_string(item.FBytes.size());
    default:
      return {};
  }
}

std::string LBFlowCellText(const TLBFlowItem& flow, int column) {
  switch (column) {
    case lfcNo:
      return std::to_string(flow.FRecNo);
    case lfcProcess:
      return ProcessFileName(flow.FProcessName);
    case lfcProtocol:
      // Same texts as LBProtocolText, here for the flow's narrowed uint8_t protocol.
      return flow.FProtocol == 6 ? "TCP" : flow.FProtocol == 17 ? "UDP" : "***";
    case lfcLocal:
      // The client endpoint fills the Local column and the server endpoint fills the Remote
      // column.
      return LBAddressText(flow.FSrcAddr, flow.FSrcPort);
    case lfcRemote:
      return LBAddressText(flow.FDstAddr, flow.FDstPort);
    case lfcLength:
      return std::to_string(flow.GetTotalLen());
    default:
      return {};
  }
}

namespace {

template <class T>
int Compare(const T& a, const T& b) {
  // Builds the three-way result from operator< alone; keys that are neither less nor greater give
  // 0.
  return a < b ? -1 : b < a ? 1 : 0;
}

// By value: IPv4 before IPv6, the first octet weighing most.
int CompareAddresses(const TIPAddr& a, const TIPAddr& b) {
  return CompareIPAddr(a, b);
}

}  // namespace

int CompareLBPackets(const TLBSessionItem& a, const TLBSessionItem& b, int column) {
  switch (column) {
    case lpcNo:
      return Compare(a.FRecNo, b.FRecNo);
    case lpcProcess: {
      // std::string::compare is byte-wise and case-sensitive; its result is clamped to -1, 0 or 1.
      const int c = a.FProcessName.compare(b.FProcessName);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case lpcTime:
      return Compare(a.FTimeStamp, b.FTimeStamp);
    case lpcProtocol:
      return Compare(a.FProtocol, b.FProtocol);
    case lpcLocal:
      return CompareAddresses(a.FLocalAddr, b.FLocalAddr);
    case lpcDirection:
      return Compare(int(a.FDirection), int(b.FDirection));
    case lpcRemote:
      return CompareAddresses(a.FRemoteAddr, b.FRemoteAddr);
    case lpcLength:
      return Compare(a.FBytes.size(), b.FBytes.size());
    default:
      return 0;
  }
}

void SortLBPackets(TLBSessionList& list, int tag) {
  if (tag == 0) return;
  // Tag 3 means column 2 (lpcTime) ascending, and tag -1 means column 0 (lpcNo) descending. Tag 0
  // returns above, leaving the list as it is.
  const int column = (tag < 0 ? -tag : tag) - 1;
  const bool descending = tag < 0;
  TListLock<TLBSessionList> lock(list);
  // Stable, so equal keys keep their order (their numbers) in both directions.
  std::stable_sort(list.begin(), list.end(), [&](const TLBSessionItem& a, const TLBSessionItem& b) {
    const int c = CompareLBPackets(a, b, column);
    // Descending tests c > 0 instead of negating, so equal keys give false both ways, as a strict
    // weak order requires.
    return descending ? c > 0 : c < 0;
  });
}

namespace {

// Ports from here on are handed out for outgoing connections (Linux starts at 32768, the IANA
// range at 49152).
constexpr uint16_t kFirstEphemeralPort = 32768;

// One end of a flow.
struct TLBEndpoint {
  TIPAddr Addr;
  uint16_t Port = 0;
  bool operator==(const TLBEndpoint&) const = default;
};

// A flow's key: the protocol and its two endpoints, the lesser first, so both directions meet.
struct TLBFlowKey {
  // Separates later reuses of the same endpoints; packets whose value is 0 all share one flow per
  // endpoint pair.
  int32_t Protocol = 0;
  uint32_t Connection = 0;
  TLBEndpoint Low, High;
  bool operator==(const TLBFlowKey&) const = default;
};

struct TLBFlowKeyHash {
  size_t operator()(const TLBFlowKey& k) const {
    // Packs the protocol, both ports and the connection into one 64-bit value. It then folds in
    // each endpoint's 16 V6Addr bytes as two 8-byte words together with its Ver, multiplying and
    // shifting after each word to spread the bits; memcpy reads the words without alignment
    // concerns.
    uint64_t h = (uint64_t(uint32_t(k.Protocol)) << 32 | uint64_t(k.Low.Port) << 16 | k.High.Port) ^
                 uint64_t(k.Connection) << 40;
    for (const TLBEndpoint* e : {&k.Low, &k.High})
      for (size_t i = 0; i < 16; i += 8) {
        uint64_t word;
        std::memcpy(&word, e->Addr.V6Addr + i, 8);
        h = (h ^ word ^ uint64_t(e->Addr.Ver)) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
      }
    return static_cast<size_t>(h);
  }
};

// Orders by address, then port; it only decides which endpoint becomes Low.
bool EndpointLess(const TLBEndpoint& a, const TLBEndpoint& b) {
  const int c = CompareAddresses(a.Addr, b.Addr);
  return c != 0 ? c < 0 : a.Port < b.Port;
}

// Who opened the flow that `packet` starts: its sender, unless the capture saw otherwise or only
// the receiver's port looks like a client's.
bool SenderIsClient(const TLBSessionItem& packet, const TLBEndpoint& receiver) {
  // A side recorded at capture overrides the port heuristic below.
  if (packet.FSenderSide != TLBSide::Unknown) return packet.FSenderSide == TLBSide::Client;
  // Sender port 8080 to receiver port 50000: 8080 < 32768 and 50000 ≥ 32768, so the receiver is
  // the client (a server speaking first). From 50000 to 8080, or from 80 to 443 where neither port
  // is ephemeral, the sender stays the client.
  return !(packet.SenderPort() < kFirstEphemeralPort && receiver.Port >= kFirstEphemeralPort);
}

}  // namespace

void ReconstructLBFlows(TLBSessionList& packets, TLBFlowList& flows) {
  // Packets are locked before flows; both locks are held until the rebuild ends.
  TListLock<TLBSessionList> packetLock(packets);
  TListLock<TLBFlowList> flowLock(flows);
  // The flows are rebuilt from scratch on every call; an empty packet list leaves them empty.
  flows.Items().clear();
  if (packets.Empty()) return;
  // Number order makes each flow's first packet the earliest captured one, whatever column the
  // list was sorted by before. That first packet decides the client and the initial process.
  std::stable_sort(
      packets.begin(), packets.end(),
      [](const TLBSessionItem& a, const TLBSessionItem& b) { return a.FRecNo < b.FRecNo; });
  std::unordered_map<TLBFlowKey, size_t, TLBFlowKeyHash> index;
  for (const TLBSessionItem& packet : packets) {
    const TLBEndpoint sender{packet.SenderAddr(), packet.SenderPort()};
    const TLBEndpoint receiver = packet.FDirection == fdSTOC
                                     ? TLBEndpoint{packet.FLocalAddr, packet.FLocalPort}
                                     : TLBEndpoint{packet.FRemoteAddr, packet.FRemotePort};
    TLBFlowKey key{packet.FProtocol, packet.FConnection, sender, receiver};
    if (EndpointLess(receiver, sender)) std::swap(key.Low, key.High);
    // flows.Count() is the index the new flow takes when pushed below. For a known key,
    // try_emplace leaves the map unchanged and returns the stored index.
    auto [it, added] = index.try_emplace(key, flows.Count());
    if (added) {
      const bool senderIsClient = SenderIsClient(packet, receiver);
      const TLBEndpoint& client = senderIsClient ? sender : receiver;
      const TLBEndpoint& server = senderIsClient ? receiver : sender;
      TLBFlowItem flow;
      flow.FRecNo = static_cast<uint32_t>(flows.Count() + 1);
      flow.FProcessName = packet.FProcessName;
      flow.FProcessID = packet.FProcessID;
      // True when the first packet came from the client, whose process is then final. Otherwise
      // the flow carries the server's process until the client sends.
      flow.FClientSeen = senderIsClient;
      flow.FProtocol = static_cast<uint8_t>(packet.FProtocol);
      flow.FSrcAddr = client.Addr;
      flow.FSrcPort = client.Port;
      flow.FDstAddr = server.Addr;
      flow.FDstPort = server.Port;
      flows.Items().push_back(std::move(flow));
    }
    TLBFlowItem& flow = flows[it->second];
    // The key matched, so a sender that is not the stored client endpoint is the server.
    const bool fromClient = sender == TLBEndpoint{flow.FSrcAddr, flow.FSrcPort};
    // The first client packet replaces a process taken from the server side; later client packets
    // leave it alone.
    if (fromClient && !flow.FClientSeen) {
      flow.FClientSeen = true;
      flow.FProcessName = packet.FProcessName;
      flow.FProcessID = packet.FProcessID;
    }
    // Chunks keep packet-number order. They are labelled by client or server role, not by the
    // packet's own FDirection, which only tells which socket it was attributed to.
    flow.FData.push_back({packet.FBytes, fromClient ? fdCTOS : fdSTOC});
  }
}

size_t RemoveOtherProcesses(TLBSessionList& packets, uint32_t pid) {
  TListLock<TLBSessionList> lock(packets);
  auto& items = packets.Items();
  const size_t before = items.size();
  // Erase-remove keeps the survivors in their relative order; pid 0 keeps only packets without a
  // process.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [pid](const TLBSessionItem& item) { return item.FProcessID != pid; }),
              items.end());
  // Gives 0 when every packet matched or the list was empty.
  return before - items.size();
}

TPacketMatch FindNextLBPacket(TLBSessionList& packets, TPacketSearch& search) {
  // Searches payload bytes only, handing FindNextPacket each item's FBytes as a span.
  return FindNextPacket(packets, search,
                        [](const TLBSessionItem& item) { return TByteSpan(item.FBytes); });
}

}  // namespace tw
