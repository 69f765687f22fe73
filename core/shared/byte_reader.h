// Loads of big- and little-endian fields, and the checked view of a frame's bytes that walkers
// read them through. Every length in a packet is attacker-controlled: check before each load.
#pragma once

#include <cstdint>
#include <cstring>

namespace tw {

// Unchecked loads for code that has already checked the length.
inline uint16_t LoadBE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t LoadLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Six bytes (a MAC address) as a number, the first byte lowest. Two plain loads: a copy into a
// zeroed word would be stored in two parts and read back whole, which stalls the processor.
inline uint64_t LoadLE48(const uint8_t* p) {
  return uint64_t(LoadLE32(p)) | uint64_t(LoadLE16(p + 4)) << 32;
}
inline uint64_t LoadLE64(const uint8_t* p) {
  return uint64_t(LoadLE32(p)) | uint64_t(LoadLE32(p + 4)) << 32;
}

// Bytes of a frame or a record with the check every read needs, for code that walks frames
// without exceptions and allocates nothing (the frame locator, the TCP segment reader): test
// with Has, then load with the Load functions above. Decoders read through dec::TCursor
// (core/decoders/decode_cursor.h) instead, which fails with the decoder's own error text and
// adds each field's node.
struct TByteView {
  const uint8_t* P = nullptr;
  uint32_t Len = 0;

  // `count` bytes from `offset` are present (no overflow for any arguments).
  bool Has(uint32_t offset, uint32_t count) const { return offset <= Len && count <= Len - offset; }
};

}  // namespace tw
