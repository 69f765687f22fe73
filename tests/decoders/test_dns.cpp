// DNS over UDP: header and flag lines, questions, the three record sections, record data by
// type, and hostile names and counts.
#include <gtest/gtest.h>

#include "tests/decoders/decode_fixture.h"

using namespace tw;
using namespace tw::test;

namespace {

// The lines of the tree from its "DNS header" node to the end.
std::string DnsPart(const std::string& hex) {
  // Cutting the dump at the DNS node keeps every expectation below free of the Ethernet, IPv4 and
  // UDP lines, while the offsets in them stay frame offsets.
  return DecodeHexFrom(hex, "DNS header");
}

}  // namespace

// The frames carry DNS in UDP over IPv4; the message starts at frame offset 42.
TEST(DNS, Query) {
  // The name alpha.beta.gamma takes 18 bytes on the wire: three length bytes, 5 + 4 + 5 characters
  // and the zero end byte. With the 2-byte type and class that is the 22-byte Queries node at 54.
  // Adding the 12 fixed header bytes gives the 34-byte DNS header node.
  const std::string hex =
      "66554433221100112233445508004500003e00014000401126ac0a0000010a00000282350035002a000012340110"
      "000100000000000005616c70686104626574610567616d6d610000010001";
  // The comparison is exact, so an extra or a missing line fails. Flags 0x0110 sets the masks
  // 0x0100 and 0x0010, which read as query recursively and non-authenticated data acceptable. For
  // this query the dump has no authority, recursion-available, authentication or result lines,
  // which the response below does list.
  EXPECT_EQ(DnsPart(hex),
            Lines({"DNS header  #0 42:34", "  Identification: 0x1234 (4660)  #5 42:2",
                   "  Flags: 0x0110  #0 44:2", "    0....... ........ Message is a query  #4 44:2",
                   "    .0000... ........ Standard query  #4 44:2",
                   "    ......0. ........ Message is not truncated  #4 44:2",
                   "    .......1 ........ Do query recursively  #4 44:2",
                   "    ........ .0...... Z (reserved)  #4 44:2",
                   "    ........ ...1.... Non-authenticated data is acceptable  #4 44:2",
                   "  Questions: 1  #5 46:2", "  Answer RRs: 0  #5 48:2",
                   "  Authority RRs: 0  #5 50:2", "  Additional RRs: 0  #5 52:2",
                   "  Queries: 1  #0 54:22", "    Name: alpha.beta.gamma  #5 54:18",
                   "    Type: A (Host address)  #5 72:2", "    Class: IN  #5 74:2"}));
  // Decodes prefixes of the same frame as well, so the decoder meets a cut after each field listed
  // above; no dump of a prefix is compared here.
  DecodeAllPrefixesGuarded(Hex(hex));
}

