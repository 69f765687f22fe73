// What the statistics engines read from a frame: the link-layer key, the addresses and the IP and
// transport headers. All counting goes through LocateAnalysisHeaders, the one place that turns a
// frame's layout (the engine's frame locator) into what the counters read; every offset it
// returns lies inside the captured bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/shared/link_header.h"

namespace tw {

struct TAnalysisHeaders {
  // 0 when the frame cannot be classified (shorter than 14 bytes, or a 14- or 15-byte 802.3
  // frame); otherwise the key of the protocol distribution's first level: the EtherType at bytes
  // 12-13 for Ethernet II, else the frame kind (2 802.3 with LLC, 3 802.3 raw, 4 Cisco ISL).
  uint16_t FrameKey = 0;
  bool Classified = false;
  // 4 or 6 when a whole IPv4 (at least 20 bytes, header length as stated when it fits) or IPv6
  // header (40 bytes) of its version follows the Ethernet II header and its VLAN tags; 0
  // otherwise (IP inside LLC/SNAP, PPPoE or MPLS is not counted).
  uint8_t IpVersion = 0;
  uint16_t IpOffset = 0;
  // IPv4: the protocol field; IPv6: the next-header field of the fixed header.
  uint8_t Protocol = 0;
  // IPv4: the fragment offset is zero (a first or unfragmented datagram). IPv6: always true.
  bool FirstFragment = false;
  // IPv4 only: where the transport header starts (after the header length the header states),
  // and whether the TCP (20 bytes) or UDP (8 bytes) header lies whole inside the captured bytes
  // of a sound first fragment.
  uint16_t TransportOffset = 0;
  bool HasPorts = false;
  uint16_t SourcePort = 0;
  uint16_t DestinationPort = 0;
};

// Frames of at most 65535 captured bytes, from the Ethernet destination address on.
TAnalysisHeaders LocateAnalysisHeaders(const uint8_t* bytes, uint16_t length);

// One frame for the engines' batch entries: its bytes (valid until the batch is counted) and its
// headers, located once for every engine that counts it.
struct TAnalysisFrame {
  const uint8_t* Bytes = nullptr;
  uint16_t Length = 0;
  TAnalysisHeaders Headers;
  // How the Ethernet header came about: a header made for a frame of another link is no part of
  // what was captured, and its zero MAC addresses name no station.
  TLinkOrigin Origin;
  // The length the statistics count: the frame as captured (at most 65535).
  uint16_t CapturedLength() const {
    const uint32_t n = Origin.CapturedLength(Length);
    return static_cast<uint16_t>(n < 65535 ? n : 65535);
  }
};

// Fills a frame's Headers from its Bytes and Length.
inline void LocateAnalysisHeaders(TAnalysisFrame& frame) {
  frame.Headers = LocateAnalysisHeaders(frame.Bytes, frame.Length);
}

using TAnalysisFrames = std::span<const TAnalysisFrame>;

}  // namespace tw
