// AH and ESP as links of the IPv4 and IPv6 header chains.
#include <gtest/gtest.h>

#include "tests/decoders/decode_fixture.h"

using namespace tw;
using namespace tw::test;

// The AH length field n gives (n + 2) * 4 bytes, as the expectations show: 4 gives 24 and 1 gives
// 12. The fixed fields end 12 bytes in, so the ICV is the rest, 12 bytes or 0, and the next header
// starts at the AH start plus its length: 34 + 24 = 58 for TCP, 34 + 12 = 46 for ESP.
TEST(IPsec, HeaderChains) {
  // ESP shows only its 8 bytes of SPI and sequence number; all that follows is listed as Data,
  // such as 42:20 and 54:6.
  RunDecodeCases({
      // Payload length byte 4: a 24-byte AH with a 12-byte ICV, then TCP right after it.
      {"AH then TCP",
       "66554433221100112233445508004500004000014000403326880a0000010a00000206040000112233440000000"
       "5000102030405060708090a0b04d2005000000001000000005002040000000000",
       {"  Protocol: AH (0x33)  #5 23:1", "AH  #0 34:24", "  Next header: TCP (0x06)  #5 34:1",
        "  Auth. Data Length: 4 (24 bytes)  #5 35:1", "  SPI: 0x11223344  #5 38:4",
        "  Sequence number: 0x00000005 (5)  #5 42:4", "  Integrity Check Value  #2 46:12",
        "TCP header  #0 58:20", "  Source port: 1234 search-agent  #5 58:2"}},
      {"ESP",
       "66554433221100112233445508004500003000014000403226990a0000010a000002deadbeef0000002a0000000"
       "000000000000000000000000000000000",
       {"  Protocol: ESP (0x32)  #5 23:1", "  No options  #0", "ESP header  #0 34:8",
        "  SPI: 0xDEADBEEF  #5 34:4", "  Sequence number: 0x0000002A (42)  #5 38:4",
        "Data (20 bytes)  #2 42:20"},
       false},
      {"AH then ESP",
       "66554433221100112233445508004500002e000140004033269a0a0000010a00000232010000000000070000000"
       "8000000090000000a000000000000",
       {"AH  #0 34:12", "  Next header: ESP (0x32)  #5 34:1",
        "  Auth. Data Length: 1 (12 bytes)  #5 35:1", "  SPI: 0x00000007  #5 38:4",
        "  Sequence number: 0x00000008 (8)  #5 42:4", "  Integrity Check Value  #2 46:0",
        "ESP header  #0 46:8", "  SPI: 0x00000009  #5 46:4",
        "  Sequence number: 0x0000000A (10)  #5 50:4", "Data (6 bytes)  #2 54:6"}},
      // Over IPv6 the ICMPv6 checksum covers only the message after the AH.
      {"IPv6: AH then ICMPv6",
       "66554433221100112233445586dd600000000020334020010db800000000000000000000000120010db80000000"
       "000000000000000023a04000000000100000000010000000000000000000000008000244500010002",
       {"  Next header: AH (0x33)  #5 20:1", "AH  #0 54:24",
        "  Next header: ICMPv6 (0x3A)  #5 54:1", "  Auth. Data Length: 4 (24 bytes)  #5 55:1",
        "  SPI: 0x00000100  #5 58:4", "  Sequence number: 0x00000001 (1)  #5 62:4",
        "  Integrity Check Value  #2 66:12", "ICMPv6 header  #0 78:8",
        "  Checksum: 0x2445 (Correct)  #1 80:2", "No payload  #2"}},
      {"IPv6: ESP",
       "66554433221100112233445586dd600000000012324020010db800000000000000000000000120010db80000000"
       "00000000000000002000002000000000300000000000000000000",
       {"ESP header  #0 54:8", "  SPI: 0x00000200  #5 54:4",
        "  Sequence number: 0x00000003 (3)  #5 58:4", "Data (10 bytes)  #2 62:10"}},
  });
}

// Error lines come after whatever fields could be read: the 48-byte AH still shows its length and
// sequence number, while 11 bytes, fewer than the 12 fixed bytes, yield no AH fields at all.
TEST(IPsec, Failures) {
  // Length 0 gives an 8-byte AH, below the 12 fixed bytes, and 7 bytes of ESP fall one short of
  // its 8-byte SPI and sequence number, so both report corruption.
  RunDecodeCases({
      // Payload length byte 10 makes a 48-byte AH; 30 bytes are there.
      {"AH longer than the packet",
       "66554433221100112233445508004500003200014000403326960a0000010a000002060a0000000000010000000"
       "2000000000000000000000000000000000000",
       {"AH  #0 34:12", "  Auth. Data Length: 10 (48 bytes)  #5 35:1",
        "  Sequence number: 0x00000002 (2)  #5 42:4",
        "AH corrupted (length out of packet bounds)  #11"}},
      {"11 bytes after the IP header",
       "66554433221100112233445508004500001f00014000403326a90a0000010a0000020000000000000000000000",
       {"  No options  #0", "AH corrupted  #11"}},
      // Payload length byte 0 would make the AH 8 bytes long, shorter than its fixed fields.
      {"AH length below its fixed part",
       "66554433221100112233445508004500002800014000403326a00a0000010a00000206000000000000010000000"
       "20000000000000000",
       {"  Auth. Data Length: 0 (8 bytes)  #5 35:1", "  Sequence number: 0x00000002 (2)  #5 42:4",
        "AH corrupted  #11"}},
      {"7 bytes of ESP",
       "66554433221100112233445508004500001b00014000403226ae0a0000010a00000200000000000000",
       {"  No options  #0", "ESP corrupted  #11"}},
  });
}