// One response with a record of every type that has a decoder, spread over the three
// sections, names compressed throughout.
TEST(DNS, ResponseWithEveryRecordType) {
  // Flags 0x8583 is 0x8000 (response) + 0x0400 (authority) + 0x0100 (recursion desired) + 0x0080
  // (recursion available) + 3, the result code shown as No such name. The counts 1, 5, 3 and 6
  // give fourteen records after the question. The header node's 341 bytes end at 42 + 341 = 383,
  // where the last record's 2 bytes of raw data at 381 stop.
  const std::string hex =
      "66554433221100112233445508004500017100014000401125790a0000010a00000200358235015d0000beef8583"
      "000100050003000603777777076578616d706c6503636f6d0000010001c00c0001000100000e100004c0000201c0"
      "0c0005000100000000000603776562c010c00c001c0001000151bd001020010db8000000000000000000000005c0"
      "0c001000010000003c000b0568656c6c6f0003616263c00c000d00030000003c000a03783836054c696e7578c010"
      "000200010002a3000006036e7331c010c0100006000100000e100027036e7331c0100a686f73746d6173746572c0"
      "1078a3f17500001c2000000384001275000000012cc010000f00020000012c0009000a046d61696cc01000002910"
      "00000000000000c00c000c00fe00000001000704686f7374c010c00c000700ff000000010005026d62c010c00c00"
      "0e000100000001000a02726dc01002656dc010c00c000b0001000000010010c00002090600000020000000000000"
      "80c00cff0112340000000100020102";
  EXPECT_EQ(DnsPart(hex),
            Lines({
                "DNS header  #0 42:341",
                "  Identification: 0xBEEF (48879)  #5 42:2",
                "  Flags: 0x8583  #0 44:2",
                "    1....... ........ Message is a response  #4 44:2",
                "    .0000... ........ Standard query  #4 44:2",
                "    .....1.. ........ Server is an authority  #4 44:2",
                "    ......0. ........ Message is not truncated  #4 44:2",
                "    .......1 ........ Do query recursively  #4 44:2",
                "    ........ 1....... Server can do recursive queries  #4 44:2",
                "    ........ .0...... Z (reserved)  #4 44:2",
                "    ........ ..0..... Answer/authority portion was not authenticated  #4 44:2",
                "    ........ ....0011 Result = No such name  #4 44:2",
                "  Questions: 1  #5 46:2",
                "  Answer RRs: 5  #5 48:2",
                "  Authority RRs: 3  #5 50:2",
                "  Additional RRs: 6  #5 52:2",
                "  Queries: 1  #0 54:21",
                "    Name: www.example.com  #5 54:17",
                "    Type: A (Host address)  #5 71:2",
                "    Class: IN  #5 73:2",
                "  Answers: 5  #0 75:107",
                "    A: www.example.com  #0 75:16",
                "      Name: www.example.com  #5 75:2",
                "      Type: A (Host address)  #5 77:2",
                "      Class: IN  #5 79:2",
                "      TTL: 1 hrs  #5 81:4",
                "      Data Length: 4 bytes  #5 85:2",
                "      IP Address: 192.0.2.1  #5 87:4",
                "    CNAME: www.example.com  #0 91:18",
                "      Name: www.example.com  #5 91:2",
                "      Type: CNAME (Canonical name for an alias)  #5 93:2",
                "      Class: IN  #5 95:2",
                "      TTL: 0 secs  #5 97:4",
                "      Data Length: 6 bytes  #5 101:2",
                "      Primary name: web.example.com  #5 103:6",
                "    AAAA: www.example.com  #0 109:28",
                "      Name: www.example.com  #5 109:2",
                "      Type: AAAA (IPv6 address)  #5 111:2",
                "      Class: IN  #5 113:2",
                "      TTL: 1 days 1 min 1 secs  #5 115:4",
                "      Data Length: 16 bytes  #5 119:2",
                "      IPv6 Address: 2001:db8::5  #5 121:16",
                "    TXT: www.example.com  #0 137:23",
                "      Name: www.example.com  #5 137:2",
                "      Type: TXT (Text strings)  #5 139:2",
                "      Class: IN  #5 141:2",
                "      TTL: 1 min  #5 143:4",
                "      Data Length: 11 bytes  #5 147:2",
                "      Text: hello  #5 150:5",
                "      Text:   #5 156:0",
                "      Text: abc  #5 157:3",
                "    HINFO: www.example.com  #0 160:22",
                "      Name: www.example.com  #5 160:2",
                "      Type: HINFO (Host information)  #5 162:2",
                "      Class: CH  #5 164:2",
                "      TTL: 1 min  #5 166:4",
                "      Data Length: 10 bytes  #5 170:2",
                "      CPU: x86  #5 173:3",
                "      OS: Linux  #5 177:5",
                "  Authority: 3  #0 182:90",
                "    NS: example.com  #0 182:18",
                "      Name: example.com  #5 182:2",
                "      Type: NS (Authoritative name server)  #5 184:2",
                "      Class: IN  #5 186:2",
                "      TTL: 2 days  #5 188:4",
                "      Data Length: 6 bytes  #5 192:2",
                "      Name server: ns1.example.com  #5 194:6",
                "    SOA: example.com  #0 200:51",
                "      Name: example.com  #5 200:2",
                "      Type: SOA (Start of zone of authority)  #5 202:2",
                "      Class: IN  #5 204:2",
                "      TTL: 1 hrs  #5 206:4",
                "      Data Length: 39 bytes  #5 210:2",
                "      Primary name server: ns1.example.com  #5 212:6",
                "      Responsible authority mailbox: hostmaster.example.com  #5 218:13",
                "      Serial number: 0x78A3F175 (2024010101)  #5 231:4",
                "      Refresh interval: 2 hrs  #5 235:4",
                "      Retry interval: 15 min  #5 239:4",
                "      Expiration limit: 14 days  #5 243:4",
                "      Minimum TTL: 5 min  #5 247:4",
                "    MX: example.com  #0 251:21",
                "      Name: example.com  #5 251:2",
                "      Type: MX (Mail exchange)  #5 253:2",
                "      Class: CS  #5 255:2",
                "      TTL: 5 min  #5 257:4",
                "      Data Length: 9 bytes  #5 261:2",
                "      Preference: 10  #5 263:2",
                "      Mail exchange: mail.example.com  #5 265:7",
                "  Additional: 6  #0 272:111",
                "    OPT: <root>  #0 272:11",
                "      Name: <root>  #5 272:1",
                "      Type: OPT (EDNS0 option)  #5 273:2",
                "      Class: Unknown (0x1000)  #5 275:2",
                "      TTL: 0 secs  #5 277:4",
                "      Data Length: 0 bytes  #5 281:2",
                "      Raw data  #2 283:0",
                "    PTR: www.example.com  #0 283:19",
                "      Name: www.example.com  #5 283:2",
                "      Type: PTR (Domain name pointer)  #5 285:2",
                "      Class: NONE  #5 287:2",
                "      TTL: 1 secs  #5 289:4",
                "      Data Length: 7 bytes  #5 293:2",
                "      Domain name: host.example.com  #5 295:7",
                "    MB: www.example.com  #0 302:17",
                "      Name: www.example.com  #5 302:2",
                "      Type: MB (Mailbox domain name)  #5 304:2",
                "      Class: ANY  #5 306:2",
                "      TTL: 1 secs  #5 308:4",
                "      Data Length: 5 bytes  #5 312:2",
                "      Mailbox: mb.example.com  #5 314:5",
                "    MINFO: www.example.com  #0 319:22",
                "      Name: www.example.com  #5 319:2",
                "      Type: MINFO (Mailbox or mail list information)  #5 321:2",
                "      Class: IN  #5 323:2",
                "      TTL: 1 secs  #5 325:4",
                "      Data Length: 10 bytes  #5 329:2",
                "      Responsible mailbox: rm.example.com  #5 331:5",
                "      Error mailbox: em.example.com  #5 336:5",
                // Bitmap bits 26 (byte 3) and 80 (byte 10): port 80 has a service name.
                "    WKS: www.example.com  #0 341:28",
                "      Name: www.example.com  #5 341:2",
                "      Type: WKS (Well-known service description)  #5 343:2",
                "      Class: IN  #5 345:2",
                "      TTL: 1 secs  #5 347:4",
                "      Data Length: 16 bytes  #5 351:2",
                "      Host: 192.0.2.9  #5 353:4",
                "      Protocol: TCP  #5 357:1",
                "      WKS: 26  #5 361:1",
                "      WKS: 80 (http)  #5 368:1",
                "    WINS: www.example.com  #0 369:14",
                "      Name: www.example.com  #5 369:2",
                "      Type: WINS  #5 371:2",
                "      Class: Unknown (0x1234)  #5 373:2",
                "      TTL: 1 secs  #5 375:4",
                "      Data Length: 2 bytes  #5 379:2",
                "      Raw data  #2 381:2",
            }));
  // Prefixes of this frame cut inside every record type above, including inside compressed names
  // and the SOA numbers.
  DecodeAllPrefixesGuarded(Hex(hex));
}

