// Decode trees of hand-made frames, node by node: captions, icons and byte ranges.
#include <gtest/gtest.h>

#include "tests/decoders/decode_fixture.h"

using namespace tw;
using namespace tw::test;

// Whole trees of typical frames: an ARP request padded to 60 bytes, a TCP SYN with options, a
// padded UDP datagram, an ICMP port unreachable quoting UDP, IPv4 with options carrying GRE.
TEST(DecodeTrees, WholeTreesOfTypicalFrames) {
  // In each Whole case the dump must match these lines exactly, and every prefix of the frame is
  // also decoded against a guard page. Ranges tile the frame: the ARP frame is 14 + 28 = 42 bytes
  // of headers plus an 18-byte padding node at 42:18, making 60; the SYN's header length 10 gives
  // 40 bytes, so TCP spans 34:40 and its options 54:20, split 4 + 1 + 3 + 2 + 10; the options
  // case's header length 8 gives 32 bytes, so options span 34:12, with 7 + 1 + 1 + 1 used and 2
  // bytes of padding.
  RunDecodeCases({
      {"arp",
       "ffffffffffff00112233445508060001080006040001001122334455c0a8010a"
       "000000000000c0a80101000000000000000000000000000000000000",
       {"Ethernet header  #0 0:14", "  Destination: FF-FF-FF-FF-FF-FF  #3 0:6",
        "  Source: 00-11-22-33-44-55  #3 6:6",
        "  Type: 0x0806 Address Resolution Protocol  #5 12:2", "ARP header  #0 14:28",
        "  Hardware type: 00-01 Ethernet 10 Mbps  #5 14:2",
        "  Protocol  type: 08-00 Internet Protocol  #5 16:2",
        "  Hardware address length: 6 bytes  #5 18:1",
        "  Protocol address length: 4 bytes  #5 19:1", "  Operation code: 1 (ARP request)  #5 20:2",
        "  Sender's hardware address: 00-11-22-33-44-55  #3 22:6",
        "  Sender's protocol address: 192.168.1.10  #5 28:4",
        "  Target hardware address: 00-00-00-00-00-00  #3 32:6",
        "  Target protocol address: 192.168.1.1  #5 38:4", "  Padding: 18 bytes  #2 42:18"},
       true},
      {"syn",
       "66778899aabb00112233445508004500003c00014000400626b90a0000010a00"
       "0002c8220050000003e800000000a002ffff85600000020405b4010303080402"
       "080a0001e24000000000",
       {"Ethernet header  #0 0:14",
        "  Destination: 66-77-88-99-AA-BB  #3 0:6",
        "  Source: 00-11-22-33-44-55  #3 6:6",
        "  Type: 0x0800 Internet Protocol  #5 12:2",
        "IPv4 header  #0 14:20",
        "  Version: 4 (IP, Internet Protocol)  #5 14:1",
        "  Header length: 5 (20 bytes)  #5 14:1",
        "  Type of service: 0x00  #0 15:1",
        "    000..... (Routine)  #4 15:1",
        "    ...0.... (Normal delay)  #4 15:1",
        "    ....0... (Normal throughput)  #4 15:1",
        "    .....0.. (Normal relibility)  #4 15:1",
        "    ......0. (Normal monetary cost)  #4 15:1",
        "    .......0 (Reserved flag is not set)  #4 15:1",
        "  Total length: 60 bytes  #5 16:2",
        "  Identification: 1  #5 18:2",
        "  Flags: 0x4000  #0 20:2",
        "    DF .1...... (Don't fragment)  #4 20:2",
        "    MF ..0..... (Last fragment)  #4 20:2",
        "  Fragment offset: 0  #5 20:2",
        "  Time to live: 64 hops (seconds)  #5 22:1",
        "  Protocol: TCP (0x06)  #5 23:1",
        "  Header checksum: 0x26B9 (Correct)  #1 24:2",
        "  Source IP: 10.0.0.1  #5 26:4",
        "  Destination IP: 10.0.0.2  #5 30:4",
        "  No options  #0",
        "TCP header  #0 34:40",
        "  Source port: 51234   #5 34:2",
        "  Destination port: 80 http  #5 36:2",
        "  Seq: 1000  #5 38:4",
        "  Ack: 0  #5 42:4",
        "  Header length: 10 (40 bytes)  #5 46:1",
        "  Flags: 0x02  #0 47:1",
        "    0....... Cwr=0  #4 47:1",
        "    .0...... Ecn=0  #4 47:1",
        "    ..0..... Urg=0  #4 47:1",
        "    ...0.... Ack=0  #4 47:1",
        "    ....0... Psh=0  #4 47:1",
        "    .....0.. Rst=0  #4 47:1",
        "    ......1. Syn=1  #4 47:1",
        "    .......0 Fin=0  #4 47:1",
        "  Window: 65535  #5 48:2",
        "  Checksum: 0x8560 (Correct)  #1 50:2",
        "  Urgent pointer: 0  #5 52:2",
        "  Options: 20 bytes  #0 54:20",
        "    Maximum Segment Size  #0 54:4",
        "      Length: 4 bytes  #5 55:1",
        "      Maximum Segment Size is 1460  #5 56:2",
        "    Nop  #0 58:1",
        "    Window Scale Factor  #0 59:3",
        "      Length: 3 bytes  #5 60:1",
        "      Window scale factor is 8  #5 61:1",
        "    SACK permitted  #0 62:2",
        "      Length: 2 bytes  #5 63:1",
        "      Option data: No data  #2",
        "    Timestamp  #0 64:10",
        "      Length: 10 bytes  #5 65:1",
        "      Timestamp Value: 123456  #5 66:4",
        "      Timestamp Echo Reply: 0  #5 70:4",
        "No payload  #2"},
       true},
      {"udp",
       "66778899aabb00112233445508004500001e00014000401126cc0a0000010a00"
       "00029c40270f000ac01e686900000000000000000000000000000000",
       {"Ethernet header  #0 0:14",
        "  Destination: 66-77-88-99-AA-BB  #3 0:6",
        "  Source: 00-11-22-33-44-55  #3 6:6",
        "  Type: 0x0800 Internet Protocol  #5 12:2",
        "IPv4 header  #0 14:20",
        "  Version: 4 (IP, Internet Protocol)  #5 14:1",
        "  Header length: 5 (20 bytes)  #5 14:1",
        "  Type of service: 0x00  #0 15:1",
        "    000..... (Routine)  #4 15:1",
        "    ...0.... (Normal delay)  #4 15:1",
        "    ....0... (Normal throughput)  #4 15:1",
        "    .....0.. (Normal relibility)  #4 15:1",
        "    ......0. (Normal monetary cost)  #4 15:1",
        "    .......0 (Reserved flag is not set)  #4 15:1",
        "  Total length: 30 bytes  #5 16:2",
        "  Identification: 1  #5 18:2",
        "  Flags: 0x4000  #0 20:2",
        "    DF .1...... (Don't fragment)  #4 20:2",
        "    MF ..0..... (Last fragment)  #4 20:2",
        "  Fragment offset: 0  #5 20:2",
        "  Time to live: 64 hops (seconds)  #5 22:1",
        "  Protocol: UDP (0x11)  #5 23:1",
        "  Header checksum: 0x26CC (Correct)  #1 24:2",
        "  Source IP: 10.0.0.1  #5 26:4",
        "  Destination IP: 10.0.0.2  #5 30:4",
        "  No options  #0",
        "UDP header  #0 34:8",
        "  Source port: 40000 safetynetp  #5 34:2",
        "  Destination port: 9999 distinct  #5 36:2",
        "  Length: 10 bytes  #5 38:2",
        "  Checksum: 0xC01E (Correct)  #1 40:2",
        "Data: 2 bytes  #2 42:2"},
       true},
      {"unreach",
       "66778899aabb00112233445508004500003800010000400166c20a0000010a00"
       "00020303d5e3000000004500002000074000401126c40a0000020a00000114e9"
       "829a000c8f89",
       {"Ethernet header  #0 0:14",
        "  Destination: 66-77-88-99-AA-BB  #3 0:6",
        "  Source: 00-11-22-33-44-55  #3 6:6",
        "  Type: 0x0800 Internet Protocol  #5 12:2",
        "IPv4 header  #0 14:20",
        "  Version: 4 (IP, Internet Protocol)  #5 14:1",
        "  Header length: 5 (20 bytes)  #5 14:1",
        "  Type of service: 0x00  #0 15:1",
        "    000..... (Routine)  #4 15:1",
        "    ...0.... (Normal delay)  #4 15:1",
        "    ....0... (Normal throughput)  #4 15:1",
        "    .....0.. (Normal relibility)  #4 15:1",
        "    ......0. (Normal monetary cost)  #4 15:1",
        "    .......0 (Reserved flag is not set)  #4 15:1",
        "  Total length: 56 bytes  #5 16:2",
        "  Identification: 1  #5 18:2",
        "  Flags: 0x00  #0 20:2",
        "    DF .0...... (May fragment)  #4 20:2",
        "    MF ..0..... (Last fragment)  #4 20:2",
        "  Fragment offset: 0  #5 20:2",
        "  Time to live: 64 hops (seconds)  #5 22:1",
        "  Protocol: ICMP (0x01)  #5 23:1",
        "  Header checksum: 0x66C2 (Correct)  #1 24:2",
        "  Source IP: 10.0.0.1  #5 26:4",
        "  Destination IP: 10.0.0.2  #5 30:4",
        "  No options  #0",
        "ICMP header  #0 34:36",
        "  Type: 3 (Destination unreachable)  #5 34:1",
        "  Code: 3 (Port unreachable)  #5 35:1",
        "  Checksum: 0xD5E3 (Correct)  #1 36:2",
        "  Unused: 0  #5 38:2",
        "  Next-Hop MTU: 0  #5 40:2",
        "  Returned  #0 42:28",
        "    IPv4 header  #0 42:20",
        "      Version: 4 (IP, Internet Protocol)  #5 42:1",
        "      Header length: 5 (20 bytes)  #5 42:1",
        "      Type of service: 0x00  #0 43:1",
        "        000..... (Routine)  #4 43:1",
        "        ...0.... (Normal delay)  #4 43:1",
        "        ....0... (Normal throughput)  #4 43:1",
        "        .....0.. (Normal relibility)  #4 43:1",
        "        ......0. (Normal monetary cost)  #4 43:1",
        "        .......0 (Reserved flag is not set)  #4 43:1",
        "      Total length: 32 bytes  #5 44:2",
        "      Identification: 7  #5 46:2",
        "      Flags: 0x4000  #0 48:2",
        "        DF .1...... (Don't fragment)  #4 48:2",
        "        MF ..0..... (Last fragment)  #4 48:2",
        "      Fragment offset: 0  #5 48:2",
        "      Time to live: 64 hops (seconds)  #5 50:1",
        "      Protocol: UDP (0x11)  #5 51:1",
        "      Header checksum: 0x26C4 (Correct)  #1 52:2",
        "      Source IP: 10.0.0.2  #5 54:4",
        "      Destination IP: 10.0.0.1  #5 58:4",
        "      No options  #0",
        "    Truncated UDP header (8 bytes)  #2 62:8",
        "No payload  #2"},
       true},
      {"ipopt",
       "66778899aabb00112233445508004800002400014000402f6dde0a0000010a00"
       "00020101070704c0a8010100000000000000",
       {"Ethernet header  #0 0:14",
        "  Destination: 66-77-88-99-AA-BB  #3 0:6",
        "  Source: 00-11-22-33-44-55  #3 6:6",
        "  Type: 0x0800 Internet Protocol  #5 12:2",
        "IPv4 header  #0 14:32",
        "  Version: 4 (IP, Internet Protocol)  #5 14:1",
        "  Header length: 8 (32 bytes)  #5 14:1",
        "  Type of service: 0x00  #0 15:1",
        "    000..... (Routine)  #4 15:1",
        "    ...0.... (Normal delay)  #4 15:1",
        "    ....0... (Normal throughput)  #4 15:1",
        "    .....0.. (Normal relibility)  #4 15:1",
        "    ......0. (Normal monetary cost)  #4 15:1",
        "    .......0 (Reserved flag is not set)  #4 15:1",
        "  Total length: 36 bytes  #5 16:2",
        "  Identification: 1  #5 18:2",
        "  Flags: 0x4000  #0 20:2",
        "    DF .1...... (Don't fragment)  #4 20:2",
        "    MF ..0..... (Last fragment)  #4 20:2",
        "  Fragment offset: 0  #5 20:2",
        "  Time to live: 64 hops (seconds)  #5 22:1",
        "  Protocol: GRE (0x2F)  #5 23:1",
        "  Header checksum: 0x6DDE (Correct)  #1 24:2",
        "  Source IP: 10.0.0.1  #5 26:4",
        "  Destination IP: 10.0.0.2  #5 30:4",
        "  Options: 12 bytes  #0 34:12",
        "    Nop  #0 34:1",
        "    Nop  #0 35:1",
        "    Record Route  #0 36:7",
        "      Length: 7 bytes  #5 37:1",
        "      Pointer: 4  #5 38:1",
        "      Address: 192.168.1.1  #5 39:4",
        "    End of Options List  #0 43:1",
        "    Padding: 2 bytes  #2 44:2",
        "Data (4 bytes)  #2 46:4"},
       true},
  });
}

