// Ethernet II, IEEE 802.3 with LLC and IEEE 802.3 raw framing.
#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/shared/reference_db.h"

namespace tw {

namespace dec {

bool DecodeByEtherType(uint16_t type, const TDecodeScope& scope) {
  switch (type) {
    case 0x0800:
      DecodeIPv4(scope, false);
      return true;
    case 0x0806:
    case 0x8035:
      DecodeARP(scope);
      return true;
    case 0x8137:
      DecodeIPX(scope);
      return true;
    case 0x86DD:
      DecodeIPv6(scope);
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
TDecodeScope Add8023Header(const TDecodeScope& scope, const char* caption) {
  const dec::TCursor c(scope, "802.3 Ethernet Raw header corrupted");
  c.Need(0, 14);
  TDecodeNode* header = AddMacHeader(c, caption);
  c.Field(header, 12, 2, "Length: %u bytes", c.BE16(12));
  return c.Scope(14, nullptr);
}

}  // namespace

void DecodeEthernetII(const TDecodeScope& scope) {
  const dec::TCursor c(scope, "Ethernet header corrupted");
  c.Need(0, 14);
  TDecodeNode* header = AddMacHeader(c, "Ethernet header");
  const uint16_t type = c.BE16(12);
  c.Field(header, 12, 2, "Type: 0x%.2x%.2x %s", c.U8(12), c.U8(13), EtherTypeName(type, false));
  const TDecodeScope rest = c.Scope(14, nullptr);
  if (type == 0x8100) {
    DecodeVLAN(false, rest);
    return;
  }
  if (!dec::DecodeByEtherType(type, rest))
    c.Node(nullptr, niData, 14, rest.Length, "Data (%u bytes)", rest.Length);
}

void DecodeEthernetRaw(const TDecodeScope& scope) {
  DecodeIPX(Add8023Header(scope, "802.3 Ethernet Raw"));
}

void DecodeEthernet8023(const TDecodeScope& scope) {
  DecodeLLC(Add8023Header(scope, "Ethernet 802.3"));
}

}  // namespace tw
