// IEEE 802.1Q VLAN tag.
#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"

namespace tw {

void DecodeVLAN(bool /*embedded*/, const TDecodeScope& scope) {
  TDecodeNode* parent = scope.Parent;
  const dec::TCursor c(scope, "VLAN header corrupted");
  c.Need(0, 4);
  TDecodeNode* header = c.Node(parent, niHeader, 0, 4, "VLAN header");
  const dec::TCursor h = c.Under(header);
  const uint16_t tci = h.BE16(0);
  h.Field(0, 2, "Priority: %u", tci >> 13);
  h.Field(0, 2, "CFI: %u", tci >> 12 & 1);
  h.Field(0, 2, "VLAN ID: %u", tci & 0x0FFF);
  const uint16_t type = h.BE16(2);
  if (type >= 1 && type <= 1500) {
    // An 802.3 length: raw IPX when the next two bytes are FF FF, else an LLC header.
    c.Need(0, 6, "Insufficient packet length");
    const TDecodeScope rest = c.Scope(4, nullptr);
    if (c.U8(4) == 0xFF && c.U8(5) == 0xFF) {
      h.Field(2, 2, "Next protocol: 802.3 Raw/IPX");
      DecodeIPX(rest);
    } else {
      h.Field(2, 2, "Next protocol: 802.2/LLC");
      DecodeLLC(rest);
    }
    return;
  }
  h.Field(2, 2, "Next protocol: 0x%.4x (%s)", type, EtherTypeName(type, true));
  const TDecodeScope rest = c.Scope(4, nullptr);
  // A second tag (0x8100) is not followed.
  if (!dec::DecodeByEtherType(type, rest))
    c.Node(parent, niData, 4, rest.Length, "Data (%u bytes)", rest.Length);
}

}  // namespace tw
