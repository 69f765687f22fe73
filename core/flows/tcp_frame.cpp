/*
 * Parses one captured frame into a TTcpSegment. It locates the link and IP layers, rejects
 * fragments, checks the IPv4 header sum when asked and records the addresses. It then
 * bounds-checks the TCP header against both the frame and the IP payload, verifies the TCP
 * checksum when asked, and sets the payload with its present and declared lengths. Addresses are
 * filled in before the transport checks, so a Malformed or NotTcp result from there on still
 * leaves Src and Dst set.
 */
#include "core/flows/tcp_frame.h"

#include "core/decoders/frame_locator.h"
#include "core/shared/byte_reader.h"
#include "core/shared/inet_checksum.h"
#include "core/shared/protocol_numbers.h"

namespace tw {

TTcpParseResult ParseTcpFrame(std::span<const uint8_t> frame, TMediumType medium, bool checkIpSum,
                              bool checkTcpSum, TTcpSegment& out) {
  // Ethernet, nearly every frame, through the inline walk.
  const auto size = static_cast<uint32_t>(frame.size());
  const TFrameLayout l = medium == TMediumType::Ethernet ? LocateFrame(frame.data(), size)
                                                         : LocateFrame(frame.data(), size, medium);
  // An unsound IP header counts as NotTcp only when locating stopped at NoIp, otherwise Malformed.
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

  const TByteView r{frame.data(), size};
  const uint32_t off = l.TransportOffset;
  const uint32_t ipPayloadEnd = l.IpEnd;
  // The fixed 20-byte TCP header must lie in the frame and inside the IP payload before the stated
  // header length is read from it.
  if (!r.Has(off, 20) || ipPayloadEnd < off + 20) return TTcpParseResult::Malformed;
  const uint8_t* tcp = r.P + off;
  const uint32_t headerLen = ipfield::TcpHeaderLength(tcp);
  if (headerLen < 20 || off + headerLen > ipPayloadEnd || !r.Has(off, headerLen))
    return TTcpParseResult::Malformed;
  out.SrcPort = LoadBE16(tcp);
  out.DstPort = LoadBE16(tcp + 2);
  out.Seq = LoadBE32(tcp + 4);
  out.Ack = LoadBE32(tcp + 8);
  out.Flags = tcp[13];

  const uint32_t segmentLen = ipPayloadEnd - off;
  // Padding after IpEnd is left out. Take a frame cut at 200 bytes, with TCP at 54 and the IP
  // payload ending at 1514: segmentLen is 1460 and present is 146, so with a 20-byte header
  // PayloadLen is 126 and DeclaredLen is 1440.
  const uint32_t present = size >= ipPayloadEnd ? segmentLen : size - off;
  // (An IPv4 segment longer than 64 KiB comes from offload and has no real checksum.)
  if (checkTcpSum && present == segmentLen && (out.Src.Ver == atIPv6 || segmentLen <= 0xFFFF)) {
    uint16_t sum =
        out.Src.Ver == atIPv4
            ? PseudoHeaderChecksum(tcp, out.Src.V4Addr, out.Dst.V4Addr,
                                   static_cast<uint16_t>(segmentLen), kIpProtoTcp)
            : PseudoHeaderChecksum6(tcp, out.Src.V6Addr, out.Dst.V6Addr, segmentLen, kIpProtoTcp);
    if (sum != 0) return TTcpParseResult::BadTcpChecksum;
  }
  out.Payload = tcp + headerLen;
  out.PayloadLen = present - headerLen;
  out.DeclaredLen = segmentLen - headerLen;
  return TTcpParseResult::Ok;
}

}  // namespace tw
