// Where a frame's headers are: the one walk over link layer and IP headers for everything that
// is not a decoder (frame summary, filter, TCP segment reader, statistics). It reads the frame
// in place, never past `length`, allocates nothing and never throws. Callers with rules of their
// own (the frame summary reads fixed offsets) apply them on top of the layout.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/decoders/decoders.h"
#include "core/shared/link_header.h"

namespace tw {

// The kind of a frame too short to classify (the four kinds are ClassifyFrame's TFrameKind).
constexpr TFrameKind fkUnknown = static_cast<TFrameKind>(0);

// Where the walk stopped.
enum class TLocateEnd : uint8_t {
  Transport,     // at the transport header: Protocol and TransportOffset are set
  NoIp,          // the link layer carries no IP (EtherType tells what it carries, 0 for none)
  LinkCut,       // the frame ends inside the link-layer headers
  IpBad,         // the IP header is cut short, or its version, header length or length is wrong
  ExtensionBad,  // an IPv6 extension header or AH is cut short or runs past the datagram
  Fragment,      // a fragment after the first: it holds no transport header
};

struct TFrameLayout {
  TFrameKind Kind = fkUnknown;  // Ethernet medium only
  uint16_t TypeWord = 0;        // the type/length word at 12 of an Ethernet frame
  // What the link layer carries once ISL, LLC/SNAP, VLAN tags, PPPoE and MPLS are passed
  // (kEtherTypeIPv4 or kEtherTypeIPv6 for IP in any of them); 0 when nothing is named.
  uint16_t EtherType = 0;
  uint8_t VlanTags = 0;

  // IP: IpVersion is 4 or 6 when the link layer carries IP and the fixed part of its header
  // (20 or 40 bytes) is in the frame; the fields below it are then read as the header states
  // them, even when End says the header is wrong.
  uint8_t IpVersion = 0;
  uint8_t IpProtocol = 0;       // the IPv4 protocol, or the IPv6 header's next header
  bool MoreFragments = false;   // IPv4 flag, or an IPv6 fragment header's
  uint16_t FragmentOffset = 0;  // in 8-byte units
  uint32_t IpOffset = 0;        // where the IP header starts
  uint32_t IpHeaderLength = 0;  // IPv4: the header length field times 4 (0 to 60); IPv6: 40
  uint32_t IpEnd = 0;           // where the datagram ends as its length states (may be past
                                // the frame; a stated length of 0 means the frame's end)

  // Transport: after the IPv6 extension headers and AH.
  uint8_t Protocol = 0;
  uint32_t TransportOffset = 0;

  uint32_t Length = 0;  // bytes present in the frame
  TLocateEnd End = TLocateEnd::NoIp;

  bool VersionAgrees = false;  // the IP header's version nibble is IpVersion

  // The rule for the IP header, in three grades; each caller takes the grade of what it does
  // and judges nothing of its own:
  // - HasIpHeader: the link layer carries IP and the fixed part of its header is in the frame,
  //   so its fields may be read where the ipfield functions below put them, as the header states
  //   them (the packet list and the filter read fixed offsets so);
  // - HasIpHeaderOfItsVersion: besides, its version nibble is the one the link layer names (the
  //   statistics count such headers);
  // - IpHeaderSound: besides, its header length and total length fit (the TCP segment reader
  //   and the loopback monitor take only these; End is then past IpBad).
  bool HasIpHeader() const { return IpVersion != 0; }
  bool HasIpHeaderOfItsVersion() const { return IpVersion != 0 && VersionAgrees; }
  bool IpHeaderSound() const { return IpVersion != 0 && End != TLocateEnd::IpBad; }
};

// The kind ClassifyFrame gives the frame (fkUnknown where it fails).
TFrameKind FrameKind(const uint8_t* bytes, uint32_t length);

// Walks an Ethernet-family frame.
inline TFrameLayout LocateFrame(const uint8_t* bytes, uint32_t length);
// Walks a frame of any medium, its link header read by ReadLinkHeader (Kind and TypeWord stay
// unset unless it is Ethernet; a medium the program does not read ends at NoIp).
TFrameLayout LocateFrame(const uint8_t* bytes, uint32_t length, TMediumType medium);
// Calls fn(layout) with the frame's layout and returns what fn returns: the same as
// fn(LocateFrame(...)), but for the common untagged IPv4 and IPv6 frames the layout is built
// where the compiler sees it whole, so that a caller pays only for the fields it reads.
template <class Fn>
inline decltype(auto) WithFrameLayout(const uint8_t* bytes, uint32_t length, Fn&& fn);

// The link and IP fields of a layout in 16 bytes, which travel in registers: what the callers
// that run for every frame (frame summary, filter) read.
struct TFrameFields {
  uint32_t Length;
  uint16_t TypeWord;
  uint8_t Kind;  // TFrameKind
  uint8_t IpVersion;
  uint8_t IpProtocol;
  uint16_t FragmentOffset;  // of an IPv4 header (IPv6 extension headers are not read for it)
  uint16_t IpOffset;
  uint16_t IpHeaderLength;