TEST(DNS, Names) {
  // The root; "www" then a pointer to the root; "a" then a pointer to that name. A pointer to
  // an empty name contributes "<root>".
  EXPECT_TRUE(HasLines(
      DnsPart("66554433221100112233445508004500003f00014000401126ab0a0000010a00000200358235002b0000"
              "000100000003000000000000000002000103777777c00c000100010161c01100010001"),
      {"  Queries: 3  #0 54:23", "    Name: <root>  #5 54:1",
       "    Type: NS (Authoritative name server)  #5 55:2", "    Name: www.<root>  #5 59:6",
       "    Name: a.www.<root>  #5 69:4", "    Class: IN  #5 75:2"}));
  // 255 bytes on the wire is the most a name may have.
  EXPECT_TRUE(HasLines(
      DnsPart("66554433221100112233445508004500012b00014000401125bf0a0000010a0000020035823501170000"
              "0001000000010000000000003f7878787878787878787878787878787878787878787878787878787878"
              "787878787878787878787878787878787878787878787878787878787878787878783f78787878787878"
              "787878787878787878787878787878787878787878787878787878787878787878787878787878787878"
              "78787878787878787878787878783f787878787878787878787878787878787878787878787878787878"
              "7878787878787878787878787878787878787878787878787878787878787878787878783d7979797979"
              "797979797979797979797979797979797979797979797979797979797979797979797979797979797979"
              "79797979797979797979797979790000010001"),
      {"  Queries: 1  #0 54:259", "    Type: A (Host address)  #5 309:2"}));
  // A hundred pointers, each to the one before, still resolve.
  EXPECT_TRUE(HasLines(
      DnsPart("66554433221100112233445508004500011100014000401125d90a0000010a0000020035823500fd0000"
              "0001800000010002000000000000010001c00c123400010000000000c8c00cc01dc01fc021c023c025c0"
              "27c029c02bc02dc02fc031c033c035c037c039c03bc03dc03fc041c043c045c047c049c04bc04dc04fc0"
              "51c053c055c057c059c05bc05dc05fc061c063c065c067c069c06bc06dc06fc071c073c075c077c079c0"
              "7bc07dc07fc081c083c085c087c089c08bc08dc08fc091c093c095c097c099c09bc09dc09fc0a1c0a3c0"
              "a5c0a7c0a9c0abc0adc0afc0b1c0b3c0b5c0b7c0b9c0bbc0bdc0bfc0c1c0c3c0c5c0c7c0c9c0cbc0cdc0"
              "cfc0d1c0d3c0d5c0d7c0d9c0dbc0ddc0dfc0e1c0e3000100010000000000040a000001"),
      {"    A: <root>  #0 271:16", "      IP Address: 10.0.0.1  #5 283:4"}));
}

