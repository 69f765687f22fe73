// The frame summary's walk: from the frame's layout to the setters of an output (the record's
// fields, or only the protocol path), by the fixed offsets the packet list reads. Templates, so
// that FrameSummary compiles into one flattened function for every frame stored.
#pragma once

#include <cstdint>

#include "core/decoders/decoders.h"
#include "core/decoders/frame_locator.h"
#include "core/decoders/summary_paths.h"
#include "core/shared/byte_reader.h"
#include "core/shared/protocol_numbers.h"

namespace tw::summary {

// An output has IPv4(source, destination), IPv6(), Proto(path id), Ports(source, destination)
// and SeqAck(sequence, acknowledgement).

// The TCP, UDP or AH header at `t` after an IP header, the same under IPv4 and IPv6: ports,
// sequence numbers and the service rule, or the AH path. Other protocols add nothing.
template <class Out>
void SummariseTransport(const uint8_t* p, uint32_t len, uint32_t t, uint8_t protocol, TPaths path,
                        Out& out) {
  switch (protocol) {
    case kIpProtoTcp:
      if (len >= t + 20) {
        const uint16_t sport = LoadBE16(p + t), dport = LoadBE16(p + t + 2);
        out.Ports(sport, dport);
        out.SeqAck(LoadBE32(p + t + 4), LoadBE32(p + t + 8));
        out.Proto(path.Service(pcTcpPort, sport, dport));
      }
      break;
    case kIpProtoUdp:
      if (len >= t + 8) {
        const uint16_t sport = LoadBE16(p + t), dport = LoadBE16(p + t + 2);
        out.Ports(sport, dport);
        out.Proto(path.Service(pcUdpPort, sport, dport));
      }
      break;
    case kIpProtoAh:
      if (len >= t + 12) out.Proto(path(pcAh, p[t]));
      break;
    default:
      break;
  }
}

// IPv4 at the layout's IP offset. The transport header is where the header length field puts
// it, even below 20 bytes: the summary reads fixed offsets and checks nothing else.
template <class Out>
void SummariseIPv4(const uint8_t* p, TFrameFields l, TPaths path, Out& out) {
  const uint32_t len = l.Length;
  const uint8_t* ip = p + l.IpOffset;
  const uint8_t protocol = l.IpProtocol;
  const uint32_t t = l.IpOffset + l.IpHeaderLength;
  out.IPv4(ipfield::V4Source(ip), ipfield::V4Destination(ip));
  out.Proto(path(pcIpProtocol, protocol));
  if (l.FragmentOffset != 0) {
    out.Proto(path(pcIpFragment, protocol));
    return;
  }
  switch (protocol) {
    case kIpProtoIcmp:
      if (len >= t + 4) out.Proto(path(pcIcmp, p[t]));
      break;
    default:
      SummariseTransport(p, len, t, protocol, path, out);
      break;
  }
}

// IPv6: extension headers are not followed; the upper header is taken right after the fixed
// header, by the fixed header's next-header byte.
template <class Out>
void SummariseIPv6(const uint8_t* p, TFrameFields l, TPaths path, Out& out) {
  const uint32_t len = l.Length;
  const uint32_t t = l.IpOffset + 40;
  out.IPv6();
  const uint8_t next = l.IpProtocol;
  out.Proto(path(pcIpProtocol, next));
  switch (next) {
    case kIpProtoIPv6Fragment:
      out.Proto(path(pcFixed, fpIPv6Frag));
      break;
    case kIpProtoIcmpv6:
      if (len >= t + 4) out.Proto(path(pcIcmpv6, p[t]));
      break;
    default:
      SummariseTransport(p, len, t, next, path, out);
      break;
  }
}

// The summary of an Ethernet II frame by its type word, into the setters of `out`. Only an IP
// header right after the type word counts (the layout's IP for that type word); the other
// branches read the fixed offsets of their protocol.
template <class Out>
void SummariseEthernetII(const uint8_t* p, TFrameFields l, TPaths path, Out& out) {
  const uint32_t len = l.Length;
  const uint16_t type = l.TypeWord;
  switch (type) {
    case kEtherTypeIPv4:
      if (l.HasIpHeader()) SummariseIPv4(p, l, path, out);
      return;
    case kEtherTypeIPv6:
      if (l.HasIpHeader()) SummariseIPv6(p, l, path, out);
      return;
    case kEtherTypeArp:
    case kEtherTypeRarp:
      if (len >= 42) out.Proto(path(pcArp, LoadBE16(p + 20)));
      return;
    case kEtherTypeVlan: {
      // The word after the first tag; nothing inside the tag is read further.
      if (len < 18) return;
      const uint16_t inner = LoadBE16(p + 16);
      if (inner == 0 || inner > kMax8023Length)
        out.Proto(path(pcVlan, inner));
      else if (len >= 20)
        out.Proto(path(pcFixed, p[18] == 0xFF && p[19] == 0xFF ? fpVlan8023 : fpVlan8022));
      return;
    }
    case kEtherTypeIpx:
      if (len >= 44) out.Proto(path(pcIpx, p[19]));
      return;
    default:
      out.Proto(path(pcEtherType, type));
      return;
  }
}

template <class Out>
void SummariseLayout(const uint8_t* p, TFrameFields l, TPaths path, Out& out) {
  switch (l.Kind) {
    case fkEthernetII:
      SummariseEthernetII(p, l, path, out);
      break;
    case fk8023LLC:
      out.Proto(path(pcFixed, fp8023LLC));
      break;
    case fk8023Raw:
      out.Proto(path(pcFixed, fp8023IPX));
      break;
    case fkCiscoISL:
      out.Proto(path(pcFixed, fpCiscoISL));
      break;
    case fkUnknown:
      break;
  }
}

template <class Out>
void SummariseFrame(const uint8_t* p, uint32_t len, Out& out) {
  SummariseLayout(p, FrameFields(p, len), TPaths{ProtoTexts()}, out);
}

}  // namespace tw::summary
