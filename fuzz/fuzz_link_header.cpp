// Frames of links without an Ethernet header, as the kernel hands them over: the first byte
// picks the link, the rest is the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/shared/link_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const tw::TMediumType kMedia[] = {tw::mtRawIP, tw::mtLinuxCooked, tw::mtLinuxCooked2,
                                           tw::mtPPP,   tw::mtNull,        tw::mtEthernet,
                                           tw::mtOther};
  const tw::TMediumType medium = kMedia[data[0] % (sizeof kMedia / sizeof kMedia[0])];
  std::vector<uint8_t> out;
  tw::EthernetFrameFromLink(medium, data + 1, static_cast<uint32_t>(size - 1), out);
  // Every frame comes out whole enough to be stored: at most 65535 bytes, and a full Ethernet
  // header unless the frame already was one.
  if (out.size() > 65535) std::abort();
  if (medium != tw::mtEthernet && medium != tw::mtOther && out.size() < 14) std::abort();
  return 0;
}