  bool HasIpHeader() const { return IpVersion != 0; }

  static TFrameFields Of(const TFrameLayout& l) {
    TFrameFields f{};
    f.Length = l.Length;
    f.TypeWord = l.TypeWord;
    f.Kind = static_cast<uint8_t>(l.Kind);
    f.IpVersion = l.IpVersion;
    f.IpProtocol = l.IpProtocol;
    f.FragmentOffset = l.IpVersion == 4 ? l.FragmentOffset : 0;
    f.IpOffset = static_cast<uint16_t>(l.IpOffset);
    f.IpHeaderLength = static_cast<uint16_t>(l.IpHeaderLength);
    return f;
  }
};
inline TFrameFields FrameFields(const uint8_t* bytes, uint32_t length);

// Where the fields of the headers the layout finds are. Callers read addresses and the TCP
// header length through these instead of counting offsets of their own. `ip` points at an IP
// header the layout found (bytes + IpOffset), `tcp` at a TCP header with 13 bytes present.
namespace ipfield {
// IPv4 addresses as they stand in the frame (the first octet lowest in memory).
inline const uint8_t* V4SourceBytes(const uint8_t* ip) {
  return ip + 12;
}
inline const uint8_t* V4DestinationBytes(const uint8_t* ip) {
  return ip + 16;
}
inline uint32_t V4Source(const uint8_t* ip) {
  uint32_t a;
  std::memcpy(&a, ip + 12, 4);
  return a;
}
inline uint32_t V4Destination(const uint8_t* ip) {
  uint32_t a;
  std::memcpy(&a, ip + 16, 4);
  return a;
}
inline const uint8_t* V6Source(const uint8_t* ip) {
  return ip + 8;
}
inline const uint8_t* V6Destination(const uint8_t* ip) {
  return ip + 24;
}
// The TCP header's length as its data offset field states it, in bytes.
inline uint32_t TcpHeaderLength(const uint8_t* tcp) {
  return (tcp[12] >> 4) * 4u;
}
}  // namespace ipfield

// ---- implementation -----------------------------------------------------------------------

namespace locator {

// Where the walk ends after the IP header: past AH (IPv4) or the IPv6 extension headers. Out of
// line (they are rare) and without side effects, so that a caller which never reads these
// fields drops the call.
struct TAfterIp {
  TLocateEnd End;
  uint8_t Protocol;
  bool MoreFragments;
  uint16_t FragmentOffset;
  uint32_t TransportOffset;
};
[[gnu::pure]] TAfterIp PassIPv4Ah(const uint8_t* bytes, uint32_t length, uint32_t offset,
                                  uint32_t ipEnd);
[[gnu::pure]] TAfterIp PassIPv6Extensions(const uint8_t* bytes, uint32_t length, uint32_t offset,
                                          uint8_t next, uint32_t ipEnd);
// Every frame but an untagged IP one.
TFrameLayout LocateOther(const uint8_t* bytes, uint32_t length);

inline uint16_t Word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The headers passed between the IPv6 header and the transport header.
inline bool IsIPv6Extension(uint8_t next) {
  // Hop-by-hop 0, routing 43, fragment 44, AH 51, destination options 60, mobility 135.
  return next == 0 || next == 43 || next == 44 || next == 51 || next == 60 || next == 135;
}

inline void TakeAfterIp(const TAfterIp& after, TFrameLayout& out) {
  out.End = after.End;
  out.Protocol = after.Protocol;
  out.TransportOffset = after.TransportOffset;
}

// The IPv4 part of `out` for a header at `off` whose fixed 20 bytes are in the frame.
inline void LocateIPv4(const uint8_t* bytes, uint32_t off, TFrameLayout& out) {
  const uint8_t* ip = bytes + off;
  const uint32_t length = out.Length;
  out.IpVersion = 4;
  out.IpOffset = off;
  out.IpHeaderLength = (ip[0] & 0x0Fu) * 4;
  out.IpProtocol = ip[9];
  out.VersionAgrees = ip[0] >> 4 == 4;
  const uint16_t fragment = Word(ip + 6);
  out.FragmentOffset = fragment & 0x1FFF;
  out.MoreFragments = fragment & 0x2000;
  uint32_t total = Word(ip + 2);
  // A total length of 0 comes from segmentation offload: the frame itself is the datagram.
  if (total == 0) total = length - off;
  out.IpEnd = off + total;
  const uint32_t transport = off + out.IpHeaderLength;
  if (!out.VersionAgrees || out.IpHeaderLength < 20 || transport > length ||
      total < out.IpHeaderLength) {
    out.End = TLocateEnd::IpBad;
  } else if (out.FragmentOffset != 0) {
    out.End = TLocateEnd::Fragment;
  } else if (out.IpProtocol == 51) {
    TakeAfterIp(PassIPv4Ah(bytes, length, transport, out.IpEnd), out);
  } else {
    out.Protocol = out.IpProtocol;
    out.TransportOffset = transport;
    out.End = TLocateEnd::Transport;
  }
}

// The IPv6 part of `out` for a header at `off` whose 40 bytes are in the frame.
inline void LocateIPv6(const uint8_t* bytes, uint32_t off, TFrameLayout& out) {
  const uint8_t* ip = bytes + off;
  const uint32_t length = out.Length;
  out.IpVersion = 6;
  out.IpOffset = off;
  out.IpHeaderLength = 40;
  out.IpProtocol = ip[6];
  out.VersionAgrees = ip[0] >> 4 == 6;
  uint32_t payload = Word(ip + 4);
  if (payload == 0) payload = length - off - 40;  // jumbogram or offload
  out.IpEnd = off + 40 + payload;
  if (!out.VersionAgrees) {
    out.End = TLocateEnd::IpBad;
  } else if (IsIPv6Extension(out.IpProtocol)) {
    const TAfterIp after = PassIPv6Extensions(bytes, length, off + 40, out.IpProtocol, out.IpEnd);
    TakeAfterIp(after, out);
    out.FragmentOffset = after.FragmentOffset;
    out.MoreFragments = after.MoreFragments;
  } else {
    out.Protocol = out.IpProtocol;
    out.TransportOffset = off + 40;
    out.End = TLocateEnd::Transport;
  }
}

// An untagged IP frame: Ethernet II whose type word names IP, with the fixed IP header.
inline TFrameLayout LocatePlainIp(const uint8_t* bytes, uint32_t length, uint16_t type) {
  TFrameLayout out;
  out.Kind = fkEthernetII;
  out.TypeWord = out.EtherType = type;
  out.Length = length;
  if (type == 0x0800)
    LocateIPv4(bytes, 14, out);
  else
    LocateIPv6(bytes, 14, out);
  return out;
}

}  // namespace locator

template <class Fn>
inline decltype(auto) WithFrameLayout(const uint8_t* bytes, uint32_t length, Fn&& fn) {
  if (length >= 14) {
    const uint16_t type = locator::Word(bytes + 12);
    if ((type == 0x0800 && length >= 34) || (type == 0x86DD && length >= 54))
      return fn(locator::LocatePlainIp(bytes, length, type));
  }
  return fn(locator::LocateOther(bytes, length));
}

inline TFrameLayout LocateFrame(const uint8_t* bytes, uint32_t length) {
  return WithFrameLayout(bytes, length, [](const TFrameLayout& layout) { return layout; });
}

inline TFrameFields FrameFields(const uint8_t* bytes, uint32_t length) {
  return WithFrameLayout(bytes, length,
                         [](const TFrameLayout& layout) { return TFrameFields::Of(layout); });
}

}  // namespace tw
