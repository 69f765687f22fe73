// IPX and its sub-protocols: the header, the choice of sub-protocol by socket and packet type,
// SPX, RIP, SAP, message and serialization packets, and the trailing data node.
#include <gtest/gtest.h>

#include "tests/decoders/decode_fixture.h"

using namespace tw;
using namespace tw::test;

namespace {

// The lines of the tree from its "IPX header" node to the end.
std::string IpxPart(const std::string& hex) {
  // Cuts the dump so it starts at the IPX header line, so a line check cannot match anything from
  // the framing layer before it.
  return DecodeHexFrom(hex, "IPX header");
}

}  // namespace

// Ethernet II frames of type 0x8137 unless said otherwise; the IPX header is at offset 14.
TEST(IPX, RipResponseWithThreeRoutes) {
  // The packet length 0x38 = 56 is 30 header bytes plus a RIP body: 2 operation bytes and three
  // 8-byte routes (4 network, 2 hops, 2 ticks). So the RIP node spans 44:26 and nothing is left,
  // hence "No payload". IPX networks print as hex with an 8-digit decimal, so 0x28 shows as
  // 00000040, while route networks print as dashed bytes.
  RunDecodeCases({{"rip",
                   "6655443322110011223344558137ffff0038000100000028ffffffffffff04530000002800aa00a"
                   "3e3a404530002391729000001000239172901000200033917290200030004",
                   {"Ethernet header  #0 0:14",
                    "  Destination: 66-55-44-33-22-11  #3 0:6",
                    "  Source: 00-11-22-33-44-55  #3 6:6",
                    "  Type: 0x8137 Netware IPX/SPX  #5 12:2",
                    "IPX header  #0 14:30",
                    "  Checksum: 0xFFFF  #1 14:2",
                    "  Packet Len: 56 bytes  #5 16:2",
                    "  Transport Control: 0 hops  #5 18:1",
                    "  Protocol: 0x01 (RIP)  #5 19:1",
                    "  Destination Network: 0x00000028 (00000040)  #5 20:4",
                    "  Destination Node: FFFFFFFFFFFF  #5 24:6",
                    "  Destination Socket: 0x0453 (RIP)  #5 30:2",
                    "  Source Network: 0x00000028 (00000040)  #5 32:4",
                    "  Source Node: 00AA00A3E3A4  #5 36:6",
                    "  Source Socket: 0x0453 (RIP)  #5 42:2",
                    "IPX RIP header  #0 44:26",
                    "  Operation: 0x0002 (Response)  #5 44:2",
                    "  Route  #0 46:8",
                    "    Network: 39-17-29-00  #5 46:4",
                    "    Hops: 1  #5 50:2",
                    "    Ticks: 2  #5 52:2",
                    "  Route  #0 54:8",
                    "    Network: 39-17-29-01  #5 54:4",
                    "    Hops: 2  #5 58:2",
                    "    Ticks: 3  #5 60:2",
                    "  Route  #0 62:8",
                    "    Network: 39-17-29-02  #5 62:4",
                    "    Hops: 3  #5 66:2",
                    "    Ticks: 4  #5 68:2",
                    "No payload  #2"},
                   true}});
}

