// Frames of links without an Ethernet header (tun, WireGuard, PPP, BSD loopback, the "any"
// device's cooked headers) are given one, so every later stage sees Ethernet frames: zero MAC
// addresses and the EtherType of the packet, followed by the packet from its network-layer header
// on. Live capture and the capture file readers both store frames this way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

// Link types of a packet (what its bytes start with).
enum TMediumType : int {
  mtEthernet = 0,
  mtRawIP = 1,
  mtLinuxCooked = 2,
  mtLinuxCooked2 = 3,
  mtPPP = 4,
  mtNull = 5,  // BSD loopback: a 4-byte address family in either byte order
  mtOther = 99
};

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

// The medium of a link type (either numbering above); mtOther for those that cannot be mapped.
TMediumType MediumOfLinkType(uint32_t linkType);

// A short name of a link type: "Ethernet", "Linux cooked v2", "IEEE 802.11 radiotap", ... or
// "link type N" for numbers without one.
std::string LinkTypeName(uint32_t linkType);

// Writes the Ethernet form of a frame of `medium` into `out` (at most 65535 bytes: the most a
// stored frame holds). A frame too short for its own link header becomes a bare 14-byte header
// with type 0, so it is still seen and counted.
void EthernetFrameFromLink(TMediumType medium, const uint8_t* data, uint32_t size,
                           std::vector<uint8_t>& out);

}  // namespace tw
