// IPsec: AH and the clear part of ESP.
// Placeholder until the IPsec decoder is written: the headers are shown without their fields,
// but the chain still advances past them.
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"

namespace tw {

void DecodeAH(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset,
              uint16_t& consumed, uint8_t& next, TDecodeNode* parent) {
  if (length < 12) dec::Fail("AH corrupted");
  uint16_t size = static_cast<uint16_t>(data[1] * 4 + 8);
  next = data[0];
  if (length < size) dec::Fail("AH corrupted (length out of packet bounds)");
  dec::Node(tree, parent, niHeader, offset, size, "AH");
  consumed += size;
}

void DecodeESP(TDecodeTree& tree, const uint8_t* /*data*/, uint16_t length, uint16_t offset,
               uint16_t& consumed, uint8_t& next, TDecodeNode* parent) {
  if (length < 8) dec::Fail("ESP corrupted");
  dec::Node(tree, parent, niHeader, offset, 8, "ESP header");
  consumed += 8;
  next = 255;
}

}  // namespace tw