// Link-layer choices: whether the word at offset 12 is read as a type or as an 802.3 length, VLAN
// tags, LLC and SNAP, and frames too short for the header they start. Each of the two
// 14-byte-or-shorter cases must produce nothing but the single error line.
TEST(DecodeTrees, LinkLayer) {
  // The VLAN priority, CFI and ID lines all share range 14:2 because they are bits of one word,
  // and LLC starts after the 4-byte tag at 18. With an OUI of zero, SNAP hands on to IPv4 at 22 =
  // 14 + 3 (LLC) + 5 (SNAP). The I/G line follows the low bit of the DSAP: 0x42 gives Individual
  // and 0x43 gives Group. For an unknown DSAP, the rest after the 3-byte LLC header is shown as
  // data at 17:7.
  RunDecodeCases({
      {"13-byte frame", "00000000000000000000000000", {"Insufficient packet length  #11"}, true},
      {"15-byte frame with an 802.3 length",
       "66778899aabb0011223344550010aa",
       {"Insufficient packet length  #11"},
       true},
      {"type 0x05DD is Ethernet II",
       "66778899aabb00112233445505dd0102",
       {"  Type: 0x05DD Unknown  #5 12:2", "Data (2 bytes)  #2 14:2"}},
      {"ISL destination with an 802.3 length",
       "01000c0000000011223344550020aaaa03000000000000000000000000000000"
       "0000000000",
       {"Ethernet Cisco ISL  #0"},
       true},
      {"ISL destination with a type word",
       "01000c0000000011223344550806000000000000000000000000000000000000"
       "00000000000000000000",
       {"Ethernet header  #0 0:14", "ARP header  #0 14:28"}},
      {"VLAN tag cut short",
       "66778899aabb0011223344558100000508",
       {"Ethernet header  #0 0:14", "  Destination: 66-77-88-99-AA-BB  #3 0:6",
        "  Source: 00-11-22-33-44-55  #3 6:6", "  Type: 0x8100 802.1Q Virtual LAN  #5 12:2",
        "VLAN header corrupted  #11"},
       true},
      {"VLAN with an 802.3 length and LLC",
       "66778899aabb0011223344558100200a002642420300000000",
       {"VLAN header  #0 14:4", "  Priority: 1  #5 14:2", "  CFI: 0  #5 14:2",
        "  VLAN ID: 10  #5 14:2", "  Next protocol: 802.2/LLC  #5 16:2", "LLC header  #0 18:3",
        "  DSAP: 0x42 (Spanning Tree BPDU)  #5 18:1", "  I/G bit: Individual  #5 18:1",
        "  SSAP: 0x42 (Spanning Tree BPDU)  #5 19:1", "  C/R bit: Command  #5 19:1",
        "  Control: 0x03  #5 20:1", "Data (4 bytes)  #2 21:4"}},
      {"VLAN carrying IPv4",
       "66778899aabb0011223344558100000a08004500001c00014000401126ce0a00"
       "00010a000002000100020008ebd8",
       {"  Next protocol: 0x0800 (IP)  #5 16:2", "IPv4 header  #0 18:20", "UDP header  #0 38:8"}},
      {"SNAP with OUI 00-00-00 goes on to IPv4",
       "66778899aabb0011223344550024aaaa0300000008004500001c000140004011"
       "26ce0a0000010a000002000100020008ebd8",
       {"Ethernet 802.3  #0 0:14", "  Length: 36 bytes  #5 12:2", "LLC header  #0 14:3",
        "SNAP header  #0 17:5", "  OUI: 0x000000  #5 17:3",
        "  Protocol: 0x0800 (Internet Protocol)  #5 20:2", "IPv4 header  #0 22:20",
        "UDP header  #0 42:8"}},
      {"SNAP with another OUI ends the tree",
       "66778899aabb001122334455000caaaa0300000c200000000000",
       {"  OUI: 0x00000C  #5 17:3", "  Protocol: 0x2000 (Cisco Discovery Protocol)  #5 20:2"}},
      {"LLC control 0xF3 ends the tree",
       "66778899aabb001122334455000a4242f300000000000000",
       {"  Control: 0xF3  #5 16:1"}},
      {"unknown DSAP",
       "66778899aabb001122334455000a43420300000000000000",
       {"  DSAP: 0x43 (Unknown)  #5 14:1", "  I/G bit: Group  #5 14:1", "Data (7 bytes)  #2 17:7"}},
      {"IPv4 header cut short",
       "66778899aabb00112233445508004500001400014000401126d6",
       {"  Type: 0x0800 Internet Protocol  #5 12:2", "IP header corrupted  #11"}},
  });
  // The trees that end early end exactly there.
  EXPECT_TRUE(DecodeHex("66778899aabb001122334455000caaaa0300000c200000000000")
                  .ends_with("  Protocol: 0x2000 (Cisco Discovery Protocol)  #5 20:2\n"));
  // These cases are not Whole, so ends_with adds the check that nothing follows the control line:
  // an LLC control byte of 0xF3 stops decoding.
  EXPECT_TRUE(DecodeHex("66778899aabb001122334455000a4242f300000000000000")
                  .ends_with("  Control: 0xF3  #5 16:1\n"));
}

