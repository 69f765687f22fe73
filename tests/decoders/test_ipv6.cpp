// IPv6: the fixed header, the extension-header chain and the hand-over of the payload.
#include <gtest/gtest.h>

#include "tests/decoders/decode_fixture.h"

using namespace tw;
using namespace tw::test;

namespace {

// Ethernet II to 66-55-44-33-22-11 from 00-11-22-33-44-55, type 0x86DD, then an IPv6 header
// from 2001:db8::1 to 2001:db8::2 (hop limit 64) whose payload length, next header and
// payload are given.
std::string V6(const char* payloadLength, const char* next, const std::string& payload) {
  // Ethernet and the first four IPv6 bytes take 36 hex digits, so payloadLength must be four hex
  // digits and next two. Both are pasted in as given and never checked against payload, which lets
  // a case declare a length its bytes don't match. The payload always starts at byte 54.
  return std::string("66554433221100112233445586dd60000000") + payloadLength + next +
         "40"
         "20010db8000000000000000000000001"
         "20010db8000000000000000000000002" +
         payload;
}

// SCOPED_TRACE tags any failure with the frame's hex. The cases list only some of the dump's
// lines, so this checks that those lines appear. The same bytes then go to
// DecodeAllPrefixesGuarded.
void Expect(const std::string& hex, const std::vector<std::string>& lines) {
  SCOPED_TRACE(hex);
  EXPECT_TRUE(HasLines(DecodeHex(hex), lines));
  DecodeAllPrefixesGuarded(Hex(hex));
}

}  // namespace

// Zero groups collapse into "::". Of two equal runs the first is taken, a single zero group still
// counts as a run, and a trailing IPv4-like value stays in hex groups, as in ::c0a8:1.
TEST(IPv6, AddressText) {
  struct {
    const char* Hex;
    const char* Text;
  } const cases[] = {
      {"00000000000000000000000000000001", "::1"},
      {"00000000000000000000000000000000", "::"},
      {"20010db8000000000001000000000001", "2001:db8::1:0:0:1"},    // the first of two runs
      {"20010db8000000010001000100010001", "2001:db8::1:1:1:1:1"},  // one zero group is a run
      {"20010db8000100000000000000000000", "2001:db8:1::"},
      {"fe800000000000000000000000000001", "fe80::1"},
      {"ff020000000000000000000000010003", "ff02::1:3"},
      {"0001000200030004000500060007abcd", "1:2:3:4:5:6:7:abcd"},
      {"000000000000000000000000c0a80001", "::c0a8:1"},
  };
  // Hex yields the 16 bytes that the function reads through a pointer; the case's hex goes into
  // any failure message.
  for (const auto& c : cases) EXPECT_EQ(IPv6AddressText(Hex(c.Hex).data()), c.Text) << c.Hex;
}

