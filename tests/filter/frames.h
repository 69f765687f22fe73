// Hand-made Ethernet frames for the filter tests.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tw::test {

using TFrame = std::vector<uint8_t>;

struct TFrameRecipe {
  uint8_t Dst[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  uint8_t Src[6] = {0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  uint16_t Type = 0x0800;
  uint8_t IPSrc[4] = {10, 0, 0, 1};
  uint8_t IPDst[4] = {192, 168, 1, 2};
  uint8_t Proto = 6;
  uint8_t OptionWords = 0;  // IPv4 options, in 4-byte words
  uint16_t FragOffset = 0;  // in 8-byte units
  bool MoreFragments = false;
  uint16_t SrcPort = 1234;
  uint16_t DstPort = 80;
  std::string_view Payload;
  size_t Length = 0;  // cut (or pad with zeros) to this length when not 0
};

inline void Put16(TFrame& f, size_t at, uint16_t v) {
  f[at] = static_cast<uint8_t>(v >> 8);
  f[at + 1] = static_cast<uint8_t>(v);
}

// Ethernet II; for type 0x0800 an IPv4 header (with options) and a TCP (20 bytes) or UDP
// (8 bytes) header for protocols 6 and 17, then the payload.
inline TFrame MakeFrame(const TFrameRecipe& s) {
  TFrame f(14);
  for (int i = 0; i < 6; ++i) {
    f[i] = s.Dst[i];
    f[6 + i] = s.Src[i];
  }
  Put16(f, 12, s.Type);
  if (s.Type == 0x0800) {
    const size_t ihl = 20 + 4 * size_t(s.OptionWords);
    const size_t l4 = s.Proto == 6 ? 20 : s.Proto == 17 ? 8 : 0;
    f.resize(14 + ihl + l4);
    f[14] = static_cast<uint8_t>(0x40 | (ihl / 4));
    Put16(f, 16, static_cast<uint16_t>(ihl + l4 + s.Payload.size()));
    Put16(f, 20, static_cast<uint16_t>((s.MoreFragments ? 0x2000 : 0) | s.FragOffset));
    f[22] = 64;
    f[23] = s.Proto;
    for (int i = 0; i < 4; ++i) {
      f[26 + i] = s.IPSrc[i];
      f[30 + i] = s.IPDst[i];
    }
    for (size_t i = 34; i < 14 + ihl; ++i) f[i] = 1;  // NOP options
    if (l4) {
      Put16(f, 14 + ihl, s.SrcPort);
      Put16(f, 14 + ihl + 2, s.DstPort);
      if (s.Proto == 6) f[14 + ihl + 12] = 0x50;
    }
  }
  f.insert(f.end(), s.Payload.begin(), s.Payload.end());
  if (s.Length) f.resize(s.Length);
  return f;
}

inline TFrame MakeArp() {
  TFrameRecipe s;
  s.Type = 0x0806;
  TFrame f = MakeFrame(s);
  f.resize(42);
  return f;
}

}  // namespace tw::test