// ARP and RARP share one layout; the hardware type decides whether address lines are shown.
TEST(DecodeTrees, Arp) {
  // A 27-byte remainder is one short of the 28 bytes the ARP header spans, so only the error line
  // follows the Ethernet type. Unknown hardware types and operations are shown with their value in
  // hex after "Unknown". An unknown operation still decodes all four addresses, through the target
  // protocol address at 38:4. The RARP type word 0x8035 is decoded with the same field offsets as
  // ARP.
  RunDecodeCases({
      {"27 bytes",
       "66778899aabb00112233445508060001080006040001001122334455c0a8010a"
       "000000000000c0a801",
       {"  Type: 0x0806 Address Resolution Protocol  #5 12:2", "ARP header corrupted  #11"}},
      {"IEEE 802.2 hardware shows no addresses",
       "66778899aabb00112233445508060006080006040001001122334455c0a8010a"
       "000000000000c0a80101",
       {"  Hardware type: 00-06 IEEE 802.2 Ethernet/TR/TB  #5 14:2",
        "  Protocol  type: 08-00 Internet Protocol  #5 16:2",
        "  Hardware address length: 6 bytes  #5 18:1",
        "  Protocol address length: 4 bytes  #5 19:1",
        "  Operation code: 1 (ARP request)  #5 20:2"}},
      {"unknown hardware type, inverse ARP",
       "66778899aabb00112233445508060100080006040008001122334455c0a8010a"
       "000000000000c0a80101",
       {"  Hardware type: 01-00 Unknown (0x100)  #5 14:2",
        "  Operation code: 8 (Inverse ARP request)  #5 20:2"}},
      {"unknown operation",
       "66778899aabb00112233445508060001080006040005001122334455c0a8010a"
       "000000000000c0a80101",
       {"  Operation code: 5 (Unknown (0x5))  #5 20:2",
        "  Target protocol address: 192.168.1.1  #5 38:4"}},
      {"RARP reply",
       "66778899aabb00112233445580350001080006040004001122334455c0a8010a"
       "000000000000c0a80101",
       {"  Type: 0x8035 Reverse Address Resolution Protocol  #5 12:2",
        "  Operation code: 4 (RARP reply)  #5 20:2"}},
  });
  // For hardware type 6 the operation code must be the last line: no address fields are shown at
  // all.
  EXPECT_TRUE(DecodeHex("66778899aabb00112233445508060006080006040001001122334455c0a8010a"
                        "000000000000c0a80101")
                  .ends_with("Operation code: 1 (ARP request)  #5 20:2\n"));
}

