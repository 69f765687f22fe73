// IPsec: the Authentication Header and the clear part of the Encapsulating Security Payload.
// Both are links of the IPv4 and IPv6 header chains: each adds what it consumed and says which
// protocol follows.
#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"

namespace tw {

void DecodeAH(const TDecodeScope& scope, uint16_t& consumed, uint8_t& next) {
  const dec::TCursor c(scope, "AH corrupted");
  c.Need(0, 12);
  TDecodeNode* header = c.Node(scope.Parent, niHeader, 0, 12, "AH");
  const dec::TCursor h = c.Under(header);
  next = h.U8(0);
  const uint8_t words = h.U8(1);
  const uint32_t size = words * 4u + 8;
  h.Field(0, 1, "Next header: %s (0x%.2x)", IpProtocolName(next), next);
  h.Field(1, 1, "Auth. Data Length: %u (%u bytes)", words, size);
  h.Field32(4, "SPI: 0x%.8x");
  const uint32_t sequence = h.BE32(8);
  h.Field(8, 4, "Sequence number: 0x%.8x (%u)", sequence, sequence);
  c.Need(0, size, "AH corrupted (length out of packet bounds)");
  // The length field cannot be smaller than the fixed part just shown.
  if (size < 12) dec::Fail("AH corrupted");
  h.Node(header, niData, 12, size - 12, "Integrity Check Value");
  SetNodeParams(header, niHeader, scope.Offset, static_cast<uint16_t>(size));
  consumed = static_cast<uint16_t>(consumed + size);
}

void DecodeESP(const TDecodeScope& scope, uint16_t& consumed, uint8_t& next) {
  const dec::TCursor c(scope, "ESP corrupted");
  c.Need(0, 8);
  TDecodeNode* header = c.Node(scope.Parent, niHeader, 0, 8, "ESP header");
  const dec::TCursor h = c.Under(header);
  h.Field32(0, "SPI: 0x%.8x");
  const uint32_t sequence = h.BE32(4);
  h.Field(4, 4, "Sequence number: 0x%.8x (%u)", sequence, sequence);
  consumed = static_cast<uint16_t>(consumed + 8);
  // The rest is encrypted: nothing follows that could be handed on.
  next = 255;
}

}  // namespace tw
