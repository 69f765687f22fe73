// Frame classification and the frame-level entry of the decoders.
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/decoders/frame_locator.h"

namespace tw {

// Raises the decoder error for an undetermined frame, so callers never get fkUnknown back.
TFrameKind ClassifyFrame(const uint8_t* bytes, uint16_t length) {
  const TFrameKind kind = FrameKind(bytes, length);
  if (kind == fkUnknown) dec::Fail("Insufficient packet length");
  return kind;
}

void DecodeFrame(TDecodeTree& tree, const uint8_t* bytes, uint16_t length) {
  // The tree is emptied first. A decode that throws TError keeps the nodes added before the
  // failure, followed by one top-level error node with the exception text.
  tree.Clear();
  try {
    switch (ClassifyFrame(bytes, length)) {
      case fkEthernetII:
        DecodeEthernetII({tree, nullptr, bytes, length, 0});
        break;
      case fk8023LLC:
        DecodeEthernet8023({tree, nullptr, bytes, length, 0});
        break;
      case fk8023Raw:
        DecodeEthernetRaw({tree, nullptr, bytes, length, 0});
        break;
      case fkCiscoISL:
        dec::NodeNoRange(tree, nullptr, niHeader, "Ethernet Cisco ISL");
        break;
    }
  } catch (const TError& e) {
    dec::NodeNoRange(tree, nullptr, niError, "%s", e.what());
  }
}

// Unlike DecodeFrame, this lets the classification error reach the caller. For Ethernet II the
// EtherType comes from bytes 12 and 13.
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
