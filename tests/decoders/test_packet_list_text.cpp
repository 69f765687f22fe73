// The packet list's row texts and its sorting.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/decoders/decoders.h"
#include "core/decoders/packet_list_text.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "core/shared/reference_db.h"
#include "tests/common/test_support.h"

using namespace tw;
using namespace tw::test;

namespace {

const char* const kTcpHttp =
    "66778899aabb00112233445508004500002800014000400626cd0a0000010a0000020050c822deadbeef"
    "000000075010ffff35bb0000";
// An ARP reply of 60 bytes with no IP fields, so its IP, port, sequence and ack columns read ---.
const char* const kArpReply =
    "66778899aabb001122334455080600010800060400020000000000000000000000000000000000000000"
    "000000000000000000000000000000000000";
// IPv4 UDP whose 3-byte payload is the ASCII text GET, for the payload column.
const char* const kUdpGet =
    "66778899aabb00112233445508004500001f00014000401126cb0a0000010a0000021b581b59000b19df474554";
// IPv6 TCP from 2001:db8::1 to fe80::2, for the address columns in IPv6 text.
const char* const kTcp6 =
    "66778899aabb00112233445586dd600000000014064020010db8000000000000000000000001fe8000000000"
    "00000000000000000002c82201bb000000090000000a5010ffffd1e10000";
// 0x0010 in the type position is an 802.3 length, so the frame column reads 802.2/802.3.
const char* const kLlc = "66778899aabb001122334455001042420300000000000000000000000000";

// Clearing first makes every refill start in append order. Stamps count days, so adding i/86400
// adds i seconds: rows 0 and 4 read 12:34:56.789 and 12:35:00.789.
void Fill(TCaptureList& list, const std::vector<std::vector<uint8_t>>& frames) {
  list.Clear();
  for (size_t i = 0; i < frames.size(); ++i)
    list.Append(frames[i].data(), static_cast<uint16_t>(frames[i].size()),
                EncodeDateTime(2024, 3, 9, 12, 34, 56, 789) + static_cast<double>(i) / 86400.0);
}

std::vector<std::string> Row(const TCaptureItem& item, const TListTextOptions& options) {
  std::vector<std::string> row;
  for (int c = 0; c < kPacketListColumnCount; ++c)
    row.push_back(PacketListCellText(item, c, options));
  return row;
}

}  // namespace

// Formats 0, 1 and 2 give time, date and time, and date. Each must match FormatDateTime with its
// pattern, also for values just under and just over whole days. Index 3 must throw TError.
TEST(PacketListText, TimeStampFormats) {
  const TDateTime t = EncodeDateTime(2024, 3, 9, 7, 5, 3, 42);
  EXPECT_EQ(FormatTimeStamp(t, 0), "07:05:03.042");
  EXPECT_EQ(FormatTimeStamp(t, 1), "2024-03-09 07:05:03.042");
  EXPECT_EQ(FormatTimeStamp(t, 2), "2024-03-09");
  for (int format = 0; format < 3; ++format) {
    const char* patterns[] = {"hh:nn:ss.zzz", "ddddd hh:nn:ss.zzz", "ddddd"};
    for (double v : {0.0, 45000.999999, 45361.5, 36525.0000001})
      EXPECT_EQ(FormatTimeStamp(v, format), FormatDateTime(patterns[format], v)) << v;
  }
  try {
    FormatTimeStamp(t, 3);
    FAIL() << "no error for format 3";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "Wrong time stamp format index");
  }
}

TEST(PacketListText, RowTexts) {
  TCaptureList list;
  Fill(list, {Hex(kTcpHttp), Hex(kArpReply), Hex(kTcp6), Hex(kLlc), Hex("0102")});
  TListTextOptions options;
  using Row = std::vector<std::string>;
  // ::Row names the function, since the alias Row above hides it here. The size column shows the
  // frame length, 54.
  EXPECT_EQ(::Row(list[0], options),
            (Row{"0", "12:34:56.789", "00-11-22-33-44-55", "66-77-88-99-AA-BB", "IP", "TCP->http",
                 "10.0.0.1", "10.0.0.2", "80", "51234", "3735928559", "7", "54", ""}));
  EXPECT_EQ(::Row(list[1], options),
            (Row{"1", "12:34:57.789", "00-11-22-33-44-55", "66-77-88-99-AA-BB", "ARP", "ARP->Reply",
                 "---", "---", "---", "---", "---", "---", "60", ""}));
  EXPECT_EQ(::Row(list[2], options)[6], "2001:db8::1");
  EXPECT_EQ(::Row(list[2], options)[7], "fe80::2");
  EXPECT_EQ(::Row(list[3], options)[4], "802.2/802.3");
  // A frame that cannot be classified: "---" in the Frame column instead of an error.
  EXPECT_EQ(::Row(list[4], options),
            (Row{"4", "12:35:00.789", "00-00-00-00-00-00", "00-00-00-00-00-00", "---", "", "---",
                 "---", "---", "---", "---", "---", "2", ""}));
  // With resolving on, the source column must match MacAddressText called with resolving on.
  options.ResolveMacAddr = true;
  EXPECT_EQ(PacketListCellText(list[0], colMacSource, options),
            MacAddressText(list[0].MacSrc().FValue, true));
  // Stamps become date only, and payload mode 1 shows the UDP frame's payload bytes as text, GET.
  options.TimestampFormat = 2;
  options.DisplayPayloadMode = 1;
  std::vector<uint8_t> udp = Hex(kUdpGet);
  Fill(list, {udp});
  EXPECT_EQ(PacketListCellText(list[0], colTime, options), "2024-03-09");
  EXPECT_EQ(PacketListCellText(list[0], colPayload, options), "GET");
}

