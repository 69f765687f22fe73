#include "core/shared/inet_checksum.h"

#include <bit>
#include <cstring>

namespace tw {

namespace {

// One's-complement sum of native-order 64-bit loads with end-around carry. The result, folded
// to 16 bits, is the sum of the bytes read as native 16-bit words.
inline uint64_t AddCarry(uint64_t sum, uint64_t value) {
  sum += value;
  return sum + (sum < value);
}

uint16_t NativeSum(const uint8_t* p, size_t n) {
  uint64_t s0 = 0, s1 = 0;
  while (n >= 16) {
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    s0 = AddCarry(s0, a);
    s1 = AddCarry(s1, b);
    p += 16;
    n -= 16;
  }
  if (n) {
    uint8_t tail[16] = {};
    std::memcpy(tail, p, n);
    uint64_t a, b;
    std::memcpy(&a, tail, 8);
    std::memcpy(&b, tail + 8, 8);
    s0 = AddCarry(s0, a);
    s1 = AddCarry(s1, b);
  }
  uint64_t s = AddCarry(s0, s1);
  s = (s & 0xFFFFFFFF) + (s >> 32);
  s = (s & 0xFFFFFFFF) + (s >> 32);
  s = (s & 0xFFFF) + (s >> 16);
  s = (s & 0xFFFF) + (s >> 16);
  return static_cast<uint16_t>(s);
}

// Adds the bytes with the 16-bit field at `zeroField` left out (taken as zero). The field's
// offset is even in every header that has one, so both pieces start on a word boundary.
void AddZeroed(TInetSum& sum, const uint8_t* data, size_t count, long zeroField) {
  if (zeroField < 0 || static_cast<size_t>(zeroField) + 2 > count || (zeroField & 1)) {
    sum.Add(data, count);
    return;
  }
  size_t f = static_cast<size_t>(zeroField);
  sum.Add(data, f);
  sum.Add(data + f + 2, count - f - 2);
}

}  // namespace

void TInetSum::Add(const uint8_t* data, size_t count) {
  uint16_t s = NativeSum(data, count);
  if constexpr (std::endian::native == std::endian::little)
    s = static_cast<uint16_t>(s << 8 | s >> 8);
  FSum += s;
}

uint16_t TInetSum::Sum() const {
  uint64_t s = FSum;
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return static_cast<uint16_t>(s);
}

uint16_t InternetChecksum(const uint8_t* data, size_t count) {
  TInetSum sum;
  sum.Add(data, count);
  return sum.Checksum();
}

uint16_t InternetChecksumZeroed(const uint8_t* data, size_t count, size_t zeroField) {
  TInetSum sum;
  AddZeroed(sum, data, count, zeroField > 0x7FFFFFFF ? -1 : static_cast<long>(zeroField));
  return sum.Checksum();
}

uint16_t PseudoHeaderChecksum(const uint8_t* segment, const uint8_t* source4,
                              const uint8_t* destination4, uint16_t length, uint8_t protocol,
                              int zeroField) {
  TInetSum sum;
  sum.Add(source4, 4);
  sum.Add(destination4, 4);
  sum.AddWord(protocol);
  sum.AddWord(length);
  AddZeroed(sum, segment, length, zeroField);
  return sum.Checksum();
}

uint16_t PseudoHeaderChecksum6(const uint8_t* segment, const uint8_t* source16,
                               const uint8_t* destination16, uint32_t length, uint8_t nextHeader,
                               int zeroField) {
  TInetSum sum;
  sum.Add(source16, 16);
  sum.Add(destination16, 16);
  sum.AddWord(static_cast<uint16_t>(length >> 16));
  sum.AddWord(static_cast<uint16_t>(length));
  sum.AddWord(nextHeader);
  AddZeroed(sum, segment, length, zeroField);
  return sum.Checksum();
}

}  // namespace tw
