// The packet list's values worked out when a frame is stored, and the payload column.
#include <gtest/gtest.h>

#include "core/decoders/frame_summary.h"
#include "core/decoders/payload_text.h"
#include "core/shared/capture_list.h"
#include "tests/common/test_support.h"

using namespace tw;
using namespace tw::test;

namespace {

// Stores the frame through StorePacket, as every frame is stored, and returns its record.
TCaptureItem Store(const std::vector<uint8_t>& frame) {
  // Clearing the buffer first leaves this frame as the list's only record, so index 0 below is
  // this frame's record and not one kept from an earlier case.
  ClearCaptureBuffer();
  TBufferPolicy policy;
  // MemAllocated is the only policy field this helper sets away from its default; the policy is
  // applied to the list before the frame is stored.
  policy.MemAllocated = 1000;
  CaptureList().SetBufferPolicy(policy);
  // The size is cast to 16 bits, so a frame over 65535 bytes would be stored with a cut length;
  // every frame in these tests is far shorter.
  EXPECT_TRUE(StorePacket(frame.data(), static_cast<uint16_t>(frame.size()), 45000.0));
  // The lock is held while element 0 is read, and the record is returned by value, so callers keep
  // no reference into the list once the lock ends at return.
  TListLock<TCaptureList> lock(CaptureList());
  return CaptureList()[0];
}

// An empty address maps to an empty string without calling Text(), so the case table can write ""
// for frames with no IP layer.
std::string AddressText(const TIPAddr& a) {
  return a.IsEmpty() ? std::string() : a.Text();
}

}  // namespace