// Loops and forward jumps in compressed names, overlong names and lying counts end the decode
// with an error node; nothing hangs or recurses without bound.
TEST(DNS, HostileMessages) {
  // Each case's last entry must be the error line exactly as dumped, since the loop compares it
  // with the dump's final line.
  struct {
    const char* Name;
    const char* Hex;
    // Lines the dump must contain, ending with the error line.
    std::vector<std::string> Lines;
  } const cases[] = {
      {"pointer to itself",
       "66554433221100112233445508004500002e00014000401126bc0a0000010a00000200358235001a00000001000"
       "00001000000000000c00c00010001",
       {"  Queries: 1  #0", "Wrong compression pointer  #11"}},
      {"pointer forward",
       "66554433221100112233445508004500003100014000401126b90a0000010a00000200358235001d00000001000"
       "00001000000000000c00e01780000010001",
       {"  Queries: 1  #0", "Wrong compression pointer  #11"}},
      {"pointer back into its own labels",
       "66554433221100112233445508004500003000014000401126ba0a0000010a00000200358235001c00000001000"
       "000010000000000000161c00c00010001",
       {"  Queries: 1  #0", "Wrong compression pointer  #11"}},
      {"two hundred jumps",
       "6655443322110011223344550800450001d900014000401125110a0000010a0000020035823501c500000001800"
       "000010002000000000000010001c00c12340001000000000190c00cc01dc01fc021c023c025c027c029c02bc02d"
       "c02fc031c033c035c037c039c03bc03dc03fc041c043c045c047c049c04bc04dc04fc051c053c055c057c059c05"
       "bc05dc05fc061c063c065c067c069c06bc06dc06fc071c073c075c077c079c07bc07dc07fc081c083c085c087c0"
       "89c08bc08dc08fc091c093c095c097c099c09bc09dc09fc0a1c0a3c0a5c0a7c0a9c0abc0adc0afc0b1c0b3c0b5c"
       "0b7c0b9c0bbc0bdc0bfc0c1c0c3c0c5c0c7c0c9c0cbc0cdc0cfc0d1c0d3c0d5c0d7c0d9c0dbc0ddc0dfc0e1c0e3"
       "c0e5c0e7c0e9c0ebc0edc0efc0f1c0f3c0f5c0f7c0f9c0fbc0fdc0ffc101c103c105c107c109c10bc10dc10fc11"
       "1c113c115c117c119c11bc11dc11fc121c123c125c127c129c12bc12dc12fc131c133c135c137c139c13bc13dc1"
       "3fc141c143c145c147c149c14bc14dc14fc151c153c155c157c159c15bc15dc15fc161c163c165c167c169c16bc"
       "16dc16fc171c173c175c177c179c17bc17dc17fc181c183c185c187c189c18bc18dc18fc191c193c195c197c199"
       "c19bc19dc19fc1a1c1a3c1a5c1a7c1a9c1ab000100010000000000040a000001",
       {"      Raw data  #2 71:400", "Wrong compression pointer  #11"}},
      {"name of 320 bytes",
       "66554433221100112233445508004500016d000140004011257d0a0000010a00000200358235015900000001000"
       "000010000000000003f787878787878787878787878787878787878787878787878787878787878787878787878"
       "7878787878787878787878787878787878787878787878787878783f78787878787878787878787878787878787"
       "8787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878"
       "3f78787878787878787878787878787878787878787878787878787878787878787878787878787878787878787"
       "87878787878787878787878787878787878783f7878787878787878787878787878787878787878787878787878"
       "787878787878787878787878787878787878787878787878787878787878787878787878783f787878787878787"
       "8787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878"
       "787878787878787878780000010001",
       {"  Queries: 1  #0", "Domain name too long  #11"}},
      {"counts beyond the bytes",
       "66554433221100112233445508004500003f00014000401126ab0a0000010a00000200358235002b00000001800"
       "00001ffffffffffff01610000010001c00c0001000100000000000401020304",
       {"  Answer RRs: 65535  #5 48:2", "  Answers: 65535  #0 61:16", "    A: a  #0 61:16",
        "      IP Address: 1.2.3.4  #5 73:4", "Unexpected end of packet  #11"}},
  };
  // In the two-hundred-jumps case the pointers fill 400 bytes of record data, 2 bytes each, shown
  // as Raw data at 71:400. A hundred-link chain resolves in the Names test, so the longer chain is
  // what brings the error here. The 320-byte name is past the 255 bytes the Names test reaches.
  // The counts case claims 65535 answers, yet the Answers node spans only the 16 bytes of the one
  // record that fits.
  for (const auto& c : cases) {
    // Adds the case name to any failure reported in this iteration, as all cases share one test.
    SCOPED_TRACE(c.Name);
    const std::string dump = DnsPart(c.Hex);
    EXPECT_TRUE(HasLines(dump, c.Lines));
    // The error is the last line: nothing was decoded after it.
    EXPECT_EQ(dump.substr(dump.rfind('\n', dump.size() - 2) + 1), c.Lines.back() + "\n");
    // The prefixes also cut each loop and long chain short at every byte.
    DecodeAllPrefixesGuarded(Hex(c.Hex));
  }
}

