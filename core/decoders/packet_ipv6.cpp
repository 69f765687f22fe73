// IPv6 and its extension headers.
// Placeholder until the IPv6 decoder is written: the payload shows as one data node.
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"
#include "shared/ip_util.h"

namespace tw {

void DecodeIPv6(bool /*embedded*/, TDecodeTree& tree, const uint8_t* /*data*/, uint16_t length,
                uint16_t offset, TDecodeNode* parent) {
  dec::Node(tree, parent, niData, offset, length, "Data (%u bytes)", length);
}

void DecodeIPv6Options(TDecodeTree&, const uint8_t*, uint16_t length, uint16_t, uint16_t&,
                       uint8_t&) {
  (void)length;
  dec::Fail("IPv6 \"Options\" extension corrupted");
}

void DecodeIPv6Routing(TDecodeTree&, const uint8_t*, uint16_t, uint16_t, uint16_t&, uint8_t&) {
  dec::Fail("IPv6 \"Route\" extension corrupted");
}

void DecodeIPv6Fragment(TDecodeTree&, const uint8_t*, uint16_t, uint16_t, uint16_t&, uint8_t&,
                        uint16_t&) {
  dec::Fail("IPv6 \"Fragment\" extension corrupted");
}

std::string IPv6AddressText(const uint8_t* address16) {
  return TIPAddr::FromV6(address16).Text();
}

}  // namespace tw