// In the SPX case, the 12-byte header holds control 0xC0 (the top two bits set) and stream type
// 0xFE. It then holds connection IDs 0x1234 = 4660 and 0xFFFF = 65535, followed by sequence, ack
// and allocation 7, 8 and 9. The length 0x2C = 44 = 30+12 leaves 2 data bytes. The watchdog body
// is connection 5 and signature 0x3F = 63. The serialization body is a 6-byte number with one byte
// after it, for a length of 0x25 = 37.
TEST(IPX, SubProtocols) {
  RunDecodeCases({
      // Neither socket has a class: packet type 5 makes it SPX.
      {"spx between sockets 0x4000 and 0x8060",
       "6655443322110011223344558137ffff002c000500000028ffffffffffff40000000002800aa00a3e3a48060c0f"
       "e1234ffff0007000800096869",
       {"  Destination Socket: 0x4000 (Unknown)  #5 30:2",
        "  Source Socket: 0x8060 (Unknown)  #5 42:2", "SPX header  #0 44:12",
        "  Connection control: 0xC0  #0 44:1", "    1....... System packet: Yes  #4 44:1",
        "    .1...... Ack required: Yes  #4 44:1", "    ..0..... Attention: No  #4 44:1",
        "    ...0.... End of message: No  #4 44:1",
        "  Data stream type: 0xFE (End-of-Connection)  #5 45:1",
        "  Source connection ID: 4660  #5 46:2", "  Destination connection: ID 65535  #5 48:2",
        "  SEQ: 0007  #5 50:2", "  ACK: 0008  #5 52:2", "  Allocation number: 0009  #5 54:2",
        "Data (2 bytes)  #2 56:2"}},
      // The smaller socket, 0x0452, wins over 0x4001.
      {"sap between sockets 0x0452 and 0x4001",
       "6655443322110011223344558137ffff0022000000000028ffffffffffff40010000002800aa00a3e3a40452000"
       "10004",
       {"IPX SAP header  #0 44:4", "  Operation: 0x0001 (General Query)  #5 44:2",
        "  Server type: 0x0004 (File Server)  #5 46:2", "No payload  #2"}},
      // A packet to 0x0551 is chosen by its packet type only: 4 has no decoder.
      {"socket 0x0551 from 0x0453, packet type 4",
       "6655443322110011223344558137ffff0028000400000028ffffffffffff05510000002800aa00a3e3a40453000"
       "00000000000000000",
       {"  Destination Socket: 0x0551 (NWLink SMB Name Query)  #5 30:2",
        "  Source Socket: 0x0453 (RIP)  #5 42:2", "Data (10 bytes)  #2 44:10"}},
      {"watchdog",
       "6655443322110011223344558137ffff0020000000000028ffffffffffff40010000002800aa00a3e3a44003053"
       "f",
       {"IPX MSG header  #0 44:2", "  Connection: 5  #5 44:1",
        "  Signature: 63 (Poll inactive station)  #5 45:1", "No payload  #2"}},
      {"serialization",
       "6655443322110011223344558137ffff0025000000000028ffffffffffff04570000002800aa00a3e3a40457010"
       "2030405ab78",
       {"IPX SER header  #0 44:6", "  Serial num: 0102030405AB  #5 44:6",
        "Data (1 bytes)  #2 50:1"}},
  });
  // This is the packet-type-4 frame again, checked on its IPX part only. Its source socket is
  // RIP's 0x0453, yet no 10-byte RIP node may appear.
  EXPECT_FALSE(HasLines(IpxPart("6655443322110011223344558137ffff0028000400000028ffffffffffff055100"
                                "00002800aa00a3e3a4045300000000000000000000"),
                        {"IPX RIP header  #0 44:10"}));
}

// Each SAP entry is 64 bytes: type 2, name 48, network 4, node 6, socket 2, hops 2. In the first
// case, the IPX length 0x208 = 520 leaves 490 bytes after the header. The operation and seven
// entries take 2 + 7*64 = 450, and the 40 bytes left, too few for another entry, become the data
// node at 494. The message-socket case sets SAP's 0x0452 against 0x4003, and SAP is chosen again.
TEST(IPX, Sap) {
  RunDecodeCases({
      // Seven entries, then 40 bytes the IPX decoder shows as data.
      {"general response with seven entries",
       "6655443322110011223344558137ffff0208000000000028ffffffffffff04520000002800aa00a3e3a40452000"
       "2000453455256455230000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000100000000000000104510000ffff5345525645523100000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000001001000000000002045100010004534552564552"
       "3200000000000000000000000000000000000000000000000000000000000000000000000000000000000000100"
       "200000000000304510002ffff534552564552330000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000100300000000000404510003000453455256455234000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000010040000000000050451"
       "0004ffff53455256455235000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000010050000000000060451000500045345525645523600000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000001006000000000007045100060000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000",
       {"IPX SAP header  #0 44:450", "  Operation: 0x0002 (General Response)  #5 44:2",
        "  Entry  #0 46:64", "    Server type: 0x0004 (File Server)  #5 46:2",
        "    Server name: SERVER0  #5 48:48", "    Network: 0x00001000 (00004096)  #5 96:4",
        "    Node: 000000000001  #5 100:6", "    Socket: 0x0451 (NCP)  #5 106:2",
        "    Hops: 0  #5 108:2", "  Entry  #0 110:64",
        "    Server type: 0xFFFF (Any Service or Wildcard)  #5 110:2", "  Entry  #0 174:64",
        "  Entry  #0 238:64", "  Entry  #0 302:64", "  Entry  #0 366:64", "  Entry  #0 430:64",
        "    Server name: SERVER6  #5 432:48", "    Hops: 6  #5 492:2",
        "Data (40 bytes)  #2 494:40"}},
      {"query from a message socket",
       "6655443322110011223344558137ffff0022000000000028ffffffffffff04520000002800aa00a3e3a44003000"
       "10004",
       {"IPX SAP header  #0 44:4", "  Operation: 0x0001 (General Query)  #5 44:2",
        "  Server type: 0x0004 (File Server)  #5 46:2", "No payload  #2"}},
      // A name that fills its 48 bytes is shown whole; nothing after it is read into it.
      {"48-byte server name",
       "6655443322110011223344558137ffff0060000000000028ffffffffffff04520000002800aa00a3e3a40452000"
       "212344e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e"
       "4e4e4e4e4e0000000101020304050699990001",
       {"    Server type: 0x1234 (Unknown)  #5 46:2",
        "    Server name: NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN  #5 48:48",
        "    Network: 0x00000001 (00000001)  #5 96:4", "    Socket: 0x9999 (Unknown)  #5 106:2",
        "No payload  #2"}},
  });
}

