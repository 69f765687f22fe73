// Bounds-checked reads of big-endian fields from a frame or file. Every length in a packet is
// attacker-controlled: read through these, never through raw pointer arithmetic.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "core/shared/errors.h"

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

// A view of bytes whose reads throw TDecodeError(message) when they would leave the view.
class TByteReader {
 public:
  TByteReader(std::span<const uint8_t> bytes, std::string errorMessage)
      : FBytes(bytes), FError(std::move(errorMessage)) {}

  size_t Size() const { return FBytes.size(); }
  bool Has(size_t offset, size_t count) const {
    return offset <= FBytes.size() && count <= FBytes.size() - offset;
  }
  void Need(size_t offset, size_t count) const {
    if (!Has(offset, count)) throw TDecodeError(FError);
  }
  uint8_t U8(size_t offset) const {
    Need(offset, 1);
    return FBytes[offset];
  }
  uint16_t BE16(size_t offset) const {
    Need(offset, 2);
    return LoadBE16(FBytes.data() + offset);
  }
  uint32_t BE32(size_t offset) const {
    Need(offset, 4);
    return LoadBE32(FBytes.data() + offset);
  }
  uint16_t LE16(size_t offset) const {
    Need(offset, 2);
    return LoadLE16(FBytes.data() + offset);
  }
  uint32_t LE32(size_t offset) const {
    Need(offset, 4);
    return LoadLE32(FBytes.data() + offset);
  }
  std::span<const uint8_t> Sub(size_t offset, size_t count) const {
    Need(offset, count);
    return FBytes.subspan(offset, count);
  }
  const uint8_t* Data() const { return FBytes.data(); }

 private:
  std::span<const uint8_t> FBytes;
  std::string FError;
};

}  // namespace tw
