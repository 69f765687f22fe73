// ICMPv6.
// Placeholder until the ICMPv6 decoder is written: the message shows as one data node.
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"

namespace tw {

std::string_view Icmpv6TypeName(uint8_t type) {
  switch (type) {
    case 1:
      return "Destination unreachable";
    case 2:
      return "Packet too big";
    case 3:
      return "Time exceeded";
    case 4:
      return "Parameter problem";
    case 128:
      return "Echo request";
    case 129:
      return "Echo reply";
    case 130:
      return "Group Membership Query";
    case 131:
      return "Group Membership Report";
    case 132:
      return "Group Membership Reduction";
    case 133:
      return "Router Solicitation";
    case 134:
      return "Router Advertisement";
    case 135:
      return "Neighbor Solicitation";
    case 136:
      return "Neighbor Advertisement";
    case 137:
      return "Redirect";
    case 138:
      return "Router Renumbering";
    case 139:
      return "ICMP Node Information Query";
    case 140:
      return "ICMP Node Information Response";
    case 141:
      return "Inverse Neighbor Discovery Solicitation";
    case 142:
      return "Inverse Neighbor Discovery Advertisement";
    case 143:
      return "Home Agent Address Discovery Request";
    case 144:
      return "Home Agent Address Discovery Reply";
    case 145:
      return "Mobile Prefix Solicitation";
    case 146:
      return "Mobile Prefix Advertisement";
    default:
      return "Unknown";
  }
}

void DecodeICMPv6(TDecodeTree& tree, const uint8_t* /*data*/, uint16_t length, uint16_t offset,
                  const uint8_t* /*source16*/, const uint8_t* /*destination16*/,
                  uint16_t /*declaredLength*/, TDecodeNode* parent) {
  dec::Node(tree, parent, niData, offset, length, "Data: %u bytes", length);
}

}  // namespace tw
