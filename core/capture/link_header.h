// Frames of links without an Ethernet header (tun, WireGuard, PPP, the "any" device's cooked
// headers) are given one, so every later stage sees Ethernet frames: zero MAC addresses and the
// EtherType of the packet, followed by the packet from its network-layer header on.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/packet.h"

namespace tw {

// The medium of a libpcap link type (DLT_*); mtOther for those the capture layer cannot map.
TMediumType MediumOfLinkType(int linkType);

// Writes the Ethernet form of a frame of `medium` into `out` (at most 65535 bytes: the most a
// stored frame holds). A frame too short for its own link header becomes a bare 14-byte header
// with type 0, so it is still seen and counted.
void EthernetFrameFromLink(TMediumType medium, const uint8_t* data, uint32_t size,
                           std::vector<uint8_t>& out);

}  // namespace tw
