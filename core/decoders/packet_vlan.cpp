// IEEE 802.1Q VLAN tag.
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"

namespace tw {

void DecodeVLAN(bool /*embedded*/, TDecodeTree& tree, const uint8_t* data, uint16_t length,
                uint16_t offset, TDecodeNode* parent) {
  if (length < 4) dec::Fail("VLAN header corrupted");
  TDecodeNode* header = dec::Node(tree, parent, niHeader, offset, 4, "VLAN header");
  uint16_t tci = LoadBE16(data);
  dec::Node(tree, header, niField, offset, 2, "Priority: %u", tci >> 13);
  dec::Node(tree, header, niField, offset, 2, "CFI: %u", tci >> 12 & 1);
  dec::Node(tree, header, niField, offset, 2, "VLAN ID: %u", tci & 0x0FFF);
  uint16_t type = LoadBE16(data + 2);
  if (type >= 1 && type <= 1500) {
    // An 802.3 length: raw IPX when the next two bytes are FF FF, else an LLC header.
    if (length < 6) dec::Fail("Insufficient packet length");
    if (data[4] == 0xFF && data[5] == 0xFF) {
      dec::Node(tree, header, niField, offset + 2, 2, "Next protocol: 802.3 Raw/IPX");
      DecodeIPX(tree, data + 4, length - 4, offset + 4);
    } else {
      dec::Node(tree, header, niField, offset + 2, 2, "Next protocol: 802.2/LLC");
      DecodeLLC(tree, data + 4, length - 4, offset + 4);
    }
    return;
  }
  dec::Node(tree, header, niField, offset + 2, 2, "Next protocol: 0x%.4x (%s)", type,
            EtherTypeName(type, true));
  uint16_t rest = length - 4;
  // A second tag (0x8100) is not followed.
  if (!dec::DecodeByEtherType(tree, type, data + 4, rest, offset + 4))
    dec::Node(tree, parent, niData, offset + 4, rest, "Data (%u bytes)", rest);
}

}  // namespace tw
