#include "analysis/frame_headers.h"

#include <algorithm>

#include "shared/byte_reader.h"

namespace tw {

namespace {

constexpr uint16_t kEtherIPv4 = 0x0800;
constexpr uint16_t kEtherIPv6 = 0x86DD;
constexpr uint16_t kEtherVlan = 0x8100;
constexpr uint16_t kEtherQinQ = 0x88A8;
constexpr uint8_t kProtoTcp = 6;
constexpr uint8_t kProtoUdp = 17;
constexpr int kMaxTags = 8;

// The frame kinds as the decoders classify them, without throwing: 0 when a length field stands
// where the kind needs two more bytes than the frame has.
uint16_t FrameKey(const uint8_t* bytes, uint16_t length) {
  const uint16_t type = LoadBE16(bytes + 12);
  if (type == 0 || type > 1500) return type;
  if (length < 16) return 0;
  if (bytes[0] == 0x01 && bytes[1] == 0x00 && bytes[2] == 0x0C && bytes[3] == 0x00 &&
      bytes[4] == 0x00)
    return 4;
  return bytes[14] == 0xFF && bytes[15] == 0xFF ? 3 : 2;
}

void ReadPorts(TAnalysisHeaders& h, const uint8_t* bytes, uint16_t length) {
  if (!h.FirstFragment) return;
  size_t need = h.Protocol == kProtoTcp ? 20 : h.Protocol == kProtoUdp ? 8 : 0;
  if (need == 0 || size_t(h.TransportOffset) + need > length) return;
  h.HasPorts = true;
  h.SourcePort = LoadBE16(bytes + h.TransportOffset);
  h.DestinationPort = LoadBE16(bytes + h.TransportOffset + 2);
}

}  // namespace

TAnalysisHeaders LocateAnalysisHeaders(const uint8_t* bytes, uint16_t length) {
  TAnalysisHeaders h;
  if (length < 14) return h;
  h.FrameKey = FrameKey(bytes, length);
  h.Classified = h.FrameKey != 0 || LoadBE16(bytes + 12) == 0;
  if (!h.Classified) return h;

  // The network header follows the Ethernet II header and any VLAN tags.
  size_t offset = 12;
  uint16_t type = LoadBE16(bytes + 12);
  for (int tags = 0; (type == kEtherVlan || type == kEtherQinQ) && tags < kMaxTags; ++tags) {
    if (offset + 6 > length) return h;
    offset += 4;
    type = LoadBE16(bytes + offset);
  }
  offset += 2;

  if (type == kEtherIPv4) {
    if (offset + 20 > length || (bytes[offset] >> 4) != 4) return h;
    const size_t headerLength = size_t(bytes[offset] & 0x0F) * 4;
    h.IpVersion = 4;
    h.IpOffset = static_cast<uint16_t>(offset);
    h.Protocol = bytes[offset + 9];
    h.FirstFragment = (LoadBE16(bytes + offset + 6) & 0x1FFF) == 0;
    // A header length below the minimum is a broken header: no transport header is read.
    if (headerLength < 20) return h;
    h.TransportOffset = static_cast<uint16_t>(std::min<size_t>(offset + headerLength, length));
    ReadPorts(h, bytes, length);
  } else if (type == kEtherIPv6) {
    if (offset + 40 > length || (bytes[offset] >> 4) != 6) return h;
    h.IpVersion = 6;
    h.IpOffset = static_cast<uint16_t>(offset);
    h.Protocol = bytes[offset + 6];
    h.FirstFragment = true;
    h.TransportOffset = static_cast<uint16_t>(offset + 40);
  }
  return h;
}

}  // namespace tw
