// Frames of links without an Ethernet header, as the kernel hands them over: the first byte
// picks the link, the rest is the frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/shared/link_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const tw::TMediumType kMedia[] = {
      tw::TMediumType::RawIP, tw::TMediumType::LinuxCooked, tw::TMediumType::LinuxCooked2,
      tw::TMediumType::PPP,   tw::TMediumType::Null,        tw::TMediumType::Ethernet,
      tw::TMediumType::Other};
  const tw::TMediumType medium = kMedia[data[0] % (sizeof kMedia / sizeof kMedia[0])];
  std::vector<uint8_t> out;
  tw::EthernetFrameFromLink(medium, data + 1, static_cast<uint32_t>(size - 1), out);
  // Every frame comes out whole enough to be stored: at most 65535 bytes, and a full Ethernet
  // header unless the frame already was one.
  if (out.size() > 65535) std::abort();
  if (medium != tw::TMediumType::Ethernet && medium != tw::TMediumType::Other && out.size() < 14)
    std::abort();
  return 0;
}
