// Ethernet II, IEEE 802.3 with LLC and IEEE 802.3 raw framing.
#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/shared/reference_db.h"

namespace tw {

namespace dec {

bool DecodeByEtherType(TDecodeTree& tree, uint16_t type, const uint8_t* data, uint16_t length,
                       uint16_t offset) {
  switch (type) {
    case 0x0800:
      DecodeIPv4({tree, nullptr, data, length, offset}, false);
      return true;
    case 0x0806:
    case 0x8035:
      DecodeARP(tree, data, length, offset);
      return true;
    case 0x8137:
      DecodeIPX(tree, data, length, offset);
      return true;
    case 0x86DD:
      DecodeIPv6({tree, nullptr, data, length, offset});
      return true;
    default:
      return false;
  }
}

}  // namespace dec

namespace {

// The header node with the two MAC address lines; `c` holds at least the 14 header bytes.
TDecodeNode* AddMacHeader(const dec::TCursor& c, const char* caption) {
  TDecodeNode* header = c.Node(nullptr, niHeader, 0, 14, "%s", caption);
  c.Node(header, niHardware, 0, 6, "Destination: %s", MacAddressText(c.Bytes(0, 6)));
  c.Node(header, niHardware, 6, 6, "Source: %s", MacAddressText(c.Bytes(6, 6)));
  return header;
}

// 802.3 framing: the length field is shown; it does not bound the bytes handed on. Returns the
// scope after the header.
TDecodeScope Add8023Header(TDecodeTree& tree, const char* caption, const uint8_t* data,
                           uint16_t length, uint16_t offset) {
  const dec::TCursor c(tree, nullptr, data, length, offset, "802.3 Ethernet Raw header corrupted");
  c.Need(0, 14);
  TDecodeNode* header = AddMacHeader(c, caption);
  c.Field(header, 12, 2, "Length: %u bytes", c.BE16(12));
  return c.Scope(14, nullptr);
}

}  // namespace

void DecodeEthernetII(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset) {
  const dec::TCursor c(tree, nullptr, data, length, offset, "Ethernet header corrupted");
  c.Need(0, 14);
  TDecodeNode* header = AddMacHeader(c, "Ethernet header");
  const uint16_t type = c.BE16(12);
  c.Field(header, 12, 2, "Type: 0x%.2x%.2x %s", c.U8(12), c.U8(13), EtherTypeName(type, false));
  const TDecodeScope rest = c.Scope(14, nullptr);
  if (type == 0x8100) {
    DecodeVLAN(false, tree, rest.Data, rest.Length, rest.Offset, nullptr);
    return;
  }
  if (!dec::DecodeByEtherType(tree, type, rest.Data, rest.Length, rest.Offset))
    c.Node(nullptr, niData, 14, rest.Length, "Data (%u bytes)", rest.Length);
}

void DecodeEthernetRaw(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset) {
  const TDecodeScope rest = Add8023Header(tree, "802.3 Ethernet Raw", data, length, offset);
  DecodeIPX(tree, rest.Data, rest.Length, rest.Offset);
}

void DecodeEthernet8023(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset) {
  const TDecodeScope rest = Add8023Header(tree, "Ethernet 802.3", data, length, offset);
  DecodeLLC(tree, rest.Data, rest.Length, rest.Offset);
}

}  // namespace tw
