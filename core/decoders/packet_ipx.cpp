// Novell IPX and its sub-protocols (SPX, RIP, SAP, message and serialization packets).
// Placeholder until the IPX decoders are written: the datagram shows as one data node.
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"

namespace tw {

std::string_view IpxPacketTypeName(uint8_t type) {
  switch (type) {
    case 0:
      return "Hello or SAP";
    case 1:
      return "RIP";
    case 2:
      return "Echo";
    case 3:
      return "Error";
    case 4:
      return "PEP";
    case 5:
      return "SPX";
    case 17:
      return "NCP";
    case 20:
      return "NetBios";
    default:
      return "Unknown";
  }
}

void DecodeIPX(TDecodeTree& tree, const uint8_t* /*data*/, uint16_t length, uint16_t offset) {
  dec::Node(tree, nullptr, niData, offset, length, "Data (%u bytes)", length);
}

void DecodeSPX(TDecodeTree&, const uint8_t*, uint16_t, uint16_t, uint16_t&) {}
void DecodeIpxRip(TDecodeTree&, const uint8_t*, uint16_t, uint16_t, uint16_t&) {}
void DecodeIpxSap(TDecodeTree&, const uint8_t*, uint16_t, uint16_t, uint16_t&) {}
void DecodeIpxMessage(TDecodeTree&, const uint8_t*, uint16_t, uint16_t, uint16_t&) {}
void DecodeIpxSerialization(TDecodeTree&, const uint8_t*, uint16_t, uint16_t, uint16_t&) {}

}  // namespace tw
