// The decode tree model, caption formatting and the frame-level functions.
#include <gtest/gtest.h>

#include <cstring>

#include "core/shared/errors.h"
#include "tests/decoders/decode_fixture.h"

using namespace tw;
using namespace tw::test;

TEST(CaptionFormat, Conversions) {
  struct {
    std::string got, want;
  } cases[] = {
      {CaptionF("%u|%d|%d", 4294967295u, -5, 7), "4294967295|-5|7"},
      {CaptionF("%x|%.2x|%.4x|%.8x", 255u, 10u, 0x4000u, 0xABCDu), "FF|0A|4000|0000ABCD"},
      {CaptionF("%.2x", 0x4000u), "4000"},  // precision is a minimum
      {CaptionF("0x%4x|0x%.4x", 0xABCu, 0x12u), "0x ABC|0x0012"},
      {CaptionF("%.4u|%.1x%.4x", 7u, 0xAu, 0xBCDEu), "0007|ABCDE"},
      {CaptionF("%f sec|%.3f", 10.0, 0.5), "10.00 sec|0.500"},
      {CaptionF("%s-%s-%s", std::string("a"), "b", std::string_view("c")), "a-b-c"},
      {CaptionF("100%% %u", 1u), "100% 1"},
      {CaptionF("%u %u", 1u), "1 "},  // a missing argument prints nothing
  };
  // Each case holds the formatted text and the expected text, so a failing case prints both
  // strings side by side. The cases pin down the formatter's behaviour: %x prints uppercase hex;
  // %.Nx pads with zeros to at least N digits but never truncates; %4x pads with spaces; a bare %f
  // gives two decimals ("10.00"); %s accepts std::string, C strings and string_view alike; %%
  // prints one percent sign.
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DecodeTree, NodeHelpers) {
  // BitString prints every bit of the argument's type, most significant first, so the width
  // follows the type: 5 as uint8_t gives eight digits, 0x4000 as uint16_t gives sixteen.
  EXPECT_EQ(BitString(uint8_t{5}), "00000101");
  EXPECT_EQ(BitString(uint16_t{0x4000}), "0100000000000000");
  EXPECT_EQ(BitString(uint32_t{0x80000001}), "10000000000000000000000000000001");

  uint16_t offset, length;
  // The length goes in the upper 16 bits and the offset in the lower 16: offset 0x1234 and length
  // 0xABCD pack to 0xABCD1234.
  EXPECT_EQ(PackNodeRange(0x1234, 0xABCD), 0xABCD1234u);
  // The round trip is checked at the edge, with the largest offset 65535, so neither half spills
  // into the other.
  UnpackNodeRange(PackNodeRange(65535, 1), offset, length);
  EXPECT_EQ(offset, 65535);
  EXPECT_EQ(length, 1);

  // A null node must raise TError, and the exact message text is compared, so any change to that
  // message also breaks this test.
  try {
    SetNodeParams(nullptr, 0, 0, 0);
    FAIL() << "no error for a null node";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "Cannot set node parameteres because node is null");
  }
}

TEST(DecodeTree, ShapeTextAndReuse) {
  TDecodeTree tree;
  // The expectations below must hold the same in both rounds, so any children, ranges or icons
  // left over from round one make the second round fail.
  for (int round = 0; round < 2; ++round) {  // the second round reuses the cleared nodes
    tree.Clear();
    // A null parent makes a top-level node; AddF formats its caption as CaptionF does.
    TDecodeNode* header = tree.AddF(nullptr, "Header %u", 1u);
    TDecodeNode* flags = tree.Add(header, "Flags: 0x02");
    tree.Add(flags, "bit");
    tree.Add(header, "Field");
    TDecodeNode* data = tree.Add(nullptr, "Data");
    // This gives flags the niHeader icon with offset 0 and length 14.
    SetNodeParams(flags, niHeader, 0, 14);

    // The text is one line per node in depth-first order, with one tab of indent per level; each
    // line ends in CRLF unless another ending is passed.
    EXPECT_EQ(DecodeTreeText(tree), "Header 1\r\n\tFlags: 0x02\r\n\t\tbit\r\n\tField\r\nData\r\n");
    EXPECT_EQ(DecodeTreeText(tree, "\n"), "Header 1\n\tFlags: 0x02\n\t\tbit\n\tField\nData\n");
    // NodeCount counts nodes at every level (5 here), while TopLevel holds only the two roots.
    EXPECT_EQ(tree.NodeCount(), 5u);
    ASSERT_EQ(tree.TopLevel().size(), 2u);
    EXPECT_EQ(header->Count(), 2u);
    EXPECT_EQ(flags->Parent(), header);
    // Index is the position among siblings; data is the second root, so its index is 1.
    EXPECT_EQ(flags->Index(), 0u);
    EXPECT_EQ(header->Child(1)->Index(), 1u);
    EXPECT_EQ(data->Index(), 1u);
    // Levels count from 0 at the top: bit sits under flags, which sits under header, so it is at
    // level 2.
    EXPECT_EQ(flags->Child(0)->Level(), 2);
    EXPECT_TRUE(flags->HasRange()) << "offset 0 with a length is a range";
    EXPECT_FALSE(data->HasRange());
    EXPECT_EQ(data->ImageIndex(), niHeader) << "a node without an icon has icon 0";
  }
}

