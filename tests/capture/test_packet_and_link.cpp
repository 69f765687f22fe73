// Packet helpers: the Internet checksum and the UDP header.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/capture/packet.h"
#include "core/shared/sdk_result.h"
#include "tests/common/test_support.h"

using namespace tw;
using tw::test::Hex;

namespace {

// The checksum's two bytes as they land in a header.
std::vector<uint8_t> StoredChecksum(const std::vector<uint8_t>& data) {
  // The checksum is copied in memory order, so the bytes are the ones a header would hold; the
  // test expects them in network order.
  uint16_t sum = InetCheckSum(data.data(), data.size());
  std::vector<uint8_t> bytes(2);
  std::memcpy(bytes.data(), &sum, 2);
  return bytes;
}

// Straightforward big-endian RFC 1071 sum, for comparison.
uint16_t ReferenceChecksum(const std::vector<uint8_t>& data) {
  uint32_t sum = 0;
  // Pairs bytes as big-endian words, an odd last byte being the high half with a zero low half;
  // for the single byte 01 the word is 0x0100 and its complement 0xFEFF.
  for (size_t i = 0; i < data.size(); i += 2)
    sum += uint32_t(data[i]) << 8 | (i + 1 < data.size() ? data[i + 1] : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

TEST(InetCheckSum, KnownHeadersAndOddLengths) {
  auto header = Hex("45 00 00 73 00 00 40 00 40 11 00 00 c0 a8 00 01 c0 a8 00 c7");
  EXPECT_EQ(StoredChecksum(header), Hex("b8 61"));
  header[10] = 0xb8;
  header[11] = 0x61;
  EXPECT_EQ(StoredChecksum(header), Hex("00 00")) << "a header with its checksum sums to zero";
  EXPECT_EQ(StoredChecksum(Hex("01")), Hex("fe ff")) << "odd byte is the high half of a word";
  // No data sums to 0, whose complement is ff ff.
  EXPECT_EQ(StoredChecksum({}), Hex("ff ff"));
}

TEST(InetCheckSum, AgreesWithByteWiseSumForEveryLengthAndAlignment) {
  // A fixed seed keeps the random data the same on every run.
  std::mt19937 random(7);
  std::vector<uint8_t> storage(300);
  for (auto& b : storage) b = static_cast<uint8_t>(random());
  // Offsets 0 to 3 start the data at every alignment, and lengths up to 199 cover both odd and
  // even sizes.
  for (size_t offset = 0; offset < 4; ++offset) {
    for (size_t length = 0; length < 200; ++length) {
      std::vector<uint8_t> data(storage.begin() + offset, storage.begin() + offset + length);
      uint16_t expected = ReferenceChecksum(data);
      uint16_t got = InetCheckSum(storage.data() + offset, length);
      uint8_t bytes[2];
      std::memcpy(bytes, &got, 2);
      // Reads the stored bytes high byte first to compare with the reference sum.
      ASSERT_EQ((bytes[0] << 8 | bytes[1]), expected)
          << "offset " << offset << " length " << length;
    }
  }
}

TEST(UDPGenerate, FillsPortsAndLength) {
  std::vector<uint8_t> buffer(8, 0xEE);
  ASSERT_EQ(UDPGenerate(buffer.data(), 8, 0, 0), HNERR_OK);
  EXPECT_EQ(buffer, Hex("0000 0000 0008 0000"));
  // Ports and length are written high byte first: 53 is 0035, 1024 is 0400 and 300 is 012c; the
  // checksum bytes are left 0.
  ASSERT_EQ(UDPGenerate(buffer.data(), 300, 53, 1024), HNERR_OK);
  EXPECT_EQ(buffer, Hex("0035 0400 012c 0000"));
  // Seven bytes cannot hold the 8-byte UDP header, so the call is refused.
  EXPECT_EQ(UDPGenerate(buffer.data(), 7, 0, 0), HNERR_WRONG_BUFFER_SIZE);
}
