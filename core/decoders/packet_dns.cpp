// DNS.
// Placeholder until the DNS decoder is written: the message shows as the UDP data node.
#include <algorithm>

#include "decoders/decoder_util.h"
#include "decoders/decoders.h"

namespace tw {

void DecodeDNS(TDecodeTree& tree, const uint8_t* /*data*/, uint16_t captured, uint16_t offset,
               uint16_t length, TDecodeNode* parent) {
  uint16_t n = std::min(captured, length);
  if (n == 0)
    dec::NodeNoRange(tree, parent, niData, "No payload");
  else
    dec::Node(tree, parent, niData, offset, n, "Data: %u bytes", n);
}

}  // namespace tw