// Whole trees: an MLD query behind a hop-by-hop header (Router Alert and PADN), the two kinds
// of fragment, no next header, and a routing header of type 0 in front of UDP.
TEST(IPv6, WholeTrees) {
  // Each expected line is a caption, then a "#" number, then the node's offset:length in bytes
  // within the frame; two spaces of indent per level mark a child node.
  const std::vector<std::string> ethernet = {
      "Ethernet header  #0 0:14", "  Destination: 66-55-44-33-22-11  #3 0:6",
      "  Source: 00-11-22-33-44-55  #3 6:6", "  Type: 0x86DD Internet Protocol v6  #5 12:2"};
  // payloadLength is the decimal that the decoder prints, while V6 takes hex: V6("0020", ...) goes
  // with ipv6("32", ...), since 0x20 = 32.
  auto ipv6 = [](const char* payloadLength, const char* next) {
    return std::vector<std::string>{
        "IPv6 header  #0 14:40",
        "  Version: 6 (SIP, SIPP or IPv6)  #5 14:1",
        "  Traffic Class: Uncharacterized traffic (0x00)  #5 14:2",
        "  Flow Label: 0x00000  #5 15:3",
        std::string("  Payload Length: ") + payloadLength + " bytes  #5 18:2",
        std::string("  Next header: ") + next + "  #5 20:1",
        "  Hop limit: 64  #5 21:1",
        "  Source Address: 2001:db8::1  #5 22:16",
        "  Destination Address: 2001:db8::2  #5 38:16"};
  };
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // MLD: the payload length 0x28 = 40 is a hop-by-hop header of (1+1)*8 = 16 bytes, plus 4 ICMPv6
  // header bytes and 20 data bytes; Router Alert fills 56-59 and PADN fills 60-69, ending exactly
  // at the header's end. Second fragment: the field 0x05C8 has its low three bits clear, so it is
  // the last fragment, at byte offset 1480, and its data stays undecoded. First fragment: 1008
  // bytes are declared but only 32 are carried, and the UDP checksum goes unverified.
  RunDecodeCases({
      {"mld behind hop-by-hop",
       "33330000000100112233445586dd6000000000280001fe800000000000000000000000000001ff0200000"
       "000000000000000000000013a01050200000108000000000000000082007c3f03e800000000000000000000"
       "0000000000000000",
       {"Ethernet header  #0 0:14", "  Destination: 33-33-00-00-00-01  #3 0:6",
        "  Source: 00-11-22-33-44-55  #3 6:6", "  Type: 0x86DD Internet Protocol v6  #5 12:2",
        "IPv6 header  #0 14:40", "  Version: 6 (SIP, SIPP or IPv6)  #5 14:1",
        "  Traffic Class: Uncharacterized traffic (0x00)  #5 14:2",
        "  Flow Label: 0x00000  #5 15:3", "  Payload Length: 40 bytes  #5 18:2",
        "  Next header: IPv6HOP (0x00)  #5 20:1", "  Hop limit: 1  #5 21:1",
        "  Source Address: fe80::1  #5 22:16", "  Destination Address: ff02::1  #5 38:16",
        "IPv6 Options  #0 54:16", "  Next header: ICMPv6 (0x3A)  #5 54:1",
        "  Length: 0x01 (16 bytes)  #5 55:1", "  Router Alert  #0 56:4",
        "    Length: 4 bytes  #5 57:1", "    Router Alert: MLD message (0x00)  #5 58:2",
        "  PADN  #0 60:10", "    Length: 10 bytes  #5 61:1", "    Option data: 8 bytes  #2 62:8",
        // The checksum covers the ICMPv6 message only, not the hop-by-hop header before it.
        "ICMPv6 header  #0 70:4", "  Type: 130 (Group Membership Query)  #5 70:1",
        "  Code: 0 (None)  #5 71:1", "  Checksum: 0x7C3F (Correct)  #1 72:2",
        "Data: 20 bytes  #2 74:20"},
       true},
      {"second fragment", V6("0020", "2c", "110005c812345678" + std::string(48, '0')).c_str(),
       join({ethernet,
             ipv6("32", "IPV6FRAG (0x2C)"),
             {"Fragment header  #0 54:8", "  Next header: UDP (0x11)  #5 54:1",
              "  Reserved: 0x00  #5 55:1", "  Fragment Offset: 1480  #5 56:2",
              "  More fragments: No (Last fragment)  #4 56:2",
              "  Identification: 0x12345678  #5 58:4", "Data fragment (24 bytes)  #2 62:24"}}),
       true},
      {"first fragment of a UDP datagram",
       V6("03f0", "2c", "11000001abcdef011388177003e81234" + std::string(32, '0')).c_str(),
       join({ethernet,
             ipv6("1008", "IPV6FRAG (0x2C)"),
             {"Fragment header  #0 54:8", "  Next header: UDP (0x11)  #5 54:1",
              "  Reserved: 0x00  #5 55:1", "  Fragment Offset: 0  #5 56:2",
              "  More fragments: Yes  #4 56:2", "  Identification: 0xABCDEF01  #5 58:4",
              "UDP header  #0 62:8", "  Source port: 5000 commplex-main  #5 62:2",
              "  Destination port: 6000   #5 64:2", "  Length: 1000 bytes  #5 66:2",
              "  Checksum: 0x1234 (Assumes to be correct)  #1 68:2", "Data: 16 bytes  #2 70:16"}}),
       true},
      {"no next header", V6("000a", "3b", std::string(20, '0')).c_str(),
       join({ethernet, ipv6("10", "NNv6 (0x3B)"), {"Data (10 bytes)  #2 54:10"}}), true},
      // Segments left 1: the UDP checksum is over the final destination, 2001:db8::99.
      {"routing type 0 with two addresses",
       V6("0035", "2b",
          "1104000100000000"
          "20010db8000000000000000000000050"
          "20010db8000000000000000000000099"
          "cf080009000d90e468656c6c6f")
           .c_str(),
       join({ethernet,
             ipv6("53", "IPv6ROUTE (0x2B)"),
             {"Routing header  #0 54:40", "  Next header: UDP (0x11)  #5 54:1",
              "  Length: 0x04 (40 bytes)  #5 55:1", "  Type: 0x00  #5 56:1",
              "  Segments left: 1  #5 57:1", "  Address: 2001:db8::50  #5 62:16",
              "  Address: 2001:db8::99  #5 78:16", "UDP header  #0 94:8",
              "  Source port: 53000   #5 94:2", "  Destination port: 9 discard  #5 96:2",
              "  Length: 13 bytes  #5 98:2", "  Checksum: 0x90E4 (Correct)  #1 100:2",
              "Data: 5 bytes  #2 102:5"}}),
       true},
  });
}