// IPv4 header checks: minimum and in-bounds header length, fragments, option lengths, and the
// header checksum.
TEST(DecodeTrees, IPv4) {
  // The header length nibble counts 4-byte words, so 4 gives 16 bytes (under the 20-byte minimum)
  // and 6 gives 24, more than the 22 bytes left. A non-first fragment (offset 1480) is not handed
  // to UDP; its 40 bytes show as a fragment at 34:40. An option whose length is 1, or reaches past
  // the options area, or is missing because its type is the area's last byte, ends decoding with
  // the length error, and that option's node then has no range. The security option's fields tile
  // 34:11, so End of Options sits at 45 and UDP at 46.
  RunDecodeCases({
      {"19-byte remainder",
       "66778899aabb00112233445508004500001400014000401126d60a0000010a00"
       "00",
       {"IP header corrupted  #11"}},
      {"header length 16",
       "66778899aabb00112233445508004400001c00014000401126ce0a0000010a00"
       "00020000000000000000",
       {"IP header corrupted (IP header length is 16 bytes, must be at least 20 bytes)  #11"}},
      {"header length 24 in 22 bytes",
       "66778899aabb00112233445508004600001800014000401125d20a0000010a00"
       "00020000",
       {"IP header corrupted (IP header length is 24 bytes, out of packet bounds)  #11"}},
      {"non-first fragment",
       "66778899aabb00112233445508004500003c000100b9401165f50a0000010a00"
       "0002000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000",
       {"  Flags: 0xB9  #0 20:2", "    MF ..0..... (Last fragment)  #4 20:2",
        "  Fragment offset: 1480  #5 20:2", "Data fragment (40 bytes)  #2 34:40"}},
      {"option length 1",
       "66778899aabb00112233445508004600002000014000401123c30a0000010a00"
       "0002010701000000000000000000",
       {"    Record Route  #0", "      Length: 1 bytes  #5 36:1",
        "Wrong IP option length field  #11"}},
      {"option past the options area",
       "66778899aabb0011223344550800460000200001400040111cc30a0000010a00"
       "0002010708000000000000000000",
       {"    Record Route  #0", "      Length: 8 bytes  #5 36:1",
        "Wrong IP option length field  #11"}},
      {"option type in the last byte",
       "66778899aabb00112233445508004600002000014000401123c20a0000010a00"
       "0002010101070000000000000000",
       {"    Nop  #0 36:1", "    Record Route  #0", "      Length: missing  #5",
        "Wrong IP option length field  #11"}},
      {"security option",
       "66778899aabb0011223344550800480000280001400040113f8b0a0000010a00"
       "0002820b5e2600010002010203000000000000000000",
       {"    Security  #0 34:11", "      Length: 11 bytes  #5 35:1",
        "      Security: Unknown (0x5E26)  #5 36:2", "      Compartments: 1  #5 38:2",
        "      Handling Restrictions: 0x0002  #5 40:2",
        "      Transmission control code: 010203  #5 42:3", "    End of Options List  #0 45:1",
        "UDP header  #0 46:8"}},
      {"router alert of a wrong length",
       "66778899aabb00112233445508004600002000014000401191c60a0000010a00"
       "0002940300000000000000000000",
       {"    Router Alert  #0 34:3", "Wrong IP Router Alert Option Length  #11"}},
      {"bad header checksum, unknown protocol",
       "66778899aabb0011223344550800450000180001400040fd12340a0000010a00"
       "000200000000",
       {"  Protocol: Unknown (0xFD) (0xFD)  #5 23:1",
        "  Header checksum: 0x1234 (Incorrect, should be 0x25E6)  #1 24:2",
        "Data (4 bytes)  #2 34:4"}},
  });
}