// Each case runs short of what its layer needs. There are 29 of the 30 IPX bytes. A SAP response
// has 58 bytes after its operation, no whole 64-byte entry. A query has one of its two type bytes.
// RIP has 7 bytes after its operation for an 8-byte route. SPX has 11 of its 12 bytes, a message
// body 1 of its 2, and serialization 5 of its 6.
TEST(IPX, Failures) {
  struct {
    const char* Name;
    const char* Hex;
    std::vector<std::string> Lines;
  } const cases[] = {
      {"29 bytes",
       "66554433221100112233445581370000000000000000000000000000000000000000000000000000000000",
       {"  Type: 0x8137 Netware IPX/SPX  #5 12:2", "IPX header corrupted  #11"}},
      {"SAP response of 60 bytes",
       "6655443322110011223344558137ffff005a000000000028ffffffffffff04520000002800aa00a3e3a40452000"
       "4000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000",
       {"IPX SAP header  #0", "  Operation: 0x0004 (Nearest Response)  #5 44:2",
        "IPX SAP header corrupted (no entries)  #11"}},
      {"SAP query without its server type",
       "6655443322110011223344558137ffff0021000000000028ffffffffffff04520000002800aa00a3e3a40452000"
       "300",
       {"  Operation: 0x0003 (Nearest Query)  #5 44:2",
        "IPX SAP header corrupted (no server type in the query)  #11"}},
      {"SAP of one byte",
       "6655443322110011223344558137ffff001f000000000028ffffffffffff04520000002800aa00a3e3a4045200",
       {"  Source Socket: 0x0452 (SAP)  #5 42:2",
        "IPX SAP header corrupted (no SAP operation field)  #11"}},
      {"RIP of 9 bytes",
       "6655443322110011223344558137ffff0027000100000028ffffffffffff04530000002800aa00a3e3a40453000"
       "000000000000000",
       {"IPX RIP header corrupted  #11"}},
      {"SPX of 11 bytes",
       "6655443322110011223344558137ffff0029000500000028ffffffffffff50000000002800aa00a3e3a45001000"
       "0000000000000000000",
       {"SPX header corrupted  #11"}},
      {"message of one byte",
       "6655443322110011223344558137ffff001f000000000028ffffffffffff40010000002800aa00a3e3a4400100",
       {"IPX MSG/BCAST header corrupted  #11"}},
      {"serialization of 5 bytes",
       "6655443322110011223344558137ffff0023000000000028ffffffffffff04570000002800aa00a3e3a40457000"
       "0000000",
       {"IPX Serial header corrupted  #11"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dump = DecodeHex(c.Hex);
    EXPECT_TRUE(HasLines(dump, c.Lines));
    // A failing sub-protocol leaves no trailing data node.
    EXPECT_EQ(dump.substr(dump.rfind('\n', dump.size() - 2) + 1), c.Lines.back() + "\n");
    // The prefixes of each failing frame go through the guarded decoding as well.
    DecodeAllPrefixesGuarded(Hex(c.Hex));
  }
}

// IPX behind the other framings: 802.3 raw (the length counts the IPX bytes; the rest is
// Ethernet padding, shown as data) and 802.2 LLC with the NetWare access points.
TEST(IPX, Framings) {
  // In the raw 802.3 frame, the length field 0x28 = 40 equals the IPX length: 30 header bytes plus
  // a 10-byte RIP body. So the 6 bytes from 54 to the end of the 60-byte frame are padding. In the
  // LLC frame, the length 0x21 = 33 is 3 LLC bytes plus 30 IPX bytes, so IPX starts at 17, and its
  // own length 0x1E = 30 leaves no payload.
  RunDecodeCases({
      {"802.3 raw",
       "ffffffffffff00aa00a3e3a40028ffff0028000100000028ffffffffffff04530000002800aa00a3e3a40453000"
       "2391729e200010002000000000000",
       {"802.3 Ethernet Raw  #0 0:14", "IPX header  #0 14:30", "IPX RIP header  #0 44:10",
        "    Network: 39-17-29-E2  #5 46:4", "Data (6 bytes)  #2 54:6"}},
      {"802.2 LLC",
       "ffffffffffff0003471bc1a80021e0e003ffff001e000000000028ffffffffffff04550000002800aa00a3e3a40"
       "455",
       {"LLC header  #0 14:3", "IPX header  #0 17:30", "  Checksum: 0xFFFF  #1 17:2",
        "  Source Socket: 0x0455 (NetBIOS)  #5 45:2", "No payload  #2"}},
  });
}
