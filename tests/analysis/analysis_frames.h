// Hand-made frames for the statistics engines: Ethernet II with IPv4 or IPv6 and TCP/UDP, cut or
// padded to an exact captured length.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tw::test {

using TFrame = std::vector<uint8_t>;

struct TFrameRecipe {
  uint8_t MacDst[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  uint8_t MacSrc[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  uint16_t EtherType = 0x0800;
  uint8_t Protocol = 6;
  uint8_t IpSrc[4] = {10, 0, 0, 1};
  uint8_t IpDst[4] = {10, 0, 0, 2};
  uint16_t SourcePort = 1025;
  uint16_t DestinationPort = 80;
  int OptionWords = 0;          // IPv4 options, in 4-byte words
  uint16_t FragmentOffset = 0;  // in 8-byte units
  int VlanTags = 0;
  size_t Length = 60;  // captured length: cut or padded with zeros
};

inline void Put16(TFrame& f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v >> 8);
  f[at + 1] = static_cast<uint8_t>(v);
}

inline TFrame MakeFrame(const TFrameRecipe& s) {
  TFrame f(14 + 4 * s.VlanTags + 60 + 4 * s.OptionWords + 40, 0);
  std::memcpy(f.data(), s.MacDst, 6);
  std::memcpy(f.data() + 6, s.MacSrc, 6);
  size_t at = 12;
  for (int t = 0; t < s.VlanTags; ++t, at += 4) {
    Put16(f, at, 0x8100);
    Put16(f, at + 2, static_cast<uint16_t>(100 + t));
  }
  Put16(f, at, s.EtherType);
  at += 2;
  if (s.EtherType == 0x0800) {
    f[at] = static_cast<uint8_t>(0x45 + s.OptionWords);
    Put16(f, at + 2, static_cast<uint16_t>(s.Length - at));
    Put16(f, at + 6, s.FragmentOffset);
    f[at + 8] = 64;
    f[at + 9] = s.Protocol;
    std::memcpy(f.data() + at + 12, s.IpSrc, 4);
    std::memcpy(f.data() + at + 16, s.IpDst, 4);
    for (int w = 0; w < s.OptionWords; ++w) f[at + 20 + 4 * w] = 1;  // NOP options
    at += 20 + 4 * s.OptionWords;
    Put16(f, at, s.SourcePort);
    Put16(f, at + 2, s.DestinationPort);
    if (s.Protocol == 6) f[at + 12] = 0x50;
  }
  f.resize(s.Length, 0);
  return f;
}

// An IPv6 frame between two addresses that differ in their last byte.
inline TFrame MakeIPv6Frame(uint8_t source, uint8_t destination, size_t length = 74) {
  TFrame f(std::max<size_t>(length, 54), 0);
  f[5] = 1;
  f[11] = 2;
  Put16(f, 12, 0x86DD);
  f[14] = 0x60;
  f[20] = 17;
  f[22 + 0] = 0x20;
  f[22 + 1] = 0x01;
  f[22 + 15] = source;
  f[38 + 0] = 0x20;
  f[38 + 1] = 0x01;
  f[38 + 15] = destination;
  f.resize(length);
  return f;
}

}  // namespace tw::test
