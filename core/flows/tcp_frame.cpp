#include "core/flows/tcp_frame.h"

#include "core/decoders/frame_locator.h"
#include "core/shared/byte_reader.h"
#include "core/shared/inet_checksum.h"
#include "core/shared/protocol_numbers.h"

namespace tw {

namespace {

TTcpParseResult Parse(std::span<const uint8_t> frame, TMediumType medium, bool checkIpSum,
                      bool checkTcpSum, TTcpSegment& out) {
  // Ethernet, nearly every frame, through the inline walk.
  const auto size = static_cast<uint32_t>(frame.size());
  const TFrameLayout l = medium == TMediumType::Ethernet ? LocateFrame(frame.data(), size)
                                                         : LocateFrame(frame.data(), size, medium);
  if (!l.IpHeaderSound())
    return l.End == TLocateEnd::NoIp ? TTcpParseResult::NotTcp : TTcpParseResult::Malformed;
  // Fragments are not reassembled, the first one included.
  if (l.FragmentOffset != 0 || l.MoreFragments) return TTcpParseResult::Fragment;
  const uint8_t* ip = frame.data() + l.IpOffset;
  if (l.IpVersion == 4) {
    if (checkIpSum && InternetChecksum(ip, l.IpHeaderLength) != 0)
      return TTcpParseResult::BadIpChecksum;
    out.Src = TIPAddr::FromV4(ipfield::V4SourceBytes(ip));
    out.Dst = TIPAddr::FromV4(ipfield::V4DestinationBytes(ip));
  } else {
    out.Src = TIPAddr::FromV6(ipfield::V6Source(ip));
    out.Dst = TIPAddr::FromV6(ipfield::V6Destination(ip));
  }
  if (l.End != TLocateEnd::Transport) return TTcpParseResult::Malformed;
  if (l.Protocol != kIpProtoTcp) return TTcpParseResult::NotTcp;

  const TByteReader r(frame, "short frame");
  const size_t off = l.TransportOffset;
  const size_t ipPayloadEnd = l.IpEnd;
  r.Need(off, 20);
  if (ipPayloadEnd < off + 20) return TTcpParseResult::Malformed;
  size_t headerLen = ipfield::TcpHeaderLength(r.Sub(off, 20).data());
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
                                              static_cast<uint16_t>(segmentLen), kIpProtoTcp)
                       : PseudoHeaderChecksum6(segment, out.Src.V6Addr, out.Dst.V6Addr,
                                               static_cast<uint32_t>(segmentLen), kIpProtoTcp);
    if (sum != 0) return TTcpParseResult::BadTcpChecksum;
  }
  out.Payload = r.Data() + off + headerLen;
  out.PayloadLen = static_cast<uint32_t>(present - headerLen);
  out.DeclaredLen = static_cast<uint32_t>(segmentLen - headerLen);
  return TTcpParseResult::Ok;
}

}  // namespace

TTcpParseResult ParseTcpFrame(std::span<const uint8_t> frame, TMediumType medium, bool checkIpSum,
                              bool checkTcpSum, TTcpSegment& out) {
  try {
    return Parse(frame, medium, checkIpSum, checkTcpSum, out);
  } catch (const TDecodeError&) {
    return TTcpParseResult::Malformed;
  }
}

}  // namespace tw