// ICMP checks: short messages, quoted datagrams, echo data, router advertisements and the
// checksum's coverage.
TEST(DecodeTrees, Icmp) {
  // The quoting message spans 34:58, its returned part 42:50 = 58 - 8, holding the 20-byte IPv4
  // header, the 20-byte TCP header and 10 data bytes, with the quoted checksums verified. The
  // echo's 32 data bytes plus its 8-byte header give 40 = 60 - 20. For padded frames the checksum
  // covers only the length the IP header declares, while the data node still runs to the frame's
  // end (42:18). An advertisement of 2 entries of size 2 spans 8 + 2 × 8 = 24 bytes. An entry size
  // of 3 is not listed, so the 12 bytes after the header show as data.
  RunDecodeCases({
      {"3-byte remainder",
       "66778899aabb00112233445508004500001700014000400126e30a0000010a00"
       "0002080000",
       {"ICMP header corrupted  #11"}},
      {"time exceeded quoting a whole TCP segment",
       "66778899aabb00112233445508004500004e00014000400126ac0a0000010a00"
       "00020b00c12f00000000450000320005400040066eb60a000002c00002099c40"
       "01bb00000007000000095018ffffeb51000078787878787878787878",
       {"ICMP header  #0 34:58", "  Type: 11 (TTL exceeded)  #5 34:1",
        "  Code: 0 (TTL exceeded in transit)  #5 35:1", "  Checksum: 0xC12F (Correct)  #1 36:2",
        "  Unused: 0  #5 38:4", "  Returned  #0 42:50", "    IPv4 header  #0 42:20",
        "      Header checksum: 0x6EB6 (Correct)  #1 52:2", "    TCP header  #0 62:20",
        "      Destination port: 443 https  #5 64:2", "      Checksum: 0xEB51 (Correct)  #1 78:2",
        "    Data: 10 bytes  #2 82:10", "No payload  #2"}},
      {"echo request with 32 data bytes",
       "66778899aabb00112233445508004500003c00014000400126be0a0000010a00"
       "00020800f4c312340007000102030405060708090a0b0c0d0e0f101112131415"
       "161718191a1b1c1d1e1f",
       {"ICMP header  #0 34:8", "  Identifier: 4660  #5 38:2", "  Sequence: 7  #5 40:2",
        "Data: 32 bytes  #2 42:32"}},
      {"padded echo: the checksum covers the declared length only",
       "66778899aabb00112233445508004500001e00014000400126dc0a0000010a00"
       "00020800969a00010002616200000000000000000000000000000000",
       {"  Checksum: 0x969A (Correct)  #1 36:2", "Data: 18 bytes  #2 42:18"}},
      {"router advertisement with two entries",
       "66778899aabb00112233445508004500002c00014000400126ce0a0000010a00"
       "00020900d7f5020207080a0000feffffffff0a0000fd00000005",
       {"ICMP header  #0 34:24", "  Advertisement count: 2  #5 38:1",
        "  Address Entry Size: 2  #5 39:1", "  Lifetime: 1800 sec  #5 40:2",
        "  Router address: 10.0.0.254  #5 42:4", "  Preference level: -1  #5 46:4",
        "  Router address: 10.0.0.253  #5 50:4", "  Preference level: 5  #5 54:4",
        "No payload  #2"}},
      {"router advertisement with entry size 3",
       "66778899aabb00112233445508004500002800014000400126d20a0000010a00"
       "00020900eef401030708000000000000000000000000",
       {"ICMP header  #0 34:8", "  Lifetime: 1800 sec  #5 40:2", "Data: 12 bytes  #2 42:12"}},
      {"router advertisement entries cut short",
       "66778899aabb00112233445508004500002800014000400126d20a0000010a00"
       "00020900edf502020708000000000000000000000000",
       {"ICMP header  #0", "ICMP header corrupted (router ad entries too short)  #11"}},
      {"unknown type",
       "66778899aabb00112233445508004500001e00014000400126dc0a0000010a00"
       "00022a01d5fe000000000000",
       {"ICMP header  #0 34:4", "  Type: 42 (Unknown)  #5 34:1", "  Code: 1 (None)  #5 35:1",
        "Data: 6 bytes  #2 38:6"}},
      {"quoted datagram shorter than an IPv4 header",
       "66778899aabb00112233445508004500002600014000400126d40a0000010a00"
       "00020301fcfe0000000000000000000000000000",
       {"  Returned  #0 42:10", "IP header corrupted  #11"}},
      {"timestamp section missing",
       "66778899aabb00112233445508004500002400014000400126d60a0000010a00"
       "00020d00f2ff000000000000000000000000",
       {"ICMP header corrupted (no timestamp section)  #11"}},
      {"message cut short by the capture",
       "66778899aabb001122334455080045000080000140004001267a0a0000010a00"
       "00020800f7fc000100020000000000000000000000000000000000000000",
       {"  Checksum: 0xF7FC (Unverified, message cut short)  #1 36:2"}},
  });
}