TEST(DecodeFrame, ClassifyAndFrameColumn) {
  struct {
    // The groups are destination, source, the type/length field (bytes 12–13) and the next two
    // bytes. The last two cases stop at 13 and 15 bytes.
    const char* hex;  // bytes 0..15 (or fewer)
    int kind;         // 0: fails with "Insufficient packet length"
    const char* column;
  } cases[] = {
      {"ffffffffffff 001122334455 0800 4500", fkEthernetII, "IP"},
      {"ffffffffffff 001122334455 0000 4500", fkEthernetII, "Unknown"},
      {"ffffffffffff 001122334455 05dd 0000", fkEthernetII, "Unknown"},
      {"ffffffffffff 001122334455 8864 0000", fkEthernetII, "PPPoES"},
      {"ffffffffffff 001122334455 c021 0000", fkEthernetII, "PPP"},
      {"ffffffffffff 001122334455 05dc aaaa", fk8023LLC, "802.2/802.3"},
      {"ffffffffffff 001122334455 0010 ffff", fk8023Raw, "802.3"},
      {"01000c000000 001122334455 0010 ffff", fkCiscoISL, "Cisco"},
      {"01000c000000 001122334455 0800 4500", fkEthernetII, "IP"},
      {"ffffffffffff 001122334455 08", 0, nullptr},
      {"ffffffffffff 001122334455 0010 aa", 0, nullptr},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> b = Hex(c.hex);
    // Both functions take the length as uint16_t, and these frames are far shorter than 65535
    // bytes, so the cast cannot wrap.
    uint16_t n = static_cast<uint16_t>(b.size());
    // A short frame must throw TDecodeError from both the classifier and the column function.
    if (c.kind == 0) {
      EXPECT_THROW(ClassifyFrame(b.data(), n), TDecodeError) << c.hex;
      EXPECT_THROW(GetUniversalPacketType(b.data(), n), TDecodeError) << c.hex;
      continue;
    }
    // The cases show how the type field is read. 0x05dc is taken as an 802.3 length and 0x05dd as
    // an Ethernet II type, while 0x0000 also counts as Ethernet II. With a length, the next two
    // bytes pick LLC (aaaa) or raw 802.3 (ffff). The destination 01000c000000 picks Cisco ISL only
    // when the field is a length.
    EXPECT_EQ(ClassifyFrame(b.data(), n), c.kind) << c.hex;
    EXPECT_EQ(GetUniversalPacketType(b.data(), n), c.column) << c.hex;
  }
}

// The table covers PPP protocol numbers such as 0x0021 as well as EtherTypes. A value can have a
// short name but no long one (0x889A), and an unlisted value gives "Unknown" in both forms.
TEST(DecodeFrame, EtherTypeTables) {
  struct {
    uint16_t value;
    const char* shortName;
    const char* longName;
  } cases[] = {
      {0x0800, "IP", "Internet Protocol"},
      {0x86DD, "IPv6", "Internet Protocol v6"},
      {0x8100, "VLAN", "802.1Q Virtual LAN"},
      {0x0002, "802.2/802.3", "IEEE 802.2 inside IEEE 802.3"},
      {0x0021, "PPP", "PPP IP"},
      {0xC26F, "PPP", "PPP Stampede Bridging Authorization Protocol"},
      {0x880B, "PPP", "PPP"},
      {0x889A, "HYPERSCSI", "Unknown"},
      {0x1234, "Unknown", "Unknown"},
  };
  for (auto& c : cases) {
    // The value is streamed on failure so the failing case can be identified.
    EXPECT_EQ(EtherTypeName(c.value, true), c.shortName) << c.value;
    EXPECT_EQ(EtherTypeName(c.value, false), c.longName) << c.value;
  }
}
