// The Ethernet header given to frames of links without one, shared by live capture and the
// capture file readers.
#include <gtest/gtest.h>

#include <pcap/dlt.h>

#include <utility>
#include <vector>

#include "core/shared/link_header.h"
#include "tests/common/test_support.h"

using namespace tw;
using tw::test::Hex;

// libpcap's DLT numbers (what a live handle and libpcap's file reader give) and the LINKTYPE
// numbers pcapng files hold map alike.
TEST(LinkHeader, MediumOfLinkTypes) {
  // Link types without a conversion map to Other. 101 is listed by number beside the DLT names and
  // also maps to raw IP.
  const std::pair<uint32_t, TMediumType> cases[] = {{DLT_EN10MB, TMediumType::Ethernet},
                                                    {DLT_RAW, TMediumType::RawIP},
                                                    {101, TMediumType::RawIP},
                                                    {DLT_IPV4, TMediumType::RawIP},
                                                    {DLT_IPV6, TMediumType::RawIP},
                                                    {DLT_LINUX_SLL, TMediumType::LinuxCooked},
                                                    {DLT_LINUX_SLL2, TMediumType::LinuxCooked2},
                                                    {DLT_PPP, TMediumType::PPP},
                                                    {DLT_PPP_SERIAL, TMediumType::PPP},
                                                    {DLT_NULL, TMediumType::Null},
                                                    {DLT_LOOP, TMediumType::Null},
                                                    {DLT_IEEE802_11_RADIO, TMediumType::Other},
                                                    {DLT_IEEE802_11, TMediumType::Other},
                                                    {DLT_IEEE802, TMediumType::Other}};
  for (const auto& [link, medium] : cases) EXPECT_EQ(MediumOfLinkType(link), medium) << link;
  // A number without a name is shown as "link type N".
  EXPECT_EQ(LinkTypeName(DLT_LINUX_SLL2), "Linux cooked v2");
  EXPECT_EQ(LinkTypeName(4000), "link type 4000");
}

// Input and Expected are hex text in which blanks are allowed, read with Hex.
struct TLinkCase {
  const char* Name;
  TMediumType Medium;
  const char* Input;
  const char* Expected;  // the Ethernet frame
};

class LinkHeaderCases : public ::testing::TestWithParam<TLinkCase> {};

// Besides the bytes, CapturedLength must map the Ethernet form's length back to the input's
// length. For RawIPv4, 6 input bytes become 14 + 6 = 20, and CapturedLength(20) gives 6.
TEST_P(LinkHeaderCases, GivesEthernetHeader) {
  const TLinkCase& c = GetParam();
  auto input = Hex(c.Input);
  std::vector<uint8_t> out;
  const TLinkOrigin origin =
      EthernetFrameFromLink(c.Medium, input.data(), static_cast<uint32_t>(input.size()), out);
  EXPECT_EQ(out, Hex(c.Expected));
  // The made header is marked, and the frame's captured length is known from its Ethernet form.
  EXPECT_TRUE(origin.MadeHeader());
  // For cooked input the stripped header is added back. CookedIPv4 has 19 input bytes and 17
  // output bytes, so CapturedLength(17) must give 19.
  EXPECT_EQ(origin.CapturedLength(static_cast<uint32_t>(out.size())), input.size());
}

// An Ethernet frame is copied unchanged and has no made header, so CapturedLength returns its
// argument.
TEST(LinkHeader, AnEthernetFrameKeepsItsOwnHeader) {
  const auto frame = Hex("000000000000 000000000000 0800 4500 0014 aabb");
  std::vector<uint8_t> out;
  const TLinkOrigin origin = EthernetFrameFromLink(TMediumType::Ethernet, frame.data(),
                                                   static_cast<uint32_t>(frame.size()), out);
  EXPECT_EQ(out, frame);
  EXPECT_FALSE(origin.MadeHeader());
  EXPECT_EQ(origin.CapturedLength(20), 20u);
}

