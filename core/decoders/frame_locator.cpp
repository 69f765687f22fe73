#include "core/decoders/frame_locator.h"

#include "core/shared/byte_reader.h"
#include "core/shared/protocol_numbers.h"

namespace tw {

using locator::IsIPv6Extension;

namespace {

// At most this many VLAN tags, MPLS labels and IPv6 extension headers are passed.
constexpr int kMaxTags = 8;
constexpr int kMaxLabels = 16;
constexpr int kMaxExtensions = 16;

using TFrame = TByteView;

bool IsVlanType(uint16_t type) {
  return type == kEtherTypeVlan || type == kEtherTypeQinQ || type == kEtherTypeQinQOld;
}

// Cisco ISL: a 26-byte header (to the multicast 01-00-0C-00-00 or 03-00-0C-00-00) before the
// real frame. Its word at 12 is a length.
bool IsIsl(const uint8_t* p) {
  return (p[0] == 0x01 || p[0] == 0x03) && p[1] == 0x00 && p[2] == 0x0C && p[3] == 0x00 &&
         p[4] == 0x00 && LoadBE16(p + 12) < kMinEtherType;
}

// The EtherType for an IP version nibble (0 for neither).
uint16_t EtherTypeOfVersion(uint8_t version) {
  return version == 4 ? kEtherTypeIPv4 : version == 6 ? kEtherTypeIPv6 : 0;
}

// Passes the Ethernet-family link headers: sets EtherType, VlanTags and the offset of what they
// carry. False with End set when the walk ends in the link layer.
bool WalkEthernet(const TFrame& f, TFrameLayout& out, uint32_t& off) {
  out.End = TLocateEnd::LinkCut;
  off = f.Len >= 14 && IsIsl(f.P) ? 26 : 0;
  if (!f.Has(off, 14)) return false;
  uint16_t type = LoadBE16(f.P + off + 12);
  off += 14;
  if (type < kMinEtherType) {
    // 802.3 with a length: only LLC with a SNAP header names an EtherType.
    static constexpr uint8_t kSnap[3] = {0xAA, 0xAA, 0x03};
    for (uint32_t i = 0; i < 3; ++i) {
      if (!f.Has(off + i, 1)) return false;
      if (f.P[off + i] != kSnap[i]) {
        out.End = TLocateEnd::NoIp;
        return false;
      }
    }
    if (!f.Has(off, 8)) return false;
    type = LoadBE16(f.P + off + 6);
    off += 8;
  }
  for (; IsVlanType(type) && out.VlanTags < kMaxTags; ++out.VlanTags) {
    if (!f.Has(off, 4)) return false;
    type = LoadBE16(f.P + off + 2);
    off += 4;
  }
  out.EtherType = type;
  if (type == kEtherTypePppoeSession) {  // 6-byte header, then the PPP protocol
    if (!f.Has(off, 8)) return false;
    const uint16_t ppp = LoadBE16(f.P + off + 6);
    off += 8;
    out.EtherType = ppp == kPppIPv4 ? kEtherTypeIPv4 : ppp == kPppIPv6 ? kEtherTypeIPv6 : type;
  } else if (type == kEtherTypeMplsUnicast || type == kEtherTypeMplsMulticast) {
    // Labels up to the bottom of the stack, then the IP version tells what follows.
    for (int labels = 0;; ++labels) {
      if (labels == kMaxLabels) {
        out.End = TLocateEnd::NoIp;
        return false;
      }
      if (!f.Has(off, 3)) return false;
      const bool bottom = f.P[off + 2] & 0x01;
      off += 4;
      if (bottom) break;
    }
    if (!f.Has(off, 1)) return false;
    const uint16_t ip = EtherTypeOfVersion(f.P[off] >> 4);
    if (ip) out.EtherType = ip;
  }
  return true;
}

// AH: next header, then its length in 4-byte words minus 2.
bool PassAh(const TFrame& f, uint32_t& off, uint8_t& proto) {
  if (!f.Has(off, 2)) return false;
  proto = f.P[off];
  off += (uint32_t(f.P[off + 1]) + 2) * 4;
  return true;
}

void LocateIp(const TFrame& f, uint32_t off, TFrameLayout& out) {
  if (out.EtherType == kEtherTypeIPv4) {
    out.End = TLocateEnd::IpBad;
    if (f.Has(off, 20)) locator::LocateIPv4(f.P, off, out);
  } else if (out.EtherType == kEtherTypeIPv6) {
    out.End = TLocateEnd::IpBad;
    if (f.Has(off, 40)) locator::LocateIPv6(f.P, off, out);
  } else {
    out.End = TLocateEnd::NoIp;
  }
}

}  // namespace

TFrameKind FrameKind(const uint8_t* p, uint32_t length) {
  if (length < 14) return fkUnknown;
  const uint16_t type = LoadBE16(p + 12);
  if (type == 0 || type > kMax8023Length) return fkEthernetII;
  if (length < 16) return fkUnknown;
  // The ISL multicast destination 01-00-0C-00-00 overrides the 802.3 kinds.
  if (p[0] == 0x01 && p[1] == 0x00 && p[2] == 0x0C && p[3] == 0x00 && p[4] == 0x00)
    return fkCiscoISL;
  return p[14] == 0xFF && p[15] == 0xFF ? fk8023Raw : fk8023LLC;
}

namespace locator {

TAfterIp PassIPv4Ah(const uint8_t* bytes, uint32_t length, uint32_t offset, uint32_t ipEnd) {
  const TFrame f{bytes, length};
  uint8_t proto;
  if (!PassAh(f, offset, proto) || offset > ipEnd)
    return {TLocateEnd::ExtensionBad, 0, false, 0, 0};
  return {TLocateEnd::Transport, proto, false, 0, offset};
}

TAfterIp PassIPv6Extensions(const uint8_t* bytes, uint32_t length, uint32_t offset, uint8_t next,
                            uint32_t ipEnd) {
  const TFrame f{bytes, length};
  TAfterIp out{TLocateEnd::ExtensionBad, 0, false, 0, 0};
  uint32_t t = offset;
  for (int count = 0; IsIPv6Extension(next); ++count) {
    if (count == kMaxExtensions) return out;
    if (next == kIpProtoIPv6Fragment) {
      if (!f.Has(t, 4)) return out;
      const uint16_t fragment = LoadBE16(f.P + t + 2);
      out.FragmentOffset = fragment >> 3;
      out.MoreFragments = fragment & 0x0001;
      next = f.P[t];
      t += 8;
      if (out.FragmentOffset != 0) {
        out.End = TLocateEnd::Fragment;
        return out;
      }
    } else if (next == kIpProtoAh) {
      if (!PassAh(f, t, next)) return out;
    } else {
      if (!f.Has(t, 2)) return out;
      next = f.P[t];
      t += (uint32_t(f.P[t + 1]) + 1) * 8;
    }
    if (t > ipEnd) return out;
  }
  out.End = TLocateEnd::Transport;
  out.Protocol = next;
  out.TransportOffset = t;
  return out;
}

TFrameLayout LocateOther(const uint8_t* bytes, uint32_t length) {
  TFrameLayout out;
  out.Length = length;
  out.Kind = FrameKind(bytes, length);
  if (length >= 14) out.TypeWord = LoadBE16(bytes + 12);
  const TFrame f{bytes, length};
  uint32_t off;
  if (WalkEthernet(f, out, off)) LocateIp(f, off, out);
  return out;
}

}  // namespace locator

TFrameLayout LocateFrame(const uint8_t* bytes, uint32_t length, TMediumType medium) {
  if (medium == TMediumType::Ethernet) return LocateFrame(bytes, length);
  TFrameLayout out;
  out.Length = length;
  if (medium == TMediumType::Other) return out;  // NoIp
  const TLinkHeader link = ReadLinkHeader(medium, bytes, length);
  if (!link.Complete) {
    out.End = TLocateEnd::LinkCut;
    return out;
  }
  out.EtherType = link.EtherType;
  LocateIp(TFrame{bytes, length}, link.PayloadOffset, out);
  return out;
}

}  // namespace tw
