// The Internet checksum against a plain word-by-word reference, including the pseudo-header
// forms built as explicit buffers the way the protocols define them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/shared/inet_checksum.h"

using namespace tw;

namespace {

// Reference sum: adds each big-endian 16-bit word and folds the carry back in after every
// addition, so the running sum never exceeds 0xFFFF (0xFFFF + 0xFFFF = 0x1FFFE folds to 0xFFFF);
// an odd last byte counts as a high byte with a zero low byte.
uint16_t Reference(const std::vector<uint8_t>& b) {
  uint32_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) {
    sum += uint32_t(b[i]) << 8 | (i + 1 < b.size() ? b[i + 1] : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  // The complement is taken on the 32-bit sum and cut to its low 16 bits; an empty buffer gives ~0
  // = 0xFFFF.
  return static_cast<uint16_t>(~sum);
}

// Only the low 8 bits of each draw are kept; fixed seeds make every run test the same bytes.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

}  // namespace

TEST(InternetChecksum, Rfc1071Example) {
  const uint8_t bytes[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  EXPECT_EQ(InternetChecksum(bytes, sizeof bytes), 0x220D);
  EXPECT_EQ(InternetChecksum(bytes, 0), 0xFFFF);
}

TEST(InternetChecksum, MatchesReferenceAtEveryLengthAndAlignment) {
  std::mt19937 rng(1);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  for (size_t n : {1499, 1500, 9001, 65535}) lengths.push_back(n);
  for (size_t n : lengths) {
    // Offsetting the start by 1 or 3 bytes puts the data at odd addresses.
    for (size_t shift : {0, 1, 3}) {  // the sum must not depend on the buffer's alignment
      std::vector<uint8_t> buffer = RandomBytes(rng, n + shift);
      // The same n bytes the checksum reads, copied out for the reference.
      std::vector<uint8_t> b(buffer.begin() + static_cast<ptrdiff_t>(shift), buffer.end());
      ASSERT_EQ(InternetChecksum(buffer.data() + shift, n), Reference(b)) << n << "+" << shift;
      // The field at offset 10 spans bytes 10 and 11, so both lie inside only from 12 bytes on.
      if (n >= 12) {
        std::vector<uint8_t> zeroed = b;
        zeroed[10] = zeroed[11] = 0;
        ASSERT_EQ(InternetChecksumZeroed(buffer.data() + shift, n, 10), Reference(zeroed)) << n;
      }
    }
  }
  // All-ones data sums to "negative zero"; the zeroed form must agree with a real zeroing.
  std::vector<uint8_t> ones(20, 0xFF);
  std::vector<uint8_t> zeroed = ones;
  zeroed[10] = zeroed[11] = 0;
  // Nine words of 0xFFFF stay folded at 0xFFFF, whose complement is 0x0000, so the zeroed form
  // must return 0 here.
  EXPECT_EQ(InternetChecksumZeroed(ones.data(), ones.size(), 10), Reference(zeroed));
  std::vector<uint8_t> zeros(20, 0);
  EXPECT_EQ(InternetChecksumZeroed(zeros.data(), zeros.size(), 10), 0xFFFF);
  // The field starts at the last byte; all-zero data must still give 0xFFFF.
  EXPECT_EQ(InternetChecksumZeroed(zeros.data(), 11, 10), 0xFFFF) << "field past the end";
}

TEST(InternetChecksum, PseudoHeaders) {
  std::mt19937 rng(2);
  for (size_t n : {0, 7, 8, 20, 21, 1480}) {
    std::vector<uint8_t> segment = RandomBytes(rng, n);
    std::vector<uint8_t> s4 = RandomBytes(rng, 4), d4 = RandomBytes(rng, 4);
    std::vector<uint8_t> s16 = RandomBytes(rng, 16), d16 = RandomBytes(rng, 16);

    std::vector<uint8_t> v4 = s4;
    v4.insert(v4.end(), d4.begin(), d4.end());
    // IPv4 pseudo-header: a zero byte, the protocol, and the 16-bit length high byte first (1480
    // gives 0x05, 0xC8).
    v4.insert(v4.end(), {0, 17, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    v4.insert(v4.end(), segment.begin(), segment.end());
    EXPECT_EQ(PseudoHeaderChecksum(segment.data(), s4.data(), d4.data(), uint16_t(n), 17),
              Reference(v4))
        << n;

    std::vector<uint8_t> v6 = s16;
    v6.insert(v6.end(), d16.begin(), d16.end());
    // IPv6 form: a 32-bit length whose upper two bytes stay zero for these sizes, then three zero
    // bytes and the next-header value 6.
    v6.insert(v6.end(), {0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0, 0, 0, 6});
    // Offset of the segment inside the built buffer (16 + 16 + 8 = 40).
    size_t at = v6.size();
    v6.insert(v6.end(), segment.begin(), segment.end());
    EXPECT_EQ(PseudoHeaderChecksum6(segment.data(), s16.data(), d16.data(), uint32_t(n), 6),
              Reference(v6))
        << n;
    // The extra argument 16 is the offset within the segment of the field to treat as zero; both
    // its bytes need n >= 18.
    if (n >= 18) {  // the TCP checksum field taken as zero
      v6[at + 16] = v6[at + 17] = 0;
      EXPECT_EQ(PseudoHeaderChecksum6(segment.data(), s16.data(), d16.data(), uint32_t(n), 6, 16),
                Reference(v6))
          << n;
    }
  }
}
