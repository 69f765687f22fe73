// ICMPv6: the common header with its checksum, the bodies by type, neighbour-discovery options
// and the returned packets of error messages.
#include <gtest/gtest.h>

#include "tests/decoders/decode_fixture.h"

using namespace tw;
using namespace tw::test;

namespace {

// Ethernet II, then IPv6 from 2001:db8::1 to 2001:db8::2 with next header 58, the given payload
// length and the ICMPv6 message (which starts at frame offset 54).
std::string Icmp6(const char* payloadLength, const std::string& message) {
  // payloadLength is spliced in as text and must be exactly four hex digits, or every later offset
  // shifts; 14 Ethernet bytes plus the 40-byte IPv6 header put the message at 54.
  return std::string("66554433221100112233445586dd60000000") + payloadLength +
         "3a40"
         "20010db8000000000000000000000001"
         "20010db8000000000000000000000002" +
         message;
}

// The lines of the tree from its "ICMPv6 header" node to the end.
std::string IcmpPart(const std::string& hex) {
  // Starting at the ICMPv6 node lets each case skip the Ethernet and IPv6 lines, which are the
  // same for every Icmp6 frame.
  return DecodeHexFrom(hex, "ICMPv6 header");
}

// Lines are compared whole, so a case must list every line through the last one, such as "No
// payload" or a "Data" line.
struct TCase {
  const char* Name;
  std::string Hex;
  std::vector<std::string> Lines;  // from "ICMPv6 header" to the end of the tree
};

void RunIcmpCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Exact equality makes any extra, missing or reordered line fail, unlike the HasLines checks
    // used in the later tests.
    EXPECT_EQ(IcmpPart(c.Hex), Lines(c.Lines));
    // The same bytes also go through DecodeAllPrefixesGuarded; nothing it returns is checked here.
    DecodeAllPrefixesGuarded(Hex(c.Hex));
  }
}

}  // namespace

