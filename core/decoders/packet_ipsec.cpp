// IPsec: the Authentication Header and the clear part of the Encapsulating Security Payload.
// Both are links of the IPv4 and IPv6 header chains: each adds what it consumed and says which
// protocol follows.
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"

namespace tw {

void DecodeAH(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset,
              uint16_t& consumed, uint8_t& next, TDecodeNode* parent) {
  const uint16_t o = offset;
  if (length < 12) dec::Fail("AH corrupted");
  TDecodeNode* header = dec::Node(tree, parent, niHeader, o, 12, "AH");
  next = data[0];
  const uint16_t size = static_cast<uint16_t>(data[1] * 4 + 8);
  dec::Node(tree, header, niField, o, 1, "Next header: %s (0x%.2x)", IpProtocolName(data[0]),
            data[0]);
  dec::Node(tree, header, niField, o + 1, 1, "Auth. Data Length: %u (%u bytes)", data[1], size);
  dec::Node(tree, header, niField, o + 4, 4, "SPI: 0x%.8x", LoadBE32(data + 4));
  const uint32_t sequence = LoadBE32(data + 8);
  dec::Node(tree, header, niField, o + 8, 4, "Sequence number: 0x%.8x (%u)", sequence, sequence);
  if (length < size) dec::Fail("AH corrupted (length out of packet bounds)");
  // The length field cannot be smaller than the fixed part just shown.
  if (size < 12) dec::Fail("AH corrupted");
  dec::Node(tree, header, niData, o + 12, size - 12, "Integrity Check Value");
  SetNodeParams(header, niHeader, o, size);
  consumed += size;
}

void DecodeESP(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset,
               uint16_t& consumed, uint8_t& next, TDecodeNode* parent) {
  const uint16_t o = offset;
  if (length < 8) dec::Fail("ESP corrupted");
  TDecodeNode* header = dec::Node(tree, parent, niHeader, o, 8, "ESP header");
  dec::Node(tree, header, niField, o, 4, "SPI: 0x%.8x", LoadBE32(data));
  const uint32_t sequence = LoadBE32(data + 4);
  dec::Node(tree, header, niField, o + 4, 4, "Sequence number: 0x%.8x (%u)", sequence, sequence);
  consumed += 8;
  // The rest is encrypted: nothing follows that could be handed on.
  next = 255;
}

}  // namespace tw