// The traffic class straddles bytes 14 and 15, taking the low nibble of one and the high nibble of
// the next: "6010" gives 0x01 and "6b80" gives 0xB8. 0x08 and 0x0F both read High priority, while
// 0x03, 0x10 and 0xB8 read Unknown.
TEST(IPv6, TrafficClassNames) {
  struct {
    const char* FirstBytes;  // version, traffic class and the flow label's first nibble
    const char* Line;
  } const cases[] = {
      {"6000", "Traffic Class: Uncharacterized traffic (0x00)"},
      {"6010", "Traffic Class: Filler traffic (netnews) (0x01)"},
      {"6070", "Traffic Class: Internet control traffic (routing, network management) (0x07)"},
      {"6080", "Traffic Class: High priority (0x08)"},
      {"60f0", "Traffic Class: High priority (0x0F)"},
      {"6030", "Traffic Class: Unknown (0x03)"},
      {"6100", "Traffic Class: Unknown (0x10)"},
      {"6b80", "Traffic Class: Unknown (0xB8)"},
  };
  for (const auto& c : cases) {
    std::string hex = V6("0000", "3b", "");
    // Hex position 28 is byte 14, so these four digits overwrite bytes 14 and 15, which is why the
    // expected span is 14:2.
    hex.replace(28, 4, c.FirstBytes);
    std::string dump = DecodeHex(hex);
    EXPECT_TRUE(HasLines(dump, {std::string("  ") + c.Line + "  #5 14:2"})) << c.FirstBytes;
  }
  // The flow label: the low nibble of byte 1 and bytes 2-3.
  std::string hex = V6("0000", "3b", "");
  // With bytes 6a bc de f0, the flow label is the c from the second byte followed by de f0, giving
  // 0xCDEF0 at 15:3.
  hex.replace(28, 8, "6abcdef0");
  EXPECT_TRUE(HasLines(DecodeHex(hex), {"  Flow Label: 0xCDEF0  #5 15:3"}));
}

