// Frames of links without an Ethernet header (tun, WireGuard, PPP, BSD loopback, the "any"
// device's cooked headers) are given one, so every later stage sees Ethernet frames: zero MAC
// addresses and the EtherType of the packet, followed by the packet from its network-layer header
// on. Live capture and the capture file readers both store frames this way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

// What a packet's bytes start with: the one list of link media of the program (live capture,
// file readers, the frame locator and the TCP segment reader).
enum class TMediumType : uint8_t {
  Ethernet,      // Ethernet II, 802.3 with LLC/SNAP, VLAN tags, ISL, PPPoE, MPLS
  RawIP,         // an IPv4 or IPv6 header
  LinuxCooked,   // Linux cooked capture, 16-byte header
  LinuxCooked2,  // Linux cooked capture v2, 20-byte header
  PPP,           // PPP, with or without HDLC-like address and control bytes
  Null,          // BSD loopback: a 4-byte address family in either byte order
  Other,         // a link type the program does not read
};

// The link header of a frame of a medium other than Ethernet, read in place: what it carries
// (as the EtherType its Ethernet form gets) and where that starts. This is the one reading of
// these headers: the Ethernet form below and the frame locator both take it.
struct TLinkHeader {
  bool Complete = false;   // false: the frame ends inside its link header
  uint16_t EtherType = 0;  // 0 when the header names nothing the program reads; for Linux
                           // cooked 802.2 and 802.3 frames, the 802.3 length word
  uint32_t PayloadOffset = 0;
};
// For Ethernet and Other there is nothing to read here (Complete stays false).
TLinkHeader ReadLinkHeader(TMediumType medium, const uint8_t* data, uint32_t size);

// Link type numbers as libpcap hands them out (DLT_*) and as pcap and pcapng files hold them
// (LINKTYPE_*); they agree on Linux except for raw IP.
namespace linktype {
inline constexpr uint32_t kNull = 0;
inline constexpr uint32_t kEthernet = 1;
inline constexpr uint32_t kPPP = 9;
inline constexpr uint32_t kRawDlt = 12;      // DLT_RAW on Linux and most systems
inline constexpr uint32_t kRawOpenBSD = 14;  // DLT_RAW on OpenBSD
inline constexpr uint32_t kPPPSerial = 50;   // PPP in HDLC-like framing
inline constexpr uint32_t kRaw = 101;        // LINKTYPE_RAW in files
inline constexpr uint32_t kLoop = 108;       // OpenBSD loopback: the family in network order
inline constexpr uint32_t kLinuxCooked = 113;
inline constexpr uint32_t kIPv4 = 228;
inline constexpr uint32_t kIPv6 = 229;
inline constexpr uint32_t kLinuxCooked2 = 276;
}  // namespace linktype

// The medium of a link type (either numbering above); Other for those that cannot be mapped.
TMediumType MediumOfLinkType(uint32_t linkType);

// A short name of a link type: "Ethernet", "Linux cooked v2", "IEEE 802.11 radiotap", ... or
// "link type N" for numbers without one.
std::string LinkTypeName(uint32_t linkType);

// How a frame's Ethernet header came about: captured with the frame, or made by
// EthernetFrameFromLink (zero MAC addresses, which name no station) in place of the bytes the
// frame's own link header took (0 for raw IP, 4 for BSD loopback, 16 for Linux cooked, ...).
// Stored frames keep it in one byte, so that statistics count a frame as it was captured.
struct TLinkOrigin {
  // 0: captured with its Ethernet header; otherwise 1 + the bytes the made header replaced.
  uint8_t Value = 0;

  static constexpr uint32_t kMaxReplaced = 126;  // fits the seven bits a stored frame has
  static TLinkOrigin Replacing(uint32_t bytes) {
    return {static_cast<uint8_t>(1 + (bytes < kMaxReplaced ? bytes : kMaxReplaced))};
  }
  bool MadeHeader() const { return Value != 0; }
  // The captured length of the frame as the file or the adapter held it, from the length of its
  // Ethernet form.
  uint32_t CapturedLength(uint32_t ethernetLength) const {
    if (Value == 0) return ethernetLength;
    return (ethernetLength > 14 ? ethernetLength - 14 : 0) + (Value - 1u);
  }
  friend bool operator==(TLinkOrigin a, TLinkOrigin b) { return a.Value == b.Value; }
};

// Writes the Ethernet form of a frame of `medium` into `out` (at most 65535 bytes: the most a
// stored frame holds) and says how its header came about. A frame too short for its own link
// header becomes a bare 14-byte header with type 0, so it is still seen and counted.
TLinkOrigin EthernetFrameFromLink(TMediumType medium, const uint8_t* data, uint32_t size,
                                  std::vector<uint8_t>& out);

}  // namespace tw
