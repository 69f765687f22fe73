// Whole frames through DecodeFrame, seeded with frames that reach the IPv6, ICMPv6, DNS, DHCP,
// AH/ESP and IPX decoders. Besides memory errors it stops on a node whose byte range leaves
// the frame, and on a tree that does not end where the decode ended (an error node last, or
// none at all).
#include <cstdint>
#include <cstdlib>

#include "decoders/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  static tw::TDecodeTree tree;
  tw::DecodeFrame(tree, data, static_cast<uint16_t>(size));
  if (tree.Empty()) std::abort();
  size_t errors = 0;
  tree.ForEach([&](const tw::TDecodeNode& node) {
    if (node.HasRange() && size_t(node.RangeOffset()) + node.RangeLength() > size) std::abort();
    if (node.ImageIndex() == tw::niError) ++errors;
  });
  if (errors > 1 || (errors == 1 && tree.TopLevel().back()->ImageIndex() != tw::niError))
    std::abort();
  return 0;
}