// Options headers: lengths, option bodies and every way they fail.
TEST(IPv6, OptionsHeaders) {
  // Length byte 0 makes the hop-by-hop header 8 bytes, holding Jumbo (C2) with the 4 data bytes
  // 00010000 = 65536. The option's size counts its type and length bytes, so it is 6. Next header
  // 0x3B leaves a zero-length data node at 62.
  Expect(V6("0008", "00", "3b00c20400010000"),
         {"IPv6 Options  #0 54:8", "  Next header: NNv6 (0x3B)  #5 54:1",
          "  Length: 0x00 (8 bytes)  #5 55:1", "  JUMBO  #0 56:6", "    Length: 6 bytes  #5 57:1",
          "    Jumbo Length: 65536 bytes  #5 58:4", "Data (0 bytes)  #2 62:0"});
  // Destination options (60) share the decoder; unknown types and PAD1.
  Expect(V6("0010", "3c", "3b013e04010203040001050000000000"),
         {"IPv6 Options  #0 54:16", "  Next header: NNv6 (0x3B)  #5 54:1",
          "  Length: 0x01 (16 bytes)  #5 55:1", "  Unknown (0x3E)  #0 56:6",
          "    Length: 6 bytes  #5 57:1", "    Option data: 4 bytes  #2 58:4", "  PAD1  #0 62:1",
          "  PADN  #0 63:7", "    Length: 7 bytes  #5 64:1", "    Option data: 5 bytes  #2 65:5",
          "Data (0 bytes)  #2 70:0"});
  // A Router Alert for RSVP and a PADN without data.
  Expect(V6("0008", "00", "3b00050200010100"),
         {"  Router Alert  #0 56:4", "    Router Alert: RSVP message (0x01)  #5 58:2",
          "  PADN  #0 60:2", "    Length: 2 bytes  #5 61:1", "    Option data: No data  #2"});

  // In "header past the frame", length byte 1 asks for 16 bytes of an 8-byte payload, so the node
  // covers only 54:2. In "length byte past the header", PADN takes 56-59 and PAD1 takes 60. A PADN
  // type then sits on 61, the header's last byte, with no room left for its length.
  struct {
    const char* Name;
    std::string Hex;
    std::vector<std::string> Lines;
  } const failures[] = {
      {"one byte",
       V6("0001", "00", "3a"),
       {"  Next header: IPv6HOP (0x00)  #5 20:1", "IPv6 \"Options\" extension corrupted  #11"}},
      {"header past the frame",
       V6("0008", "00", "3a01010400000000"),
       {"IPv6 Options  #0 54:2", "  Length: 0x01 (16 bytes)  #5 55:1",
        "IPv6 opt header length is 16 bytes, out of packet bounds  #11"}},
      {"option past the header",
       V6("0008", "00", "3a00010500000000"),
       {"  PADN  #0", "    Length: 7 bytes  #5 57:1",
        "IPv6 option length out of packet bounds  #11"}},
      {"length byte past the header",
       V6("0008", "3c", "3b00010200000001"),
       {"  PAD1  #0 60:1", "  PADN  #0", "    Length: missing  #5",
        "IPv6 option length out of packet bounds  #11"}},
      {"router alert of 3 bytes",
       V6("0008", "00", "3a00050300000000"),
       {"  Router Alert  #0 56:5", "    Length: 5 bytes  #5 57:1",
        "Wrong IPv6 Router Alert Option Length  #11"}},
      {"jumbo of 2 bytes",
       V6("0008", "00", "3b00c20200000100"),
       {"  JUMBO  #0 56:4", "    Length: 4 bytes  #5 57:1", "Wrong IPv6 Jumbo Option Length  #11"}},
  };
  // The case name joins the hex that Expect traces, so a failure shows both.
  for (const auto& f : failures) {
    SCOPED_TRACE(f.Name);
    Expect(f.Hex, f.Lines);
  }
}