// Each expected line reads as text, two blanks, a "#" tag and the field's frame offset and length,
// so "Checksum ... #1 56:2" is two bytes at 56, two past the message start.
TEST(ICMPv6, Messages) {
  // The declared payload length equals the header node's length: 0x0020 gives 54:32; echo's 0x0040
  // is 8 header bytes plus 56 data at 62:56; the router advertisement's 64 is 16 fixed bytes plus
  // options of 8, 8 and 32; 0x0011 is 8 plus an 8-byte option plus 1 byte shown as data.
  RunIcmpCases({
      {"neighbor solicitation with a source link-layer address",
       Icmp6("0020", "8700b71200000000fe8000000000000000000000000000020101001122334455"),
       {"ICMPv6 header  #0 54:32", "  Type: 135 (Neighbor Solicitation)  #5 54:1",
        "  Code: 0 (None)  #5 55:1", "  Checksum: 0xB712 (Correct)  #1 56:2",
        "  Target Address: fe80::2  #5 62:16", "  Source Link-layer Address Option  #0 78:8",
        "    Type: 0x01  #5 78:1", "    Length: 8 bytes  #5 79:1",
        "    Link-Layer Address: 001122334455  #5 80:6", "No payload  #2"}},
      {"neighbor advertisement",
       Icmp6("0020", "8800978460000000fe80000000000000000000000000000202010a0b0c0d0e0f"),
       {"ICMPv6 header  #0 54:32", "  Type: 136 (Neighbor Advertisement)  #5 54:1",
        "  Code: 0 (None)  #5 55:1", "  Checksum: 0x9784 (Correct)  #1 56:2",
        "  Flags: 0x60000000  #0 58:4",
        "    0....... ........ ........ ........ (Not Router)  #4 58:4",
        "    .1...... ........ ........ ........ (Solicited)  #4 58:4",
        "    ..1..... ........ ........ ........ (Override)  #4 58:4",
        "  Target Address: fe80::2  #5 62:16", "  Target Link-layer Address Option  #0 78:8",
        "    Type: 0x02  #5 78:1", "    Length: 8 bytes  #5 79:1",
        "    Link-Layer Address: 0A0B0C0D0E0F  #5 80:6", "No payload  #2"}},
      {"router advertisement with three options",
       Icmp6("0040",
             "8600012c40c0070800007530000003e80101c20054f5000005010000000005dc030440c000278d00"
             "00093a800000000020010db8000000010000000000000000"),
       {"ICMPv6 header  #0 54:64",
        "  Type: 134 (Router Advertisement)  #5 54:1",
        "  Code: 0 (None)  #5 55:1",
        "  Checksum: 0x012C (Correct)  #1 56:2",
        "  Cur Hop Limit: 64  #5 58:1",
        "  Flags: 0xC0  #0 59:1",
        "    1....... (Managed)  #4 59:1",
        "    .1...... (Other)  #4 59:1",
        "    ..0..... (Not Home Agent)  #4 59:1",
        "  Router Lifetime: 1800 sec  #5 60:2",
        "  Reachable Time: 30000 ms  #5 62:4",
        "  Retrans Time: 1000 ms  #5 66:4",
        "  Source Link-layer Address Option  #0 70:8",
        "    Type: 0x01  #5 70:1",
        "    Length: 8 bytes  #5 71:1",
        "    Link-Layer Address: C20054F50000  #5 72:6",
        "  MTU Option  #0 78:8",
        "    Type: 0x05  #5 78:1",
        "    Length: 8 bytes  #5 79:1",
        "    MTU: 1500  #5 82:4",
        "  Prefix Information Option  #0 86:32",
        "    Type: 0x03  #5 86:1",
        "    Length: 32 bytes  #5 87:1",
        "    Prefix Length: 64  #5 88:1",
        "    Flags: 0xC0  #0 89:1",
        "      1....... (Onlink)  #4 89:1",
        "      .1...... (Autonomus)  #4 89:1",
        "      ..0..... (Not Router Address)  #4 89:1",
        "      ...0.... (Not Site prefix)  #4 89:1",
        "    Valid lifetime: 2592000 sec  #5 90:4",
        "    Preferred lifetime: 604800 sec  #5 94:4",
        "    Prefix: 2001:db8:0:1::  #5 102:16",
        "No payload  #2"}},
      {"echo request with 56 data bytes",
       Icmp6("0040",
             "80001ac212340007000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
             "202122232425262728292a2b2c2d2e2f3031323334353637"),
       {"ICMPv6 header  #0 54:8", "  Type: 128 (Echo request)  #5 54:1",
        "  Code: 0 (None)  #5 55:1", "  Checksum: 0x1AC2 (Correct)  #1 56:2",
        "  Identifier: 4660  #5 58:2", "  Sequence: 7  #5 60:2", "Data: 56 bytes  #2 62:56"}},
      {"group membership query",
       Icmp6("0018", "82001e5003e8000000000000000000000000000000000000"),
       {"ICMPv6 header  #0 54:4", "  Type: 130 (Group Membership Query)  #5 54:1",
        "  Code: 0 (None)  #5 55:1", "  Checksum: 0x1E50 (Correct)  #1 56:2",
        "Data: 20 bytes  #2 58:20"}},
      {"destination unreachable returning UDP",
       Icmp6("003c",
             "010431e10000000060000000000c114020010db800000000000000000000000220010db80000"
             "000000000000000000019c400009000c435161626364"),
       {"ICMPv6 header  #0 54:60",
        "  Type: 1 (Destination unreachable)  #5 54:1",
        "  Code: 4 (Port unreachable)  #5 55:1",
        "  Checksum: 0x31E1 (Correct)  #1 56:2",
        "  Returned  #0 62:52",
        "    IPv6 header  #0 62:40",
        "      Version: 6 (SIP, SIPP or IPv6)  #5 62:1",
        "      Traffic Class: Uncharacterized traffic (0x00)  #5 62:2",
        "      Flow Label: 0x00000  #5 63:3",
        "      Payload Length: 12 bytes  #5 66:2",
        "      Next header: UDP (0x11)  #5 68:1",
        "      Hop limit: 64  #5 69:1",
        "      Source Address: 2001:db8::2  #5 70:16",
        "      Destination Address: 2001:db8::1  #5 86:16",
        "    UDP header  #0 102:8",
        "      Source port: 40000 safetynetp  #5 102:2",
        "      Destination port: 9 discard  #5 104:2",
        "      Length: 12 bytes  #5 106:2",
        "      Checksum: 0x4351 (Correct)  #1 108:2",
        "    Data: 4 bytes  #2 110:4",
        "No payload  #2"}},
      {"redirect with the redirected header",
       Icmp6("0058",
             "8900f30c00000000fe80000000000000000000000000000920010db800000000000000000000"
             "007704060000000000006000000000003b4020010db800000000000000000000000120010db8"
             "000000000000000000000077"),
       {"ICMPv6 header  #0 54:88",
        "  Type: 137 (Redirect)  #5 54:1",
        "  Code: 0 (None)  #5 55:1",
        "  Checksum: 0xF30C (Correct)  #1 56:2",
        "  Target Address: fe80::9  #5 62:16",
        "  Destination Address: 2001:db8::77  #5 78:16",
        "  Redirected Header Option  #0 94:48",
        "    Type: 0x04  #5 94:1",
        "    Length: 48 bytes  #5 95:1",
        "    Returned  #0 102:40",
        "      IPv6 header  #0 102:40",
        "        Version: 6 (SIP, SIPP or IPv6)  #5 102:1",
        "        Traffic Class: Uncharacterized traffic (0x00)  #5 102:2",
        "        Flow Label: 0x00000  #5 103:3",
        "        Payload Length: 0 bytes  #5 106:2",
        "        Next header: NNv6 (0x3B)  #5 108:1",
        "        Hop limit: 64  #5 109:1",
        "        Source Address: 2001:db8::1  #5 110:16",
        "        Destination Address: 2001:db8::77  #5 126:16",
        "      Data (0 bytes)  #2 142:0",
        "No payload  #2"}},
      {"unknown option, one byte left over",
       Icmp6("0011", "85000f3e00000000090100000000000007"),
       {"ICMPv6 header  #0 54:16", "  Type: 133 (Router Solicitation)  #5 54:1",
        "  Code: 0 (None)  #5 55:1", "  Checksum: 0x0F3E (Correct)  #1 56:2",
        "  Reserved: 0  #5 58:4", "  Unknown Option  #0 62:8", "    Type: 0x09  #5 62:1",
        "    Length: 8 bytes  #5 63:1", "Data: 1 bytes  #2 70:1"}},
  });
}