// Besides a single path per frame, the table pins when fields stay zero: only TCP cases carry SEQ
// and ACK, and udp40 and udp_frag expect ports 0 while udp_get and v6_udp expect their ports. An
// empty path means no name was given, as for ARP operation 7, the truncated IPv6 and IPv4 frames
// and the bare 14-byte frame.
TEST(FrameSummary, PathsAddressesPortsAndNumbers) {
  // Each row holds a trace name, the frame as hex, the expected protocol path joined by "->", both
  // IP addresses as text, both ports and the TCP sequence and acknowledgement numbers.
  struct {
    const char* name;
    const char* hex;
    const char* path;
    const char* ipSrc;  // "" when empty
    const char* ipDst;
    uint16_t portSrc, portDst;
    uint32_t seq, ack;
  } cases[] = {
      {"tcp_80_x",
       "66778899aabb00112233445508004500002800014000400626cd0a0000010a00"
       "00020050c822deadbeef000000075010ffff35bb0000",
       "TCP->http", "10.0.0.1", "10.0.0.2", 80, 51234, 3735928559u, 7u},
      {"tcp_x_80",
       "66778899aabb00112233445508004500002800014000400626cd0a0000010a00"
       "0002c822005000000001000000025010ffffd35c0000",
       "TCP->http", "10.0.0.1", "10.0.0.2", 51234, 80, 1u, 2u},
      {"tcp_80_443",
       "66778899aabb00112233445508004500002800014000400626cd0a0000010a00"
       "0002005001bb00000001000000025010ffff99c40000",
       "TCP->https", "10.0.0.1", "10.0.0.2", 80, 443, 1u, 2u},
      {"tcp_unlisted",
       "66778899aabb00112233445508004500002800014000400626cd0a0000010a00"
       "0002ea61ea62ee6b2800000000055010ffffb09c0000",
       "TCP", "10.0.0.1", "10.0.0.2", 60001, 60002, 4000000000u, 5u},
      {"udp40",
       "66778899aabb00112233445508004500001c00014000401126ce0a0000010a00"
       "00021b581b590008",
       "UDP", "10.0.0.1", "10.0.0.2", 0, 0, 0u, 0u},
      {"udp_frag",
       "66778899aabb001122334455080045000017000100b94011661a0a0000010a00"
       "0002474554",
       "UDP->Fragment", "10.0.0.1", "10.0.0.2", 0, 0, 0u, 0u},
      {"vlan_v6",
       "66778899aabb0011223344558100000186dd6000000000003b4020010db80000"
       "00000000000000000001fe800000000000000000000000000002",
       "VLAN->IPv6", "", "", 0, 0, 0u, 0u},
      {"arp_reply",
       "66778899aabb0011223344550806000108000604000200000000000000000000"
       "00000000000000000000000000000000000000000000000000000000",
       "ARP->Reply", "", "", 0, 0, 0u, 0u},
      {"rarp_req",
       "66778899aabb0011223344558035000108000604000300000000000000000000"
       "00000000000000000000000000000000000000000000000000000000",
       "RARP->Request", "", "", 0, 0, 0u, 0u},
      {"arp_op7",
       "66778899aabb0011223344550806000108000604000700000000000000000000"
       "00000000000000000000000000000000000000000000000000000000",
       "", "", "", 0, 0, 0u, 0u},
      {"udp_get",
       "66778899aabb00112233445508004500001f00014000401126cb0a0000010a00"
       "00021b581b59000b19df474554",
       "UDP->afs3-callback", "10.0.0.1", "10.0.0.2", 7000, 7001, 0u, 0u},
      {"v6_tcp",
       "66778899aabb00112233445586dd600000000014064020010db8000000000000"
       "000000000001fe800000000000000000000000000002c82201bb000000090000"
       "000a5010ffffd1e10000",
       "TCP->https", "2001:db8::1", "fe80::2", 51234, 443, 9u, 10u},
      {"v6_udp",
       "66778899aabb00112233445586dd600000000009114020010db8000000000000"
       "000000000001fe80000000000000000000000000000214e914e900094a0778",
       "UDP->mdns", "2001:db8::1", "fe80::2", 5353, 5353, 0u, 0u},
      {"v6_icmp",
       "66778899aabb00112233445586dd6000000000043a4020010db8000000000000"
       "000000000001fe80000000000000000000000000000280000000",
       "ICMPV6->Echo request", "2001:db8::1", "fe80::2", 0, 0, 0u, 0u},
      {"v6_frag",
       "66778899aabb00112233445586dd6000000000082c4020010db8000000000000"
       "000000000001fe8000000000000000000000000000020000000000000000",
       "IPv6->Fragment", "2001:db8::1", "fe80::2", 0, 0, 0u, 0u},
      {"v6_short",
       "66778899aabb00112233445586dd600000000000064020010db8000000000000"
       "000000000001fe8000000000000000000000000000",
       "", "", "", 0, 0, 0u, 0u},
      {"llc", "66778899aabb001122334455001042420300000000000000000000000000", "802.3->LLC", "", "",
       0, 0, 0u, 0u},
      {"raw", "66778899aabb0011223344550010ffff0000000000000000000000000000", "802.3->IPX", "", "",
       0, 0, 0u, 0u},
      {"isl", "01000c0000000011223344550010aaaa0000000000000000000000000000", "Cisco->ISL", "", "",
       0, 0, 0u, 0u},
      {"ppp_lcp", "66778899aabb001122334455c02100000000000000000000", "PPP->Lcp", "", "", 0, 0, 0u,
       0u},
      {"pppoe_sess", "66778899aabb001122334455886400000000000000000000", "PPPoES", "", "", 0, 0, 0u,
       0u},
      {"ppp_880b", "66778899aabb001122334455880b00000000000000000000", "PPP", "", "", 0, 0, 0u, 0u},
      {"cdp", "66778899aabb001122334455200000000000000000000000", "CDP", "", "", 0, 0, 0u, 0u},
      {"icmp_echo",
       "66778899aabb00112233445508004500001c00014000400126de0a0000010a00"
       "00020800f7ff00000000",
       "ICMP->Echo request", "10.0.0.1", "10.0.0.2", 0, 0, 0u, 0u},
      {"ah_tcp",
       "66778899aabb00112233445508004500002c000140004033269c0a0000010a00"
       "0002060400000000000000000000000000000000000000000000",
       "AH->TCP", "10.0.0.1", "10.0.0.2", 0, 0, 0u, 0u},
      {"vlan_8023", "66778899aabb001122334455810000010020ffff00000000000000000000", "VLAN->802.3",
       "", "", 0, 0, 0u, 0u},
      {"vlan_8022", "66778899aabb001122334455810000010020aaaa00000000000000000000", "VLAN->802.2",
       "", "", 0, 0, 0u, 0u},
      {"ipx",
       "66778899aabb0011223344558137ffff001e0011000000000000000000000000"
       "000000000000000000000000",
       "IPX->NCP", "", "", 0, 0, 0u, 0u},
      {"short_ip",
       "66778899aabb0011223344550800000000000000000000000000000000000000"
       "00",
       "", "", "", 0, 0, 0u, 0u},
      {"len14", "66778899aabb0011223344550010", "", "", "", 0, 0, 0u, 0u},
  };
  for (auto& c : cases) {
    // The case name is attached to every failure inside this iteration, since all cases share the
    // same assertions.
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> frame = Hex(c.hex);
    TCaptureItem item = Store(frame);
    // The stored record's text and FrameProtoText computed straight from the bytes are both
    // checked against one path, so the two ways of naming a frame must agree.
    EXPECT_EQ(item.ProtoText(), c.path);
    EXPECT_EQ(FrameProtoText(frame.data(), static_cast<uint16_t>(frame.size())), c.path);
    EXPECT_EQ(AddressText(item.IPSrc()), c.ipSrc);
    EXPECT_EQ(AddressText(item.IPDst()), c.ipDst);
    EXPECT_EQ(item.PortSrc(), c.portSrc);
    EXPECT_EQ(item.PortDst(), c.portDst);
    EXPECT_EQ(item.SEQ(), c.seq);
    EXPECT_EQ(item.ACK(), c.ack);
    // Frame and the MAC fields need the full 14-byte Ethernet header; len14 is the shortest case
    // that reaches these checks.
    if (frame.size() >= 14) {
      // Shift binds tighter than bitwise or, so this is (frame[12] << 8) | frame[13]; for bytes
      // 0x08 and 0x00 it gives 0x0800.
      EXPECT_EQ(item.Frame(), frame[12] << 8 | frame[13]);
      // The source MAC is read from offset 6 and the destination from offset 0, the order of the
      // Ethernet header.
      EXPECT_EQ(item.MacSrc(), THWAddr::Create(frame.data() + 6));
      EXPECT_EQ(item.MacDst(), THWAddr::Create(frame.data()));
    }
  }
}

