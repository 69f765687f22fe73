// Ethernet II, IEEE 802.3 with LLC and IEEE 802.3 raw framing.
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"
#include "shared/reference_db.h"

namespace tw {

namespace dec {

bool DecodeByEtherType(TDecodeTree& tree, uint16_t type, const uint8_t* data, uint16_t length,
                       uint16_t offset) {
  switch (type) {
    case 0x0800:
      DecodeIPv4(false, tree, data, length, offset, nullptr);
      return true;
    case 0x0806:
    case 0x8035:
      DecodeARP(tree, data, length, offset);
      return true;
    case 0x8137:
      DecodeIPX(tree, data, length, offset);
      return true;
    case 0x86DD:
      DecodeIPv6(false, tree, data, length, offset, nullptr);
      return true;
    default:
      return false;
  }
}

}  // namespace dec

namespace {

// The header node with the two MAC address lines.
TDecodeNode* AddMacHeader(TDecodeTree& tree, const char* caption, const uint8_t* data,
                          uint16_t offset) {
  TDecodeNode* header = dec::Node(tree, nullptr, niHeader, offset, 14, "%s", caption);
  dec::Node(tree, header, niHardware, offset, 6, "Destination: %s", MacAddressText(data));
  dec::Node(tree, header, niHardware, offset + 6, 6, "Source: %s", MacAddressText(data + 6));
  return header;
}

// 802.3 framing: the length field is shown; it does not bound the bytes handed on.
TDecodeNode* Add8023Header(TDecodeTree& tree, const char* caption, const uint8_t* data,
                           uint16_t length, uint16_t offset) {
  if (length < 14) dec::Fail("802.3 Ethernet Raw header corrupted");
  TDecodeNode* header = AddMacHeader(tree, caption, data, offset);
  dec::Node(tree, header, niField, offset + 12, 2, "Length: %u bytes", LoadBE16(data + 12));
  return header;
}

}  // namespace

void DecodeEthernetII(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset) {
  if (length < 14) dec::Fail("Ethernet header corrupted");
  TDecodeNode* header = AddMacHeader(tree, "Ethernet header", data, offset);
  uint16_t type = LoadBE16(data + 12);
  dec::Node(tree, header, niField, offset + 12, 2, "Type: 0x%.2x%.2x %s", data[12], data[13],
            EtherTypeName(type, false));
  uint16_t rest = length - 14;
  if (type == 0x8100) {
    DecodeVLAN(false, tree, data + 14, rest, offset + 14, nullptr);
    return;
  }
  if (!dec::DecodeByEtherType(tree, type, data + 14, rest, offset + 14))
    dec::Node(tree, nullptr, niData, offset + 14, rest, "Data (%u bytes)", rest);
}

void DecodeEthernetRaw(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset) {
  Add8023Header(tree, "802.3 Ethernet Raw", data, length, offset);
  DecodeIPX(tree, data + 14, length - 14, offset + 14);
}

void DecodeEthernet8023(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset) {
  Add8023Header(tree, "Ethernet 802.3", data, length, offset);
  DecodeLLC(tree, data + 14, length - 14, offset + 14);
}

}  // namespace tw
