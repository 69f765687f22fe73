// The frame locator: where each encapsulation puts the IP and transport headers, where the walk
// stops on a cut or broken frame, and that no prefix of a frame is read past its end.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/decoders/frame_locator.h"
#include "tests/decoders/decode_fixture.h"

namespace tw::test {
namespace {

// Names each end so a failed comparison prints a word; the "?" after the switch covers a value
// outside the listed enumerators.
const char* EndName(TLocateEnd end) {
  switch (end) {
    case TLocateEnd::Transport:
      return "Transport";
    case TLocateEnd::NoIp:
      return "NoIp";
    case TLocateEnd::LinkCut:
      return "LinkCut";
    case TLocateEnd::IpBad:
      return "IpBad";
    case TLocateEnd::ExtensionBad:
      return "ExtensionBad";
    case TLocateEnd::Fragment:
      return "Fragment";
  }
  return "?";
}

// The layout in one line: kind, type word, EtherType, tags, IP version@offset+header length,
// IP protocol/transport protocol, fragment offset and flag, transport offset, datagram end.
std::string Text(const TFrameLayout& l) {
  // 160 bytes is well above the longest expected line; snprintf would cut a longer one rather than
  // write past the array.
  char text[160];
  std::snprintf(text, sizeof text,
                "kind=%d type=%04x ether=%04x tags=%u ip=%u@%u+%u proto=%u/%u frag=%u mf=%d "
                "l4=%u ipend=%u %s",
                l.Kind, l.TypeWord, l.EtherType, l.VlanTags, l.IpVersion, l.IpOffset,
                l.IpHeaderLength, l.IpProtocol, l.Protocol, l.FragmentOffset, l.MoreFragments,
                l.TransportOffset, l.IpEnd, EndName(l.End));
  return text;
}

// Destination then source MAC, 12 bytes. The spaces in these strings are only for reading: the
// byte offsets in the expectations count as if they were absent.
const std::string kMacs = "001122334455 66778899aabb ";
// Its total length field 0x0028 is why ipend comes out as the IP offset plus 40, e.g. 14 + 40 =
// 54.
const std::string kIPv4Tcp =  // 40 bytes of datagram: 192.168.0.1:80 -> 192.168.0.2:8080
    "4500 0028 0001 0000 4006 0000 c0a80001 c0a80002 "
    "0050 1f90 00000001 00000000 5002 2000 0000 0000 ";
// A 20-byte IPv4 header with protocol 0x11 and an 8-byte UDP header. ipend is the IP offset plus
// this 28, e.g. 22 + 28 = 50 behind two VLAN tags.
const std::string kIPv4Udp =  // 28 bytes of datagram
    "4500 001c 0001 0000 4011 0000 0a000001 0a000002 0035 0035 0008 0000 ";
// Two 16-byte addresses that complete a 40-byte IPv6 header after its first 8 bytes.
const std::string kV6Addrs = "fe800000000000000000000000000001 fe800000000000000000000000000002 ";
// A bare 20-byte TCP header, for frames whose IP header is written out in the case itself.
const std::string kTcp = "0050 1f90 00000001 00000000 5002 2000 0000 0000 ";

// Expected is the Text form of the whole layout, so every field is compared at once.
struct TLocateCase {
  const char* Name;
  TMediumType Medium;
  std::string Hex;
  const char* Expected;
};

// Plain Ethernet puts IP at 14, so l4 = 14 + 20 = 34 and ipend = 14 + 40 = 54. Four things each
// move IP to 22: two 4-byte VLAN tags, two MPLS labels, 8 bytes of LLC and SNAP, or 6 bytes of
// PPPoE plus its 2-byte protocol. ISL adds 26 bytes ahead of a full Ethernet header, giving 40. In
// the IPv6 case the 8-byte hop-by-hop and fragment headers give l4 = 14 + 40 + 16 = 70. There
// proto=0/6 pairs the first next-header value with the transport found after the extensions.
TEST(FrameLocator, FindsTheHeadersOfEveryEncapsulation) {
  const TMediumType eth = TMediumType::Ethernet;
  // frag counts 8-byte units, so frag=185 is byte 1480 of the datagram. Such a later fragment
  // carries no transport header, hence proto .../0, l4=0 and the Fragment end. The AH case puts
  // TCP at 58, 24 bytes past the IPv4 header. The type-word case shows IPv6 bytes read at IPv4
  // field positions. Linux cooked headers take 16 and 20 bytes, BSD loopback 4, and PPP 4 with
  // address and control or 1 with a compressed protocol.
  const std::vector<TLocateCase> cases = {
      {"IPv4 TCP", eth, kMacs + "0800" + kIPv4Tcp,
       "kind=1 type=0800 ether=0800 tags=0 ip=4@14+20 proto=6/6 frag=0 mf=0 l4=34 ipend=54 "
       "Transport"},
      {"802.1ad and 802.1Q tags", eth, kMacs + "88a8 0064 8100 00c8 0800" + kIPv4Udp,
       "kind=1 type=88a8 ether=0800 tags=2 ip=4@22+20 proto=17/17 frag=0 mf=0 l4=42 ipend=50 "
       "Transport"},
      {"802.3 with SNAP", eth, kMacs + "0030 aaaa03 000000 0800" + kIPv4Tcp,
       "kind=2 type=0030 ether=0800 tags=0 ip=4@22+20 proto=6/6 frag=0 mf=0 l4=42 ipend=62 "
       "Transport"},
      {"Cisco ISL", eth,
       "01000c0000 00 66778899aabb 0040 aaaa03 00000c 0002 0000 0000 " + kMacs + "0800" + kIPv4Tcp,
       "kind=4 type=0040 ether=0800 tags=0 ip=4@40+20 proto=6/6 frag=0 mf=0 l4=60 ipend=80 "
       "Transport"},
      {"PPPoE session with IPv6", eth,
       kMacs + "8864 1100 0001 0032 0057 6000 0000 0008 3a40" + kV6Addrs + "8000 0000 0001 0001",
       "kind=1 type=8864 ether=86dd tags=0 ip=6@22+40 proto=58/58 frag=0 mf=0 l4=62 ipend=70 "
       "Transport"},
      {"PPPoE session with LCP", eth, kMacs + "8864 1100 0001 0006 c021 0101 0004",
       "kind=1 type=8864 ether=8864 tags=0 ip=0@0+0 proto=0/0 frag=0 mf=0 l4=0 ipend=0 NoIp"},
      {"two MPLS labels", eth, kMacs + "8847 00001040 00002140" + kIPv4Udp,
       "kind=1 type=8847 ether=0800 tags=0 ip=4@22+20 proto=17/17 frag=0 mf=0 l4=42 ipend=50 "
       "Transport"},
      {"IPv6 hop-by-hop and a first fragment", eth,
       kMacs + "86dd 6000 0000 0024 0040" + kV6Addrs + "2c00 0104 0000 0000 0600 0001 00000001" +
           kTcp,
       "kind=1 type=86dd ether=86dd tags=0 ip=6@14+40 proto=0/6 frag=0 mf=1 l4=70 ipend=90 "
       "Transport"},
      {"IPv6 fragment after the first", eth,
       kMacs + "86dd 6000 0000 0010 2c40" + kV6Addrs + "1100 05c8 00000001 0102030405060708",
       "kind=1 type=86dd ether=86dd tags=0 ip=6@14+40 proto=44/0 frag=185 mf=0 l4=0 ipend=70 "
       "Fragment"},
      {"IPv4 fragment after the first", eth,
       kMacs + "0800 4500 0024 0001 00b9 4011 0000 0a000001 0a000002 " +
           "0102030405060708 0102030405060708",
       "kind=1 type=0800 ether=0800 tags=0 ip=4@14+20 proto=17/0 frag=185 mf=0 l4=0 ipend=50 "
       "Fragment"},
      {"IPv4 AH before TCP", eth,
       kMacs + "0800 4500 0040 0001 0000 4033 0000 c0a80001 c0a80002 " +
           "0604 0000 00000100 00000001 000000000000000000000000" + kTcp,
       "kind=1 type=0800 ether=0800 tags=0 ip=4@14+20 proto=51/6 frag=0 mf=0 l4=58 ipend=78 "
       "Transport"},
      {"IPv4 AH running past the datagram", eth,
       kMacs + "0800 4500 0020 0001 0000 4033 0000 c0a80001 c0a80002 " + "06ff 0000 00000100",
       "kind=1 type=0800 ether=0800 tags=0 ip=4@14+20 proto=51/0 frag=0 mf=0 l4=0 ipend=46 "
       "ExtensionBad"},
      // A broken header still reports its fields: the frame summary reads them as they stand.
      {"IPv4 header length 16", eth,
       kMacs + "0800 4400 0028 0001 0000 4006 0000 c0a80001 c0a80002 " + kTcp,
       "kind=1 type=0800 ether=0800 tags=0 ip=4@14+16 proto=6/0 frag=0 mf=0 l4=0 ipend=54 "
       "IpBad"},
      {"IPv4 type word over an IPv6 header", eth, kMacs + "0800 6000 0000 0008 1140" + kV6Addrs,
       "kind=1 type=0800 ether=0800 tags=0 ip=4@14+0 proto=128/0 frag=4416 mf=0 l4=0 ipend=54 "
       "IpBad"},
      {"ARP", eth, kMacs + "0806 0001 0800 0604 0001 66778899aabb c0a80001 000000000000 c0a80002",
       "kind=1 type=0806 ether=0806 tags=0 ip=0@0+0 proto=0/0 frag=0 mf=0 l4=0 ipend=0 NoIp"},
      {"802.3 spanning tree", eth, kMacs + "0026 424203 0000 00 00",
       "kind=2 type=0026 ether=0000 tags=0 ip=0@0+0 proto=0/0 frag=0 mf=0 l4=0 ipend=0 NoIp"},
      {"cut inside a VLAN tag", eth, kMacs + "8100 00",
       "kind=1 type=8100 ether=0000 tags=0 ip=0@0+0 proto=0/0 frag=0 mf=0 l4=0 ipend=0 LinkCut"},
      {"ten bytes", eth, "001122334455 66778899",
       "kind=0 type=0000 ether=0000 tags=0 ip=0@0+0 proto=0/0 frag=0 mf=0 l4=0 ipend=0 LinkCut"},
      {"Linux cooked", TMediumType::LinuxCooked, "0000 0001 0006 001122334455 0000 0800" + kIPv4Udp,
       "kind=0 type=0000 ether=0800 tags=0 ip=4@16+20 proto=17/17 frag=0 mf=0 l4=36 ipend=44 "
       "Transport"},
      {"Linux cooked v2", TMediumType::LinuxCooked2,
       "0800 0000 00000002 0001 00 06 001122334455 0000" + kIPv4Udp,
       "kind=0 type=0000 ether=0800 tags=0 ip=4@20+20 proto=17/17 frag=0 mf=0 l4=40 ipend=48 "
       "Transport"},
      {"BSD loopback, little-endian IPv4", TMediumType::Null, "02000000" + kIPv4Udp,
       "kind=0 type=0000 ether=0800 tags=0 ip=4@4+20 proto=17/17 frag=0 mf=0 l4=24 ipend=32 "
       "Transport"},
      {"BSD loopback, big-endian IPv6", TMediumType::Null,
       "0000001e 6000 0000 0008 1140" + kV6Addrs + "0035 0035 0008 0000",
       "kind=0 type=0000 ether=86dd tags=0 ip=6@4+40 proto=17/17 frag=0 mf=0 l4=44 ipend=52 "
       "Transport"},
      {"raw IPv4", TMediumType::RawIP, kIPv4Tcp,
       "kind=0 type=0000 ether=0800 tags=0 ip=4@0+20 proto=6/6 frag=0 mf=0 l4=20 ipend=40 "
       "Transport"},
      {"BSD loopback, Windows IPv6 family", TMediumType::Null,
       "17000000 6000 0000 0008 1140" + kV6Addrs + "0035 0035 0008 0000",
       "kind=0 type=0000 ether=86dd tags=0 ip=6@4+40 proto=17/17 frag=0 mf=0 l4=44 ipend=52 "
       "Transport"},
      {"PPP in HDLC-like framing", TMediumType::PPP, "ff03 0021" + kIPv4Udp,
       "kind=0 type=0000 ether=0800 tags=0 ip=4@4+20 proto=17/17 frag=0 mf=0 l4=24 ipend=32 "
       "Transport"},
      {"PPP, compressed protocol field", TMediumType::PPP,
       "57 6000 0000 0008 1140" + kV6Addrs + "0035 0035 0008 0000",
       "kind=0 type=0000 ether=86dd tags=0 ip=6@1+40 proto=17/17 frag=0 mf=0 l4=41 ipend=49 "
       "Transport"},
      {"PPP link control", TMediumType::PPP, "ff03 c021 0101 0004",
       "kind=0 type=0000 ether=880b tags=0 ip=0@0+0 proto=0/0 frag=0 mf=0 l4=0 ipend=0 NoIp"},
      {"Linux cooked, cut in its header", TMediumType::LinuxCooked, "0000 0001 0006 0011",
       "kind=0 type=0000 ether=0000 tags=0 ip=0@0+0 proto=0/0 frag=0 mf=0 l4=0 ipend=0 LinkCut"},
      {"a link type the program does not read", TMediumType::Other, kIPv4Tcp,
       "kind=0 type=0000 ether=0000 tags=0 ip=0@0+0 proto=0/0 frag=0 mf=0 l4=0 ipend=0 NoIp"},
  };
  for (const TLocateCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> frame = Hex(c.Hex);
    EXPECT_EQ(Text(LocateFrame(frame.data(), static_cast<uint32_t>(frame.size()), c.Medium)),
              c.Expected);
    // Every prefix: nothing read past its end, and what the layout names lies inside it.
    ForEachPrefixGuarded(frame, [&](const uint8_t* bytes, size_t n) {
      const TFrameLayout l = LocateFrame(bytes, static_cast<uint32_t>(n), c.Medium);
      // Length echoes the byte count passed in, for every prefix.
      EXPECT_EQ(l.Length, n);
      // Even an IpBad layout with a header length of 16 or 0 must have a full minimal header, 20
      // or 40 bytes, inside the prefix once it reports a version.
      if (l.IpVersion) {
        EXPECT_LE(l.IpOffset + (l.IpVersion == 4 ? 20u : 40u), n);
      }
      // Only a Transport end promises that the whole IP header, options included, lies inside the
      // prefix.
      if (l.End == TLocateEnd::Transport) {
        EXPECT_LE(l.IpOffset + l.IpHeaderLength, n);
      }
    });
  }
}

// The link header is read once for both of its users: the locator's walk of a frame as captured
// finds its IP header where the walk of the Ethernet form made of it does, shifted by the
// difference of the two link headers.
TEST(FrameLocator, AgreesWithTheEthernetFormOfEveryMedium) {
  // Each frame ends in a full TCP or UDP header, so both walks can reach Transport. PPP appears
  // both with full framing and with the one-byte protocol 0x21.
  const std::pair<TMediumType, std::string> frames[] = {
      {TMediumType::RawIP, kIPv4Tcp},
      {TMediumType::LinuxCooked,
       "0000 0001 0006 001122334455 0000 86dd 6000 0000 0014 0640" + kV6Addrs + kTcp},
      {TMediumType::LinuxCooked2, "0800 0000 00000002 0001 00 06 001122334455 0000" + kIPv4Udp},
      {TMediumType::PPP, "ff03 0021" + kIPv4Tcp},
      {TMediumType::PPP, "21" + kIPv4Udp},
      {TMediumType::Null, "02000000" + kIPv4Tcp},
      {TMediumType::Null, "00000018 6000 0000 0014 0640" + kV6Addrs + kTcp},
  };
  for (const auto& [medium, hex] : frames) {
    SCOPED_TRACE(hex);
    const std::vector<uint8_t> raw = Hex(hex);
    std::vector<uint8_t> ethernet;
    // Builds the Ethernet form of the captured frame into ethernet; the second LocateFrame call
    // below is made without a medium.
    EthernetFrameFromLink(medium, raw.data(), static_cast<uint32_t>(raw.size()), ethernet);
    const TFrameLayout a = LocateFrame(raw.data(), static_cast<uint32_t>(raw.size()), medium);
    const TFrameLayout b = LocateFrame(ethernet.data(), static_cast<uint32_t>(ethernet.size()));
    // An ASSERT ends the test on failure, since the offset comparisons after it mean nothing
    // unless both walks reached Transport.
    ASSERT_EQ(a.End, TLocateEnd::Transport);
    ASSERT_EQ(b.End, TLocateEnd::Transport);
    // Unsigned arithmetic: for Linux cooked, IpOffset 16 gives shift 2^32 - 2, and 16 + shift
    // wraps to 14. So a link header longer than Ethernet's works as well as raw IP's 0 + 14.
    const uint32_t shift = 14 - a.IpOffset;
    EXPECT_EQ(a.EtherType, b.EtherType);
    EXPECT_EQ(a.IpVersion, b.IpVersion);
    EXPECT_EQ(a.IpOffset + shift, b.IpOffset);
    EXPECT_EQ(a.TransportOffset + shift, b.TransportOffset);
    EXPECT_EQ(a.IpEnd + shift, b.IpEnd);
    EXPECT_EQ(a.Protocol, b.Protocol);
  }
}

TEST(FrameLocator, KindIsTheFrameDispatchClassification) {
  struct TKindCase {
    const char* Hex;
    TFrameKind Kind;
  };
  // A type word of 0x0000 still counts as Ethernet II. 0x05dc is a length: with nothing after the
  // 14 bytes the kind stays unknown, while aaaa after it gives LLC and ffff gives raw 802.3. ISL
  // needs the 01000c000000 destination together with a length word. The same destination with 0800
  // is Ethernet II, and 03000c000000 with a length is plain LLC.
  const TKindCase cases[] = {
      {"ffffffffffff 001122334455 0800", fkEthernetII},
      {"ffffffffffff 001122334455 0000", fkEthernetII},
      {"ffffffffffff 001122334455 05dc", fkUnknown},  // 14 bytes with a length
      {"ffffffffffff 001122334455 05dc aaaa", fk8023LLC},
      {"ffffffffffff 001122334455 0010 ffff", fk8023Raw},
      {"01000c000000 001122334455 0040 aaaa", fkCiscoISL},
      {"01000c000000 001122334455 0800 4500", fkEthernetII},
      {"03000c000000 001122334455 0040 aaaa", fk8023LLC},
  };
  for (const TKindCase& c : cases) {
    SCOPED_TRACE(c.Hex);
    const std::vector<uint8_t> frame = Hex(c.Hex);
    const uint32_t n = static_cast<uint32_t>(frame.size());
    // FrameKind alone and the Kind inside LocateFrame's layout must agree for each header.
    EXPECT_EQ(FrameKind(frame.data(), n), c.Kind);
    EXPECT_EQ(LocateFrame(frame.data(), n).Kind, c.Kind);
  }
}

}  // namespace
}  // namespace tw::test