// The fast sort (keys extracted, indices sorted, records permuted) gives the same order as a
// stable sort with the column's comparison, for every sortable column in both directions; and
// the comparisons follow the list's rules.
TEST(PacketListText, SortMatchesTheColumnComparison) {
  // The fixed seed 11 makes every run sort the same 3000 frames.
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> frames;
  const char* templates[] = {kTcpHttp, kArpReply, kUdpGet, kTcp6, kLlc};
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> f = Hex(templates[rng() % 5]);
    // One pick per frame sets the high bits of each MAC byte it overwrites, with only four low
    // values. So many frames share MAC bytes and the sorts meet ties.
    const unsigned pick = rng() % 4;
    for (int k = 0; k < 12; ++k)
      if (rng() % 3 == 0) f[k] = static_cast<uint8_t>(pick * 0x40 + rng() % 4);  // ties
    // Bytes 26-33 are the IPv4 addresses, about a third of them zeroed. Bytes 34-45 get values
    // 0-3, so ports, sequence and ack numbers often tie.
    if (f[12] == 0x08 && f[13] == 0x00) {
      for (int k = 26; k < 34; ++k) f[k] = static_cast<uint8_t>(rng() % 3 ? rng() : 0);
      for (int k = 34; k < 46 && k < int(f.size()); ++k) f[k] = static_cast<uint8_t>(rng() % 4);
      if (rng() % 10 == 0) f[23] = 1;  // an ICMP path
    } else if (f[12] == 0x86) {
      f[22 + rng() % 32] = static_cast<uint8_t>(rng());
    }
    f.resize(f.size() + rng() % 3);
    if (rng() % 50 == 0) f.resize(rng() % 14);  // unclassifiable frames
    frames.push_back(f);
  }
  TCaptureList list;
  // Only the columns before colPayload are sorted here, since sorting the payload column throws.
  for (int column = 0; column < colPayload; ++column) {
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(std::string(kPacketListColumnCaptions[column]) + (ascending ? " up" : " down"));
      // Refilling restores append order. stable_sort keeps ties in that order, so SortCaptureList
      // must keep them in it too.
      Fill(list, frames);
      std::vector<TCaptureItem> expected(list.begin(), list.end());
      std::stable_sort(expected.begin(), expected.end(),
                       [&](const TCaptureItem& a, const TCaptureItem& b) {
                         int c = ComparePacketListColumn(a, b, column);
                         return ascending ? c < 0 : c > 0;
                       });
      SortCaptureList(list, column, ascending);
      ASSERT_EQ(list.Count(), expected.size());
      // The lists are compared position by position, so any tie placed differently fails.
      for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(list[i].N(), expected[i].N()) << i;
    }
  }
  // The comparisons against the texts the rules name.
  Fill(list, frames);
  for (size_t i = 1; i < list.Count(); ++i) {
    const TCaptureItem& a = list[i - 1];
    const TCaptureItem& b = list[i];
    // Only the sign of a comparison is compared.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    EXPECT_EQ(sign(ComparePacketListColumn(a, b, colMacSource)),
              sign(a.MacSrc().HexText().compare(b.MacSrc().HexText())));
    EXPECT_EQ(sign(ComparePacketListColumn(a, b, colProtocol)),
              sign(a.ProtoText().compare(b.ProtoText())));
    // IPv4 before IPv6, each numerically: the order of TIPAddr.
    const auto ip = a.IPSrc() <=> b.IPSrc();
    EXPECT_EQ(sign(ComparePacketListColumn(a, b, colIPSource)), ip < 0 ? -1 : ip > 0 ? 1 : 0);
  }
}

// colPayload is column 13, as the message shows. After the failed sort the first row is unchanged,
// and comparing two rows on that column throws as well.
TEST(PacketListText, PayloadColumnCannotBeSorted) {
  TCaptureList list;
  Fill(list, {Hex(kUdpGet), Hex(kTcpHttp)});
  try {
    SortCaptureList(list, colPayload, true);
    FAIL() << "no error";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "Cannot sort the column (13)");
  }
  EXPECT_EQ(list[0].N(), 0u);
  EXPECT_THROW(ComparePacketListColumn(list[0], list[1], colPayload), TError);
}