// Length byte 2 gives (2+1)*8 = 24 bytes. The node shows only 54:8, yet the data starts at 54+24 =
// 78, and the payload length 0x1A = 26 is those 24 bytes plus 2.
TEST(IPv6, RoutingAndFragmentHeaders) {
  // A type other than 0 shows no addresses and keeps its 8-byte range; the chain goes on
  // after its whole length.
  Expect(V6("001a", "2b", "3b0202010000000020010db80000000000000000000000077879"),
         {"Routing header  #0 54:8", "  Length: 0x02 (24 bytes)  #5 55:1", "  Type: 0x02  #5 56:1",
          "  Segments left: 1  #5 57:1", "Data (2 bytes)  #2 78:2"});
  // Type 0 without addresses is well-formed while no segment is left to visit.
  Expect(V6("000b", "2b", "3b00000000000000616263"),
         {"  Segments left: 0  #5 57:1", "Data (3 bytes)  #2 62:3"});

  // In "routing header past the frame", length byte 4 asks for 40 bytes of a 24-byte payload. In
  // "segments left without addresses", length 0 holds no address while one segment is still left.
  struct {
    const char* Name;
    std::string Hex;
    std::vector<std::string> Lines;
  } const failures[] = {
      {"routing header of 7 bytes",
       V6("0007", "2b", "00000000000000"),
       {"  Next header: IPv6ROUTE (0x2B)  #5 20:1", "IPv6 \"Route\" extension corrupted  #11"}},
      {"routing header past the frame",
       V6("0018", "2b", "3b04000200000000" + std::string(32, '0')),
       {"Routing header  #0 54:8", "  Segments left: 2  #5 57:1",
        "IPv6 \"Route\" header length is 40 bytes, out of packet bounds  #11"}},
      {"segments left without addresses",
       V6("0008", "2b", "3b00000100000000"),
       {"  Segments left: 1  #5 57:1", "IPv6 \"Route\" extension corrupted (no entries)  #11"}},
      {"fragment header of 7 bytes",
       V6("0007", "2c", "00000000000000"),
       {"IPv6 \"Fragment\" extension corrupted  #11"}},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.Name);
    Expect(f.Hex, f.Lines);
  }
}

// A 39-byte remainder is one short of the fixed 40 bytes. In the IPv4 frame, the total length 0x3E
// = 62 is 20 bytes for IPv4, 40 for IPv6 and 2 data bytes, so IPv6 starts at 34.
TEST(IPv6, EntryPoints) {
  // A 39-byte remainder after the Ethernet header.
  Expect("66554433221100112233445586dd" + std::string(78, '0'),
         {"Ethernet header  #0 0:14", "IP header corrupted  #11"});
  // IPv6 in IPv4 (protocol 41).
  Expect(
      "66554433221100112233445508004500003e00014000402926940a0000010a0000026000000000023b4020"
      "010db800000000000000000000000120010db80000000000000000000000027a7a",
      {"  Protocol: IPv6 (0x29)  #5 23:1", "IPv6 header  #0 34:40",
       "  Next header: NNv6 (0x3B)  #5 40:1", "Data (2 bytes)  #2 74:2"});
}

// A long chain of extension headers is walked to its end, each header a top-level node.
TEST(IPv6, LongChains) {
  // Each link is an 8-byte destination options header (length byte 0) that names 0x3C as its next
  // header. Its PADN, made of 01 04 and four bytes, fills the 6 bytes after the first two.
  std::string chain;
  for (int i = 0; i < 100; ++i) chain += "3c00010400000000";  // destination options, PADN
  chain += "3b00010400000000";
  // 101 headers of 8 bytes give 808 = 0x328, and the frame is 14+40+808 = 862 bytes, which fits
  // DecodeFrame's uint16_t size.
  const std::string hex = V6("0328", "3c", chain);
  TDecodeTree tree;
  std::vector<uint8_t> bytes = Hex(hex);
  DecodeFrame(tree, bytes.data(), static_cast<uint16_t>(bytes.size()));
  // Ethernet and IPv6 make 2 top-level nodes, the 101 options headers add one each, and the empty
  // data node closes the list.
  ASSERT_EQ(tree.TopLevel().size(), 2u + 101u + 1u);
  EXPECT_EQ(tree.TopLevel().back()->Caption(), "Data (0 bytes)");
}