// Each case breaks one size or form rule. Examples are a header under the 12 fixed bytes, no
// question, a label running off the frame, or a label byte whose top two bits are 01, which is
// neither a length nor a pointer. Others give record data of a size its type cannot hold, such as
// 3 bytes for A's 4 or 15 for AAAA's 16.
TEST(DNS, Failures) {
  struct {
    const char* Name;
    const char* Hex;
    std::vector<std::string> Lines;
  } const cases[] = {
      {"11 bytes",
       "66554433221100112233445508004500002700014000401126c30a0000010a00000200358235001300000000000"
       "000000000000000",
       {"DNS header corrupted  #11"}},
      {"no question",
       "66554433221100112233445508004500002800014000401126c20a0000010a00000200358235001400000001800"
       "00000000100000000",
       {"  Questions: 0  #5 46:2", "  Answer RRs: 1  #5 48:2", "  Authority RRs: 0  #5 50:2",
        "  Additional RRs: 0  #5 52:2", "wrong number of queries  #11"}},
      {"label past the end",
       "66554433221100112233445508004500002b00014000401126bf0a0000010a00000200358235001700000001000"
       "00001000000000000056162",
       {"  Queries: 1  #0", "Wrong label length  #11"}},
      {"label type 0x40",
       "66554433221100112233445508004500003000014000401126ba0a0000010a00000200358235001c00000001000"
       "000010000000000004161620000010001",
       {"  Queries: 1  #0", "Unknown label type  #11"}},
      {"question without its type",
       "66554433221100112233445508004500002a00014000401126c00a0000010a00000200358235001600000001000"
       "000010000000000000000",
       {"    Name: <root>  #5 54:1", "Unexpected end of packet  #11"}},
      {"record without its TTL",
       "66554433221100112233445508004500003400014000401126b60a0000010a00000200358235002000000001800"
       "00001000100000000000001000100000100010000",
       {"    A: <root>  #0", "      Class: IN  #5 62:2", "Unexpected end of packet  #11"}},
      {"record data past the end",
       "66554433221100112233445508004500003c00014000401126ae0a0000010a00000200358235002800000001800"
       "000010001000000000000010001000001000100000000000a01020304",
       {"      Data Length: 10 bytes  #5 68:2", "Unexpected end of packet  #11"}},
      {"A record of 3 bytes",
       "66554433221100112233445508004500003e00014000401126ac0a0000010a00000200358235002a00000001800"
       "0000100010000000001610000010001c00c00010001000000000003010203",
       {"  Answers: 1  #0", "    A: a  #0", "      Name: a  #5 61:2",
        "      Type: A (Host address)  #5 63:2", "      Class: IN  #5 65:2",
        "      TTL: 0 secs  #5 67:4", "      Data Length: 3 bytes  #5 71:2",
        "Error while A record decoding  #11"}},
      {"SOA without its numbers",
       "66554433221100112233445508004500004d000140004011269d0a0000010a00000200358235003900000001800"
       "000010001000000000000010001000006000100000000001500000000000000000000000000000000000000000"
       "0",
       {"      Primary name server: <root>  #5 70:1",
        "      Responsible authority mailbox: <root>  #5 71:1",
        "Error while SOA record decoding  #11"}},
      {"MX of 1 byte",
       "66554433221100112233445508004500003900014000401126b10a0000010a00000200358235002500000001800"
       "00001000100000000000001000100000f000100000000000100",
       {"      Data Length: 1 bytes  #5 68:2", "Error while MX record decoding  #11"}},
      {"AAAA of 15 bytes",
       "66554433221100112233445508004500004700014000401126a30a0000010a00000200358235003300000001800"
       "00001000100000000000001000100001c000100000000000f000000000000000000000000000000",
       {"Error while AAAA record decoding  #11"}},
      {"WKS of 4 bytes",
       "66554433221100112233445508004500003c00014000401126ae0a0000010a00000200358235002800000001800"
       "00001000100000000000001000100000b000100000000000400000000",
       {"Error while WKS record decoding  #11"}},
      {"TXT string past the data",
       "66554433221100112233445508004500003e00014000401126ac0a0000010a00000200358235002a00000001800"
       "0000100010000000000000100010000100001000000000006026162056364",
       {"      Text: ab  #5 71:2", "Data pointer exceeds bounds  #11"}},
  };
  // Unlike HostileMessages, only the presence of the listed lines is checked here, not that the
  // error comes last.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // In the SOA case both names are 1-byte roots at 70 and 71, so the error comes at the numbers
    // that follow them. In the TXT case the first string ends at 73 and the next one runs past the
    // record data.
    EXPECT_TRUE(HasLines(DnsPart(c.Hex), c.Lines));
    DecodeAllPrefixesGuarded(Hex(c.Hex));
  }
}

