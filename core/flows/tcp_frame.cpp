#include "flows/tcp_frame.h"

#include "shared/byte_reader.h"
#include "shared/inet_checksum.h"

namespace tw {

namespace {

constexpr uint16_t kTypeIPv4 = 0x0800;
constexpr uint16_t kTypeIPv6 = 0x86DD;
constexpr uint8_t kProtoTcp = 6;
constexpr uint8_t kProtoAh = 51;

bool IsVlanType(uint16_t type) {
  return type == 0x8100 || type == 0x88A8 || type == 0x9100;
}

// Finds the IP header behind an Ethernet-family header; returns its offset and its version in
// `type`, or false when the frame carries no IP.
bool SkipEthernet(const TByteReader& r, size_t& off, uint16_t& type) {
  off = 0;
  // ISL: a 26-byte Cisco header before the real frame.
  if (r.Has(0, 5) && (r.U8(0) == 0x01 || r.U8(0) == 0x03) && r.U8(1) == 0x00 && r.U8(2) == 0x0C &&
      r.U8(3) == 0x00 && r.U8(4) == 0x00)
    off = 26;
  type = r.BE16(off + 12);
  off += 14;
  if (type < 0x0600) {
    // 802.3 with a length: only LLC with a SNAP header carries an EtherType.
    if (r.U8(off) != 0xAA || r.U8(off + 1) != 0xAA || r.U8(off + 2) != 0x03) return false;
    type = r.BE16(off + 6);
    off += 8;
  }
  for (int tags = 0; IsVlanType(type) && tags < 8; ++tags) {
    type = r.BE16(off + 2);
    off += 4;
  }
  if (type == 0x8864) {  // PPPoE session: 6-byte header and the PPP protocol
    uint16_t ppp = r.BE16(off + 6);
    off += 8;
    if (ppp == 0x0021)
      type = kTypeIPv4;
    else if (ppp == 0x0057)
      type = kTypeIPv6;
    else
      return false;
  } else if (type == 0x8847 || type == 0x8848) {  // MPLS: labels up to the bottom of the stack
    for (int labels = 0;; ++labels) {
      if (labels == 16) return false;
      bool bottom = r.U8(off + 2) & 0x01;
      off += 4;
      if (bottom) break;
    }
    uint8_t version = r.U8(off) >> 4;
    if (version == 4)
      type = kTypeIPv4;
    else if (version == 6)
      type = kTypeIPv6;
    else
      return false;
  }
  return type == kTypeIPv4 || type == kTypeIPv6;
}

bool SkipLinkHeader(const TByteReader& r, TTcpMedium medium, size_t& off, uint16_t& type) {
  switch (medium) {
    case TTcpMedium::Ethernet:
      return SkipEthernet(r, off, type);
    case TTcpMedium::RawIP: {
      off = 0;
      uint8_t version = r.U8(0) >> 4;
      type = version == 4 ? kTypeIPv4 : version == 6 ? kTypeIPv6 : 0;
      return type != 0;
    }
    case TTcpMedium::LinuxSLL:
      type = r.BE16(14);
      off = 16;
      return type == kTypeIPv4 || type == kTypeIPv6;
    case TTcpMedium::LinuxSLL2:
      type = r.BE16(0);
      off = 20;
      r.Need(0, 20);
      return type == kTypeIPv4 || type == kTypeIPv6;
    case TTcpMedium::Null: {
      // The family is in the writer's byte order: 2 is IPv4; 10, 24, 28 and 30 are IPv6.
      uint32_t family = r.LE32(0);
      if (family > 0xFFFF) family = r.BE32(0);
      off = 4;
      if (family == 2)
        type = kTypeIPv4;
      else if (family == 10 || family == 24 || family == 28 || family == 30)
        type = kTypeIPv6;
      else
        return false;
      return true;
    }
  }
  return false;
}

TTcpParseResult Parse(const TByteReader& r, TTcpMedium medium, bool checkIpSum, bool checkTcpSum,
                      TTcpSegment& out) {
  size_t off;
  uint16_t type;
  if (!SkipLinkHeader(r, medium, off, type)) return TTcpParseResult::NotTcp;

  uint8_t proto;
  size_t ipPayloadEnd;  // end of the IP payload as declared (may lie beyond the frame)
  if (type == kTypeIPv4) {
    uint8_t vihl = r.U8(off);
    if (vihl >> 4 != 4) return TTcpParseResult::Malformed;
    size_t ihl = size_t(vihl & 0x0F) * 4;
    if (ihl < 20) return TTcpParseResult::Malformed;
    r.Need(off, ihl);
    size_t total = r.BE16(off + 2);
    // A total length of 0 comes from segmentation offload: the frame itself is the datagram.
    if (total == 0) total = r.Size() - off;
    if (total < ihl) return TTcpParseResult::Malformed;
    uint16_t frag = r.BE16(off + 6);
    if ((frag & 0x2000) || (frag & 0x1FFF)) return TTcpParseResult::Fragment;
    if (checkIpSum && InternetChecksum(r.Sub(off, ihl).data(), ihl) != 0)
      return TTcpParseResult::BadIpChecksum;
    proto = r.U8(off + 9);
    out.Src = TIPAddr::FromV4(r.Sub(off + 12, 4).data());
    out.Dst = TIPAddr::FromV4(r.Sub(off + 16, 4).data());
    ipPayloadEnd = off + total;
    off += ihl;
  } else {
    r.Need(off, 40);
    if (r.U8(off) >> 4 != 6) return TTcpParseResult::Malformed;
    size_t payload = r.BE16(off + 4);
    if (payload == 0) payload = r.Size() - off - 40;  // jumbogram or offload
    proto = r.U8(off + 6);
    out.Src = TIPAddr::FromV6(r.Sub(off + 8, 16).data());
    out.Dst = TIPAddr::FromV6(r.Sub(off + 24, 16).data());
    ipPayloadEnd = off + 40 + payload;
    off += 40;
    // Extension headers up to the transport header.
    for (int count = 0; proto != kProtoTcp; ++count) {
      if (count == 16) return TTcpParseResult::Malformed;
      if (proto == 0 || proto == 43 || proto == 60 || proto == 135) {
        uint8_t next = r.U8(off);
        off += (size_t(r.U8(off + 1)) + 1) * 8;
        proto = next;
      } else if (proto == 44) {
        uint16_t frag = r.BE16(off + 2);
        if ((frag & 0xFFF8) || (frag & 0x0001)) return TTcpParseResult::Fragment;
        proto = r.U8(off);
        off += 8;
      } else if (proto == kProtoAh) {
        uint8_t next = r.U8(off);
        off += (size_t(r.U8(off + 1)) + 2) * 4;
        proto = next;
      } else {
        return TTcpParseResult::NotTcp;
      }
      if (off > ipPayloadEnd) return TTcpParseResult::Malformed;
    }
  }
  // AH between IPv4 and TCP.
  if (out.Src.Ver == atIPv4 && proto == kProtoAh) {
    uint8_t next = r.U8(off);
    off += (size_t(r.U8(off + 1)) + 2) * 4;
    proto = next;
    if (off > ipPayloadEnd) return TTcpParseResult::Malformed;
  }
  if (proto != kProtoTcp) return TTcpParseResult::NotTcp;

  r.Need(off, 20);
  if (ipPayloadEnd < off + 20) return TTcpParseResult::Malformed;
  size_t headerLen = size_t(r.U8(off + 12) >> 4) * 4;
  if (headerLen < 20 || off + headerLen > ipPayloadEnd) return TTcpParseResult::Malformed;
  r.Need(off, headerLen);
  out.SrcPort = r.BE16(off);
  out.DstPort = r.BE16(off + 2);
  out.Seq = r.BE32(off + 4);
  out.Ack = r.BE32(off + 8);
  out.Flags = r.U8(off + 13);

  size_t segmentLen = ipPayloadEnd - off;
  size_t present = r.Size() >= ipPayloadEnd ? segmentLen : r.Size() - off;
  // (An IPv4 segment longer than 64 KiB comes from offload and has no real checksum.)
  if (checkTcpSum && present == segmentLen && (out.Src.Ver == atIPv6 || segmentLen <= 0xFFFF)) {
    const uint8_t* segment = r.Sub(off, segmentLen).data();
    uint16_t sum = out.Src.Ver == atIPv4
                       ? PseudoHeaderChecksum(segment, out.Src.V4Addr, out.Dst.V4Addr,
                                              static_cast<uint16_t>(segmentLen), kProtoTcp)
                       : PseudoHeaderChecksum6(segment, out.Src.V6Addr, out.Dst.V6Addr,
                                               static_cast<uint32_t>(segmentLen), kProtoTcp);
    if (sum != 0) return TTcpParseResult::BadTcpChecksum;
  }
  out.Payload = r.Data() + off + headerLen;
  out.PayloadLen = static_cast<uint32_t>(present - headerLen);
  out.DeclaredLen = static_cast<uint32_t>(segmentLen - headerLen);
  return TTcpParseResult::Ok;
}

}  // namespace

TTcpParseResult ParseTcpFrame(std::span<const uint8_t> frame, TTcpMedium medium, bool checkIpSum,
                              bool checkTcpSum, TTcpSegment& out) {
  TByteReader r(frame, "short frame");
  try {
    return Parse(r, medium, checkIpSum, checkTcpSum, out);
  } catch (const TDecodeError&) {
    return TTcpParseResult::Malformed;
  }
}

}  // namespace tw