// Every expected frame starts with twelve zero bytes for the two addresses, then a two-byte type,
// then the payload. When the type cannot be told, it is 0000 and the input follows, as in
// RawNotIP. Inputs too short for their own header (CookedShort, PPPOnlyAddressControl, NullShort)
// give only the 14-byte header. NullUnknownFamily drops the four family bytes but keeps the rest.
INSTANTIATE_TEST_SUITE_P(
    Frames, LinkHeaderCases,
    ::testing::Values(
        TLinkCase{"RawIPv4", TMediumType::RawIP, "4500 0014 aabb",
                  "000000000000 000000000000 0800 4500 0014 aabb"},
        TLinkCase{"RawIPv6", TMediumType::RawIP, "6000 0000",
                  "000000000000 000000000000 86dd 6000 0000"},
        TLinkCase{"RawNotIP", TMediumType::RawIP, "1234", "000000000000 000000000000 0000 1234"},
        TLinkCase{"RawEmpty", TMediumType::RawIP, "", "000000000000 000000000000 0000"},
        // Linux cooked: packet type 0 (to us), ARPHRD_ETHER, 6 address bytes, protocol
        TLinkCase{"CookedIPv4", TMediumType::LinuxCooked,
                  "0000 0001 0006 0a0b0c0d0e0f 0000 0800 4500 01",
                  "000000000000 000000000000 0800 4500 01"},
        TLinkCase{"CookedARP", TMediumType::LinuxCooked,
                  "0004 0001 0006 0a0b0c0d0e0f 0000 0806 0001",
                  "000000000000 000000000000 0806 0001"},
        TLinkCase{"CookedLLCBecomes8023", TMediumType::LinuxCooked,
                  "0000 0001 0006 0a0b0c0d0e0f 0000 0004 4242 03 00 01 02",
                  "000000000000 000000000000 0006 4242 03 00 01 02"},
        TLinkCase{"CookedShort", TMediumType::LinuxCooked, "0000 0001 0006",
                  "000000000000 000000000000 0000"},
        // Linux cooked v2: protocol, reserved, interface index, ARPHRD, packet type, address
        // length, address
        TLinkCase{"Cooked2IPv6", TMediumType::LinuxCooked2,
                  "86dd 0000 00000002 0001 00 06 0a0b0c0d0e0f0000 6000",
                  "000000000000 000000000000 86dd 6000"},
        TLinkCase{"PPPWithAddressControl", TMediumType::PPP, "ff03 0021 4500",
                  "000000000000 000000000000 0800 4500"},
        TLinkCase{"PPPCompressedProtocol", TMediumType::PPP, "57 6000",
                  "000000000000 000000000000 86dd 6000"},
        TLinkCase{"PPPLinkControl", TMediumType::PPP, "ff03 c021 0101",
                  "000000000000 000000000000 880b c021 0101"},
        TLinkCase{"PPPOnlyAddressControl", TMediumType::PPP, "ff03",
                  "000000000000 000000000000 0000"},
        // BSD loopback: the address family in the writer's byte order, or network order
        TLinkCase{"NullIPv4LittleEndian", TMediumType::Null, "02000000 4500",
                  "000000000000 000000000000 0800 4500"},
        TLinkCase{"NullIPv6BigEndian", TMediumType::Null, "0000001e 6000",
                  "000000000000 000000000000 86dd 6000"},
        TLinkCase{"NullIPv6Linux", TMediumType::Null, "0a000000 6000",
                  "000000000000 000000000000 86dd 6000"},
        TLinkCase{"NullUnknownFamily", TMediumType::Null, "07000000 aa",
                  "000000000000 000000000000 0000 aa"},
        TLinkCase{"NullShort", TMediumType::Null, "020000", "000000000000 000000000000 0000"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A 70000-byte raw packet is cut to 65535 bytes including the 14-byte header, which leaves 65521
// bytes of payload. out[12] is the type's first byte and out[14] the first payload byte.
TEST(LinkHeader, KeepsAtMost65535Bytes) {
  std::vector<uint8_t> packet(70000, 0x45);
  std::vector<uint8_t> out;
  EthernetFrameFromLink(TMediumType::RawIP, packet.data(), static_cast<uint32_t>(packet.size()),
                        out);
  ASSERT_EQ(out.size(), 65535u);
  EXPECT_EQ(out[12], 0x08);
  EXPECT_EQ(out[14], 0x45);
}
