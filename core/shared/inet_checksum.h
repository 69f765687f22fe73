// The Internet checksum (RFC 1071): the one's-complement of the one's-complement sum of 16-bit
// big-endian words. Values are numbers in host order, to be compared with a field read with
// LoadBE16. Nothing here writes into the bytes it sums: a field that must count as zero is
// named by its offset instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tw {

// A running one's-complement sum of big-endian 16-bit words.
class TInetSum {
 public:
  // Adds `count` bytes; an odd last byte counts as the high byte of a word padded with zero.
  // Every piece but the last must have an even count (pieces are joined as one stream).
  void Add(const uint8_t* data, size_t count);
  void AddWord(uint16_t value) { FSum += value; }
  // Takes back a word added before (one's-complement subtraction).
  void SubtractWord(uint16_t value) { FSum += static_cast<uint16_t>(~value); }
  // The folded 16-bit sum.
  uint16_t Sum() const;
  // The checksum: the one's complement of the sum.
  uint16_t Checksum() const { return static_cast<uint16_t>(~Sum()); }

 private:
  uint64_t FSum = 0;
};

// The checksum of `count` bytes.
uint16_t InternetChecksum(const uint8_t* data, size_t count);
// The checksum of `count` bytes with the 16-bit field at `zeroField` taken as zero (as if the
// field were cleared before the sum). A field that does not lie wholly inside the bytes has
// no effect.
uint16_t InternetChecksumZeroed(const uint8_t* data, size_t count, size_t zeroField);

// The checksum of a TCP or UDP segment over IPv4 with its pseudo-header: source and
// destination address (4 bytes each, as stored), a zero byte, the protocol, `length` as 16
// bits, then `length` bytes of the segment. `zeroField` is the offset in the segment of the
// checksum field to take as zero, or -1.
uint16_t PseudoHeaderChecksum(const uint8_t* segment, const uint8_t* source4,
                              const uint8_t* destination4, uint16_t length, uint8_t protocol,
                              int zeroField = -1);
// The same over IPv6: source and destination (16 bytes each), `length` as 32 bits, three zero
// bytes, the next-header value, then `length` bytes of the segment.
uint16_t PseudoHeaderChecksum6(const uint8_t* segment, const uint8_t* source16,
                               const uint8_t* destination16, uint32_t length, uint8_t nextHeader,
                               int zeroField = -1);

}  // namespace tw