// Payload length 0x44 is 68 bytes, so the returned packet is 68 - 8 = 60 bytes at 62, and its TCP
// header begins after the 40-byte IPv6 header, at 102.
TEST(ICMPv6, ReturnedTcpStaysBelowItsCarrier) {
  // A quoted TCP segment is part of the returned packet, as a quoted UDP datagram is.
  const std::string dump =
      IcmpPart(Icmp6("0044",
                     "0104000000000000600000000014064020010db800000000000000000000000220010db80000"
                     "00000000000000000001"
                     "9c400050000000010000000050020fff00000000"));
  // Each search is anchored on the newlines around whole lines, so indentation is checked too: the
  // TCP header at four spaces lies inside "Returned", not at the top level beside the ICMPv6
  // header.
  EXPECT_NE(dump.find("\n  Returned  #0 62:60\n    IPv6 header  #0 62:40\n"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("\n    TCP header  #0 102:20\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\n      Destination port: 80 http  #5 104:2\n"), std::string::npos) << dump;
}

TEST(ICMPv6, ErrorMessagesShowTheirFields) {
  // The quoted packet is one 40-byte IPv6 header with payload length 0, so the declared 0x0030 (48
  // bytes) is the 8-byte Head plus these 40.
  const char* returned =
      "6000000000003b4020010db800000000000000000000000220010db8000000000000000000000001";
  struct {
    const char* Head;  // type, code, checksum and the four bytes after it
    std::vector<std::string> Lines;
  } const cases[] = {
      {"0200a66a00000500",
       {"  Type: 2 (Packet too big)  #5 54:1", "  Code: 0 (None)  #5 55:1",
        "  Checksum: 0xA66A (Correct)  #1 56:2", "  Next link MTU: 1280  #5 58:4",
        "  Returned  #0 62:40", "    IPv6 header  #0 62:40", "No payload  #2"}},
      {"0401a94100000028",
       {"  Type: 4 (Parameter problem)  #5 54:1",
        "  Code: 1 (Unrecognized Next Header type)  #5 55:1",
        "  Checksum: 0xA941 (Correct)  #1 56:2", "  Pointer: 40  #5 58:4", "  Returned  #0 62:40",
        "No payload  #2"}},
      {"0301aa6900000000",
       {"  Type: 3 (Time exceeded)  #5 54:1",
        "  Code: 1 (Fragment reassembly time exceeded)  #5 55:1",
        "  Checksum: 0xAA69 (Correct)  #1 56:2", "  Returned  #0 62:40", "No payload  #2"}},
  };
  // The same quoted header follows each Head; the four bytes after the checksum show as the MTU
  // for Packet too big, as the Pointer for Parameter problem and not at all for Time exceeded.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Head);
    EXPECT_TRUE(HasLines(DecodeHex(Icmp6("0030", std::string(c.Head) + returned)), c.Lines));
  }
}