// ICMP errors quoting ICMP errors nest as far as the bytes go, and no deeper than a limit that
// keeps the tree viewable: 40 levels of quoting stop at the limit with an error line.
TEST(DecodeTrees, IcmpNestingIsBounded) {
  // Forty ICMP port-unreachable messages, each quoting an IPv4 header from the next, with an echo
  // request at the bottom.
  std::string dump = DecodeHex(
      "66778899aabb00112233445508004500047c000140004001227e0a0000010a00"
      "00020303fcfc0000000045000460000140004001229a0a0000020a0000010303"
      "fcfc000000004500044400014000400122b60a0000020a0000010303fcfc0000"
      "00004500042800014000400122d20a0000020a0000010303fcfc000000004500"
      "040c00014000400122ee0a0000020a0000010303fcfc00000000450003f00001"
      "40004001230a0a0000020a0000010303fcfc00000000450003d4000140004001"
      "23260a0000020a0000010303fcfc00000000450003b800014000400123420a00"
      "00020a0000010303fcfc000000004500039c000140004001235e0a0000020a00"
      "00010303fcfc0000000045000380000140004001237a0a0000020a0000010303"
      "fcfc000000004500036400014000400123960a0000020a0000010303fcfc0000"
      "00004500034800014000400123b20a0000020a0000010303fcfc000000004500"
      "032c00014000400123ce0a0000020a0000010303fcfc00000000450003100001"
      "4000400123ea0a0000020a0000010303fcfc00000000450002f4000140004001"
      "24060a0000020a0000010303fcfc00000000450002d800014000400124220a00"
      "00020a0000010303fcfc00000000450002bc000140004001243e0a0000020a00"
      "00010303fcfc00000000450002a0000140004001245a0a0000020a0000010303"
      "fcfc000000004500028400014000400124760a0000020a0000010303fcfc0000"
      "00004500026800014000400124920a0000020a0000010303fcfc000000004500"
      "024c00014000400124ae0a0000020a0000010303fcfc00000000450002300001"
      "4000400124ca0a0000020a0000010303fcfc0000000045000214000140004001"
      "24e60a0000020a0000010303fcfc00000000450001f800014000400125020a00"
      "00020a0000010303fcfc00000000450001dc000140004001251e0a0000020a00"
      "00010303fcfc00000000450001c0000140004001253a0a0000020a0000010303"
      "fcfc00000000450001a400014000400125560a0000020a0000010303fcfc0000"
      "00004500018800014000400125720a0000020a0000010303fcfc000000004500"
      "016c000140004001258e0a0000020a0000010303fcfc00000000450001500001"
      "4000400125aa0a0000020a0000010303fcfc0000000045000134000140004001"
      "25c60a0000020a0000010303fcfc000000004500011800014000400125e20a00"
      "00020a0000010303fcfc00000000450000fc00014000400125fe0a0000020a00"
      "00010303fcfc00000000450000e0000140004001261a0a0000020a0000010303"
      "fcfc00000000450000c400014000400126360a0000020a0000010303fcfc0000"
      "0000450000a800014000400126520a0000020a0000010303fcfc000000004500"
      "008c000140004001266e0a0000020a0000010303fcfc00000000450000700001"
      "40004001268a0a0000020a0000010303fcfc0000000045000054000140004001"
      "26a60a0000020a0000010303fcfc000000004500003800014000400126c20a00"
      "00020a0000010303fcfc000000004500001c00014000400126de0a0000020a00"
      "00010800f7ff00000000");
  // The tree must end on the error line, so decoding stops at the limit instead of going on to the
  // inner levels.
  EXPECT_TRUE(dump.ends_with("Too many nested headers  #11\n"));
  size_t returned = 0;
  // Each match moves the search on by one byte, so each "Returned" node is counted once, whatever
  // its indent.
  for (size_t p = 0; (p = dump.find("Returned  #0", p)) != std::string::npos; ++p) ++returned;
  // Exactly 33 quoting levels are opened before the limit stops decoding.
  EXPECT_EQ(returned, 33u);
}

