// Frame classification and the frame-level entry of the decoders.
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"

namespace tw {

TFrameKind ClassifyFrame(const uint8_t* bytes, uint16_t length) {
  if (length < 14) dec::Fail("Insufficient packet length");
  uint16_t type = LoadBE16(bytes + 12);
  if (type == 0 || type > 1500) return fkEthernetII;
  if (length < 16) dec::Fail("Insufficient packet length");
  TFrameKind kind = bytes[14] == 0xFF && bytes[15] == 0xFF ? fk8023Raw : fk8023LLC;
  // The ISL multicast destination 01-00-0C-00-00 overrides the 802.3 kinds.
  if (bytes[0] == 0x01 && bytes[1] == 0x00 && bytes[2] == 0x0C && bytes[3] == 0x00 &&
      bytes[4] == 0x00)
    kind = fkCiscoISL;
  return kind;
}

void DecodeFrame(TDecodeTree& tree, const uint8_t* bytes, uint16_t length) {
  tree.Clear();
  try {
    switch (ClassifyFrame(bytes, length)) {
      case fkEthernetII:
        DecodeEthernetII(tree, bytes, length, 0);
        break;
      case fk8023LLC:
        DecodeEthernet8023(tree, bytes, length, 0);
        break;
      case fk8023Raw:
        DecodeEthernetRaw(tree, bytes, length, 0);
        break;
      case fkCiscoISL:
        dec::NodeNoRange(tree, nullptr, niHeader, "Ethernet Cisco ISL");
        break;
    }
  } catch (const TError& e) {
    dec::NodeNoRange(tree, nullptr, niError, "%s", e.what());
  }
}

std::string_view GetUniversalPacketType(const uint8_t* bytes, uint16_t length) {
  switch (ClassifyFrame(bytes, length)) {
    case fkEthernetII:
      return EtherTypeName(LoadBE16(bytes + 12), true);
    case fk8023LLC:
      return "802.2/802.3";
    case fk8023Raw:
      return "802.3";
    case fkCiscoISL:
      return "Cisco";
  }
  return "Unknown";
}

}  // namespace tw
