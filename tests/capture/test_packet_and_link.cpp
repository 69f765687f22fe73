// Packet helpers and the Ethernet header given to frames of links without one.
#include <gtest/gtest.h>

#include <pcap/dlt.h>

#include <cstring>
#include <random>

#include "capture/link_header.h"
#include "capture/packet.h"
#include "shared/sdk_result.h"
#include "test_support.h"

using namespace tw;
using tw::test::Hex;

namespace {

// The checksum's two bytes as they land in a header.
std::vector<uint8_t> StoredChecksum(const std::vector<uint8_t>& data) {
  uint16_t sum = InetCheckSum(data.data(), data.size());
  std::vector<uint8_t> bytes(2);
  std::memcpy(bytes.data(), &sum, 2);
  return bytes;
}

// Straightforward big-endian RFC 1071 sum, for comparison.
uint16_t ReferenceChecksum(const std::vector<uint8_t>& data) {
  uint32_t sum = 0;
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
  EXPECT_EQ(StoredChecksum({}), Hex("ff ff"));
}

TEST(InetCheckSum, AgreesWithByteWiseSumForEveryLengthAndAlignment) {
  std::mt19937 random(7);
  std::vector<uint8_t> storage(300);
  for (auto& b : storage) b = static_cast<uint8_t>(random());
  for (size_t offset = 0; offset < 4; ++offset) {
    for (size_t length = 0; length < 200; ++length) {
      std::vector<uint8_t> data(storage.begin() + offset, storage.begin() + offset + length);
      uint16_t expected = ReferenceChecksum(data);
      uint16_t got = InetCheckSum(storage.data() + offset, length);
      uint8_t bytes[2];
      std::memcpy(bytes, &got, 2);
      ASSERT_EQ((bytes[0] << 8 | bytes[1]), expected)
          << "offset " << offset << " length " << length;
    }
  }
}

TEST(UDPGenerate, FillsPortsAndLength) {
  std::vector<uint8_t> buffer(8, 0xEE);
  ASSERT_EQ(UDPGenerate(buffer.data(), 8, 0, 0), HNERR_OK);
  EXPECT_EQ(buffer, Hex("0000 0000 0008 0000"));
  ASSERT_EQ(UDPGenerate(buffer.data(), 300, 53, 1024), HNERR_OK);
  EXPECT_EQ(buffer, Hex("0035 0400 012c 0000"));
  EXPECT_EQ(UDPGenerate(buffer.data(), 7, 0, 0), HNERR_WRONG_BUFFER_SIZE);
}

TEST(LinkHeader, MediumOfLinkTypes) {
  EXPECT_EQ(MediumOfLinkType(DLT_EN10MB), mtEthernet);
  EXPECT_EQ(MediumOfLinkType(DLT_RAW), mtRawIP);
  EXPECT_EQ(MediumOfLinkType(DLT_IPV6), mtRawIP);
  EXPECT_EQ(MediumOfLinkType(DLT_LINUX_SLL), mtLinuxCooked);
  EXPECT_EQ(MediumOfLinkType(DLT_LINUX_SLL2), mtLinuxCooked2);
  EXPECT_EQ(MediumOfLinkType(DLT_PPP), mtPPP);
  EXPECT_EQ(MediumOfLinkType(DLT_IEEE802_11_RADIO), mtOther);
}

struct TLinkCase {
  const char* Name;
  TMediumType Medium;
  const char* Input;
  const char* Expected;  // the Ethernet frame
};

class LinkHeaderCases : public ::testing::TestWithParam<TLinkCase> {};

TEST_P(LinkHeaderCases, GivesEthernetHeader) {
  const TLinkCase& c = GetParam();
  auto input = Hex(c.Input);
  std::vector<uint8_t> out;
  EthernetFrameFromLink(c.Medium, input.data(), static_cast<uint32_t>(input.size()), out);
  EXPECT_EQ(out, Hex(c.Expected));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, LinkHeaderCases,
    ::testing::Values(
        TLinkCase{"RawIPv4", mtRawIP, "4500 0014 aabb",
                  "000000000000 000000000000 0800 4500 0014 aabb"},
        TLinkCase{"RawIPv6", mtRawIP, "6000 0000", "000000000000 000000000000 86dd 6000 0000"},
        TLinkCase{"RawNotIP", mtRawIP, "1234", "000000000000 000000000000 0000 1234"},
        TLinkCase{"RawEmpty", mtRawIP, "", "000000000000 000000000000 0000"},
        // Linux cooked: packet type 0 (to us), ARPHRD_ETHER, 6 address bytes, protocol
        TLinkCase{"CookedIPv4", mtLinuxCooked, "0000 0001 0006 0a0b0c0d0e0f 0000 0800 4500 01",
                  "000000000000 000000000000 0800 4500 01"},
        TLinkCase{"CookedARP", mtLinuxCooked, "0004 0001 0006 0a0b0c0d0e0f 0000 0806 0001",
                  "000000000000 000000000000 0806 0001"},
        TLinkCase{"CookedLLCBecomes8023", mtLinuxCooked,
                  "0000 0001 0006 0a0b0c0d0e0f 0000 0004 4242 03 00 01 02",
                  "000000000000 000000000000 0006 4242 03 00 01 02"},
        TLinkCase{"CookedShort", mtLinuxCooked, "0000 0001 0006", "000000000000 000000000000 0000"},
        // Linux cooked v2: protocol, reserved, interface index, ARPHRD, packet type, address
        // length, address
        TLinkCase{"Cooked2IPv6", mtLinuxCooked2,
                  "86dd 0000 00000002 0001 00 06 0a0b0c0d0e0f0000 6000",
                  "000000000000 000000000000 86dd 6000"},
        TLinkCase{"PPPWithAddressControl", mtPPP, "ff03 0021 4500",
                  "000000000000 000000000000 0800 4500"},
        TLinkCase{"PPPCompressedProtocol", mtPPP, "57 6000", "000000000000 000000000000 86dd 6000"},
        TLinkCase{"PPPLinkControl", mtPPP, "ff03 c021 0101",
                  "000000000000 000000000000 880b c021 0101"},
        TLinkCase{"PPPOnlyAddressControl", mtPPP, "ff03", "000000000000 000000000000 0000"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(LinkHeader, KeepsAtMost65535Bytes) {
  std::vector<uint8_t> packet(70000, 0x45);
  std::vector<uint8_t> out;
  EthernetFrameFromLink(mtRawIP, packet.data(), static_cast<uint32_t>(packet.size()), out);
  ASSERT_EQ(out.size(), 65535u);
  EXPECT_EQ(out[12], 0x08);
  EXPECT_EQ(out[14], 0x45);
}