// TCP checks: fragments, data offset bounds, flags, option lengths and how the checksum is
// verified.
TEST(DecodeTrees, Tcp) {
  // When the segment is only a first fragment, the checksum is assumed rather than computed. A
  // data offset of 16 is under the 20-byte minimum, and 60 runs past the frame. A zero-length
  // option ends with an error rather than being read again at the same place. When the capture
  // holds less than the IP length declares, the checksum is unverified. A total length of 0 makes
  // the decoder sum the captured segment instead, giving the same 0x4A83 the wrong-checksum case
  // reports as expected. The partial order fields share one byte (56:1), and an MD5 option whose
  // 18 bytes pass the options area ends with the length error.
  RunDecodeCases({
      {"first fragment",
       "66778899aabb00112233445508004500002b00012000400646ca0a0000010a00"
       "00020001000200000003000000045010ffffbeef0000616263",
       {"  Checksum: 0xBEEF (Assumes to be correct)  #1 50:2", "Data: 3 bytes  #2 54:3"}},
      {"padded segment: checksum over the declared length, data counts every byte",
       "66778899aabb00112233445508004500002a00014000400626cb0a0000010a00"
       "0002c822005000000001000000025018ffff71f00000616200000000",
       {"  Checksum: 0x71F0 (Correct)  #1 50:2", "Data: 6 bytes  #2 54:6"}},
      {"data offset 16",
       "66778899aabb00112233445508004500002800014000400626cd0a0000010a00"
       "00020000000000000000000000004000000000000000",
       {"TCP header corrupted (Data offset is 16 bytes, must be at least 20 bytes)  #11"}},
      {"data offset past the frame",
       "66778899aabb00112233445508004500003c00014000400626b90a0000010a00"
       "0002000000000000000000000000f00000000000000000000000000000000000"
       "00000000000000000000",
       {"TCP header corrupted (Data offset is 60 bytes, out of packet bounds)  #11"}},
      {"SYN+ACK flags",
       "66778899aabb00112233445508004500002800014000400626cd0a0000010a00"
       "0002005001bb00000001000000025012ffff99c20000",
       {"  Source port: 80 http  #5 34:2", "  Destination port: 443 https  #5 36:2",
        "  Flags: 0x12  #0 47:1", "    0....... Cwr=0  #4 47:1", "    .0...... Ecn=0  #4 47:1",
        "    ..0..... Urg=0  #4 47:1", "    ...1.... Ack=1  #4 47:1", "    ....0... Psh=0  #4 47:1",
        "    .....0.. Rst=0  #4 47:1", "    ......1. Syn=1  #4 47:1", "    .......0 Fin=0  #4 47:1",
        "  No options  #0", "No payload  #2"}},
      {"SACK of length 6",
       "66778899aabb00112233445508004500003000014000400626c50a0000010a00"
       "00021388138900000001000000027010ffff4eae00000506000000010101",
       {"    SACK  #0 54:6", "      Length: 6 bytes  #5 55:1",
        "Wrong TCP SACK Option Length  #11"}},
      {"option length 0 does not loop",
       "66778899aabb00112233445508004500002c00014000400626c90a0000010a00"
       "00021388138900000001000000026010ffff5cba000008000000",
       {"    Timestamp  #0", "      Length: 0 bytes  #5 55:1",
        "Wrong TCP option length field  #11"}},
      {"segment cut short by the capture",
       "66778899aabb0011223344550800450005dc00014000400621190a0000010a00"
       "00021388138900000001000000025018ffff4a830000616263646566",
       {"  Checksum: 0x4A83 (Unverified, segment cut short)  #1 50:2", "Data: 6 bytes  #2 54:6"}},
      {"total length 0 (segmentation offload): the captured segment is summed",
       "66778899aabb00112233445508004500000000014000400626f50a0000010a00"
       "00021388138900000001000000025018ffff4a830000616263646566",
       {"  Total length: 0 bytes  #5 16:2", "  Checksum: 0x4A83 (Correct)  #1 50:2"}},
      {"wrong checksum",
       "66778899aabb00112233445508004500002e00014000400626c70a0000010a00"
       "00021388138900000001000000025018ffff11110000616263646566",
       {"  Checksum: 0x1111 (Incorrect, should be 0x4A83)  #1 50:2"}},
      {"partial order profile, MD5 past the area",
       "66778899aabb00112233445508004500003400014000400626c10a0000010a00"
       "00021388138900000001000000028010ffff619a00000a03c513120000000100"
       "0101",
       {"    Partial Order Service Profile  #0 54:3", "      Start Flag: Yes  #5 56:1",
        "      End Flag: Yes  #5 56:1", "      Filler: 5  #5 56:1", "    MD5 signature  #0",
        "      Length: 18 bytes  #5 58:1", "Wrong TCP option length field  #11"}},
  });
}

// UDP checks: short headers, the length field, and the checksum cases special to UDP.
TEST(DecodeTrees, Udp) {
  // A 7-byte remainder cannot hold the 8-byte header. A length field of 4 is below the header
  // size, so the payload length from IP is used and 4 data bytes follow. A length of 500 beyond
  // the captured bytes leaves the checksum unverified, and the data node stops at the frame's end
  // (42:8). Over IPv4 a zero checksum means the sender computed none. A computed sum of zero is
  // carried as 0xFFFF and accepted as correct.
  RunDecodeCases({
      {"7-byte remainder",
       "66778899aabb00112233445508004500001b00014000401126cf0a0000010a00"
       "000200000000000000",
       {"UDP header corrupted  #11"}},
      {"length field 4 falls back to the IP payload length",
       "66778899aabb00112233445508004500002000014000401126ca0a0000010a00"
       "00021b581b590004f06361626364",
       {"  Length: 4 bytes  #5 38:2", "  Checksum: 0xF063 (Correct)  #1 40:2",
        "Data: 4 bytes  #2 42:4"}},
      {"header only",
       "66778899aabb00112233445508004500001c00014000401126ce0a0000010a00"
       "00021b581b590008b52a",
       {"  Checksum: 0xB52A (Correct)  #1 40:2", "No payload  #2"}},
      {"first fragment",
       "66778899aabb00112233445508004500002000012000401146ca0a0000010a00"
       "00021b581b59000c424261626364",
       {"  Checksum: 0x4242 (Assumes to be correct)  #1 40:2"}},
      {"datagram cut short: never summed past the frame, data node within it",
       "66778899aabb00112233445508004500020800014000401124e20a0000010a00"
       "00021b581b5901f421a16162636465666768",
       {"  Length: 500 bytes  #5 38:2",
        "  Checksum: 0x21A1 (Unverified, datagram cut short)  #1 40:2", "Data: 8 bytes  #2 42:8"}},
      {"zero checksum over IPv4",
       "66778899aabb00112233445508004500002000014000401126ca0a0000010a00"
       "00021b581b59000c000061626364",
       {"  Checksum: 0x0000 (Not computed by the sender)  #1 40:2"}},
      {"wrong checksum",
       "66778899aabb00112233445508004500002000014000401126ca0a0000010a00"
       "00021b581b59000c000161626364",
       {"  Checksum: 0x0001 (Incorrect, should be 0xF05B)  #1 40:2"}},
      {"a computed zero is sent as 0xFFFF",
       "66778899aabb00112233445508004500002000014000401126ca0a0000010a00"
       "00021b581b59000cffff0000b522",
       {"  Checksum: 0xFFFF (Correct)  #1 40:2"}},
  });
}