TEST(FrameSummary, FramesTooShortToClassifyKeepTheDefaults) {
  // Each size is below the 14 bytes classification needs; filling with 0x08 puts nonzero bytes
  // where the MAC would be, so a zero MacSrc shows the field was left at its default, not read.
  for (size_t n : {0, 1, 13}) {
    std::vector<uint8_t> frame(n, 0x08);
    TCaptureItem item = Store(frame);
    EXPECT_EQ(item.Frame(), 0);
    EXPECT_EQ(item.ProtoText(), "");
    EXPECT_TRUE(item.IPSrc().IsEmpty());
    EXPECT_TRUE(item.MacSrc().IsZero());
  }
}

// Mode 0 yields hex and mode 1 printable text, as the expected strings show.
TEST(FrameSummary, PayloadColumn) {
  // tcpGet carries the five payload bytes "GET /" after its TCP header; udpGet carries three after
  // its UDP header.
  const std::vector<uint8_t> tcpGet =
      Hex("66778899aabb00112233445508004500002d00014000400626c80a0000010a00"
          "0002c822005000000001000000025018ffff08ea0000474554202f");
  const std::vector<uint8_t> fragment =
      Hex("66778899aabb001122334455080045000017000100b94011661a0a0000010a00"
          "0002474554");
  const std::vector<uint8_t> udpGet =
      Hex("66778899aabb00112233445508004500001f00014000401126cb0a0000010a00"
          "00021b581b59000b19df474554");
  auto payload = [](const std::vector<uint8_t>& f, int mode) {
    return PayloadText(f.data(), static_cast<uint16_t>(f.size()), mode);
  };
  // Hex groups two bytes per word separated by a blank, so five bytes give "4745 5420 2F" with the
  // odd last byte alone.
  EXPECT_EQ(payload(tcpGet, 0), "4745 5420 2F");
  EXPECT_EQ(payload(tcpGet, 1), "GET /");
  EXPECT_EQ(payload(udpGet, 0), "4745 54");
  EXPECT_EQ(payload(udpGet, 1), "GET");
  // A non-first fragment's payload starts right after the IP header.
  EXPECT_EQ(payload(fragment, 1), "GET");
  // Bytes outside 0x20..0x7E show as dots; with an even count the hex ends in a blank.
  std::vector<uint8_t> odd = udpGet;
  // 0x7F is the first value above the printable range, so it turns into a dot, and the fourth byte
  // makes the count even.
  odd.push_back(0x7F);
  EXPECT_EQ(payload(odd, 1), "GET.");
  EXPECT_EQ(payload(odd, 0), "4745 547F ");
  // Only Ethernet II IPv4 frames have a payload text; a header alone gives none.
  std::vector<uint8_t> notIPv4 = udpGet;
  // Only byte 13 changes, so the type field no longer reads as IPv4 while the headers and payload
  // stay the same.
  notIPv4[13] = 0x01;
  EXPECT_EQ(payload(notIPv4, 0), "");
  // Dropping the last five bytes removes exactly the "GET /" payload and leaves only the headers.
  std::vector<uint8_t> headerOnly(tcpGet.begin(), tcpGet.end() - 5);
  EXPECT_EQ(payload(headerOnly, 0), "");
  // Thirty-four bytes span Ethernet plus a 20-byte IPv4 header, but with every byte 0x45 the type
  // field reads 0x4545, so nothing is shown.
  EXPECT_EQ(payload(std::vector<uint8_t>(34, 0x45), 0), "");
}