// The message ends where the UDP length says: the 20 bytes after it are not read as DNS.
TEST(DNS, MessageEndsWithTheDatagram) {
  // The header node is 17 bytes: the 12 fixed bytes plus the 5-byte root question (1 + 2 + 2).
  // With the 8 UDP header bytes that is the datagram length of 25. The exact comparison holds the
  // node to 17 bytes rather than letting it run on through the 20 trailing zero bytes. With the
  // 0x0010 bit clear, the flag line reads unacceptable, the opposite of the first query.
  EXPECT_EQ(
      DnsPart("66554433221100112233445508004500002d00014000401126bd0a0000010a00000203e8003500190000"
              "00070100000100000000000000000200010000000000000000000000000000000000000000"),
      Lines({"DNS header  #0 42:17", "  Identification: 0x0007 (7)  #5 42:2",
             "  Flags: 0x0100  #0 44:2", "    0....... ........ Message is a query  #4 44:2",
             "    .0000... ........ Standard query  #4 44:2",
             "    ......0. ........ Message is not truncated  #4 44:2",
             "    .......1 ........ Do query recursively  #4 44:2",
             "    ........ .0...... Z (reserved)  #4 44:2",
             "    ........ ...0.... Non-authenticated data is unacceptable  #4 44:2",
             "  Questions: 1  #5 46:2", "  Answer RRs: 0  #5 48:2", "  Authority RRs: 0  #5 50:2",
             "  Additional RRs: 0  #5 52:2", "  Queries: 1  #0 54:5", "    Name: <root>  #5 54:1",
             "    Type: NS (Authoritative name server)  #5 55:2", "    Class: IN  #5 57:2"}));
}