// Code names depend on the type: code 2 under types 1 and 3 and code 3 under type 4 show
// "Unknown", while type 0x80 and type 0xff give "None" for any code.
TEST(ICMPv6, CodeNames) {
  struct {
    const char* TypeCode;
    const char* Line;
  } const cases[] = {
      {"0100", "Code: 0 (No route to destination)"},
      {"0101", "Code: 1 (Communication administratively prohibited)"},
      {"0102", "Code: 2 (Unknown)"},
      {"0103", "Code: 3 (Address unreachable)"},
      {"0300", "Code: 0 (Hop limit exceeded in transit)"},
      {"0302", "Code: 2 (Unknown)"},
      {"0400", "Code: 0 (Erroneous header field)"},
      {"0402", "Code: 2 (Unrecognized IPv6 option)"},
      {"0403", "Code: 3 (Unknown)"},
      {"8005", "Code: 5 (None)"},
      {"ff00", "Code: 0 (None)"},
  };
  for (const auto& c : cases) {
    // Each message is the two type and code bytes plus six zero bytes, eight in all, matching the
    // declared length 0x0008.
    const std::string dump = DecodeHex(Icmp6("0008", std::string(c.TypeCode) + "000000000000"));
    EXPECT_TRUE(HasLines(dump, {std::string("  ") + c.Line + "  #5 55:1"})) << c.TypeCode;
  }
  // Four bytes are enough for type, code and checksum, and type 255 still gets a name, "Unknown".
  EXPECT_TRUE(HasLines(DecodeHex(Icmp6("0004", "ff000000")), {"  Type: 255 (Unknown)  #5 54:1"}));
}

// The checksum is computed over the message as the IPv6 layer declares it and never written
// into the frame (the fixture maps the frame read-only).
TEST(ICMPv6, ChecksumVerdicts) {
  // The decoder reports the sum it computed, 0x2345, which is the value the following cases carry
  // and get "Correct" for.
  EXPECT_TRUE(HasLines(DecodeHex(Icmp6("0008", "8100325400010002")),
                       {"  Checksum: 0x3254 (Incorrect, should be 0x2345)  #1 56:2"}));
  // The payload length says 100 bytes; 20 were captured.
  EXPECT_TRUE(HasLines(
      DecodeHex(Icmp6("0064", "800023e900010002000000000000000000000000")),
      {"  Checksum: 0x23E9 (Unverified, message cut short)  #1 56:2", "Data: 12 bytes  #2 62:12"}));
  // Ethernet padding after the message does not count.
  EXPECT_TRUE(HasLines(DecodeHex(Icmp6("0008", "8100234500010002") + "0000"),
                       {"  Checksum: 0x2345 (Correct)  #1 56:2", "Data: 2 bytes  #2 62:2"}));
  // A payload length of 0 (a jumbogram, or a capture of segmentation offload) declares
  // nothing: the sum covers the captured message.
  EXPECT_TRUE(HasLines(DecodeHex(Icmp6("0000", "8100234500010002")),
                       {"  Checksum: 0x2345 (Correct)  #1 56:2"}));
  // Prefixes of the frame whose checksum is wrong are decoded as well.
  DecodeAllPrefixesGuarded(Hex(Icmp6("0008", "8100325400010002")));
}