// IGMP checks: the version is taken from the type and the length, along with v3 queries,
// fragments, and version 0 and RGMP layouts.
TEST(DecodeTrees, Igmp) {
  // A v3 query's checksum covers the 12 bytes the IP header declares, and is unverified when only
  // 8 of them were captured. Types 0 and 0x60 give an unknown-version error after a 4-byte header
  // node. A 6-byte v2 message is summed over its 6 bytes, then reported as corrupted. A version 0
  // message spans 20 bytes and lists its access key at 46:8 before the group address at 42:4, so
  // line order does not follow byte order.
  RunDecodeCases({
      {"membership query",
       "66778899aabb00112233445508004500001c00014000400250dd0a000001e000"
       "00011164ee9b00000000",
       {"IGMP header  #0 34:8", "  Version: 2  #5 34:1", "  Type: Group Membership Query  #5 34:1",
        "  Max Time: 10.00 sec  #5 35:1", "  Checksum: 0xEE9B (Correct)  #1 36:2",
        "  Group Address: 0.0.0.0  #5 38:4"}},
      {"v2 report",
       "66778899aabb00112233445508004500001c0001400040024fe30a000001e000"
       "00fb16000904e00000fb",
       {"  Type: IGMPv2 Membership Report  #5 34:1", "  Group Address: 224.0.0.251  #5 38:4"}},
      {"v3 report in the v2 layout",
       "66778899aabb00112233445508004500002400014000400250c00a000001e000"
       "00162200ddfe000000010000000000000000",
       {"IGMP header  #0 34:8", "  Type: IGMPv3 Membership Report  #5 34:1",
        "  Group Address: 0.0.0.1  #5 38:4"}},
      {"v3 query: the checksum covers the 12 bytes the IP header declares",
       "66778899aabb0011223344550800450000200001400001028fd90a000001e000"
       "00011164ec1e00000000027d0000",
       {"  Type: Group Membership Query  #5 34:1", "  Checksum: 0xEC1E (Correct)  #1 36:2"}},
      {"v3 query cut short after 8 bytes",
       "66778899aabb0011223344550800450000200001400001028fd90a000001e000"
       "00011164ec1e00000000",
       {"  Checksum: 0xEC1E (Unverified, message cut short)  #1 36:2",
        "  Group Address: 0.0.0.0  #5 38:4"}},
      {"unnamed v2 type",
       "66778899aabb00112233445508004500001c00014000400226dd0a0000010a00"
       "00021800e3f901020304",
       {"  Version: 2  #5 34:1", "  Type: Unknown (24)  #5 34:1"}},
      {"type 0",
       "66778899aabb00112233445508004500001c00014000400226dd0a0000010a00"
       "00020000fbf901020304",
       {"IGMP header  #0 34:4", "Unknown IGMP version (0x0)  #11"}},
      {"type 0x60",
       "66778899aabb00112233445508004500001c00014000400226dd0a0000010a00"
       "000260009bf901020304",
       {"IGMP header  #0 34:4", "Unknown IGMP version (0x60)  #11"}},
      {"first fragment",
       "66778899aabb00112233445508004500001c00012000400246dd0a0000010a00"
       "000216000007e00000fb",
       {"  Checksum: 0x0007 (Assumed to be correct)  #1 36:2"}},
      {"v2 message of 6 bytes",
       "66778899aabb00112233445508004500001a00014000400226df0a0000010a00"
       "000216000904e000",
       {"IGMP header  #0 34:4", "  Checksum: 0x0904 (Incorrect, should be 0x09FF)  #1 36:2",
        "IGMP header corrupted  #11"}},
      {"version 0",
       "66778899aabb00112233445508004500002800014000400226d10a0000010a00"
       "00020301806400abcdefef01020300000012000abcde",
       {"IGMP header  #0 34:20", "  Version: 0  #5 34:1", "  Type: Join Group Request  #5 34:1",
        "  Code: Private  #5 35:1", "  Checksum: 0x8064 (Correct)  #1 36:2",
        "  Ident: 0xABCDEF  #5 38:4", "  Access key: 0x0012 0xABCDE  #5 46:8",
        "  Group Address: 239.1.2.3  #5 42:4"}},
      {"RGMP",
       "66778899aabb00112233445508004500001c00014000400226dd0a0000010a00"
       "0002ff0020e5e0000019",
       {"  Version 2: RGMP  #5 34:1", "  Type: Hello  #5 34:1",
        "  Group Address: 224.0.0.25  #5 38:4"}},
  });
}