// Each case declares exactly its message's size, so every error comes from the message's contents
// and not from a capture cut short.
TEST(ICMPv6, Failures) {
  struct {
    const char* Name;
    std::string Message;
    const char* Error;
  } const cases[] = {
      {"3 bytes", "810000", "ICMPv6 header corrupted"},
      {"unreachable", "01000000000000", "ICMPv6 header corrupted (no unreach fields)"},
      {"too big", "02000000000000", "ICMPv6 header corrupted (no MTU field)"},
      {"time exceeded", "03000000000000", "ICMPv6 header corrupted (no time exceeded fields)"},
      {"parameter problem", "04000000000000", "ICMPv6 header corrupted (no pointer field)"},
      {"echo", "80000000000000", "ICMPv6 header corrupted (no echo section)"},
      {"router solicitation", "85000000000000",
       "ICMPv6 header corrupted (no router solicitation section)"},
      {"router advertisement", "8600000000000000000000000000",
       "ICMPv6 header corrupted (no router advertisement section)"},
      {"neighbor solicitation", "8700000000000000000000000000000000000000000000",
       "ICMPv6 header corrupted (no neighbor solicitation section)"},
      {"neighbor advertisement", "8800000000000000000000000000000000000000000000",
       "ICMPv6 header corrupted (no neighbor advertisement section)"},
      {"redirect", "89000000" + std::string(70, '0'),
       "ICMPv6 header corrupted (no neighbor advertisement section)"},
      {"returned packet cut short", "01000000000000006000", "IP header corrupted"},
      {"option length 0", "85001e40000000000100000000000000", "Wrong ICMPv6 Option Length"},
      {"option past the end", "85001e3e000000000102000000000000", "Wrong ICMPv6 Option Length"},
      {"prefix option of 8 bytes", "85001c3f000000000301000000000000", "Prefix option too short"},
      {"mtu option of 8 bytes is enough", "85001a3f000000000501000000000000", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    char length[8];
    // "%.4x" prints at least four hex digits and the mask keeps the value below 0x10000, so at
    // most four; the 3-byte message "810000" gives "0003", and the 8-byte buffer holds four digits
    // and the terminator.
    std::snprintf(length, sizeof length, "%.4x",
                  static_cast<unsigned>(c.Message.size() / 2) & 0xFFFF);
    const std::string hex = Icmp6(length, c.Message);
    const std::string dump = DecodeHex(hex);
    // A null Error means the message must decode with no line tagged #11 anywhere, as for the
    // 8-byte MTU option, which a prefix option of the same size fails.
    if (c.Error)
      EXPECT_TRUE(HasLines(dump, {std::string(c.Error) + "  #11"}));
    else
      EXPECT_EQ(dump.find("#11"), std::string::npos) << dump;
    DecodeAllPrefixesGuarded(Hex(hex));
  }
}

// Error messages quoting error messages nest only so deep.
TEST(ICMPv6, NestingIsBounded) {
  const std::string addresses =
      "20010db8000000000000000000000001"
      "20010db8000000000000000000000002";
  // The innermost packet is a bare 40-byte IPv6 header whose next header is 0x3B, the "NNv6"
  // value, so no header follows it.
  std::string packet =
      "60000000"
      "0000"
      "3b"
      "40" +
      addresses;
  // Each pass wraps the packet in a new 40-byte IPv6 header with next header 0x3A and an 8-byte
  // Destination unreachable header, adding 48 bytes; after 40 passes that is 40 * 48 + 40 = 1960
  // bytes, 41 IPv6 headers deep.
  for (int i = 0; i < 40; ++i)
    packet =
        "60000000"
        "0000"
        "3a"
        "40" +
        addresses + "0100000000000000" + packet;
  const std::string hex = "66554433221100112233445586dd" + packet;
  const std::string dump = DecodeHex(hex);
  // Only the presence of the error line is required, not the depth at which nesting stops.
  EXPECT_TRUE(HasLines(dump, {"Too many nested headers  #11"}));
}
