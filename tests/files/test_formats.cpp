// The readers of each format on small hand-made files: what they read, and how they refuse
// damaged input without reading past it.
#include <gtest/gtest.h>

#include <cmath>

#include "core/files/capture_input.h"
#include "core/files/capture_reader.h"
#include "core/shared/errors.h"
#include "tests/common/test_support.h"
#include "tests/files/fixtures.h"

using namespace tw;
using namespace tw::test;

namespace {

// Frames are kept as time plus bytes so they compare directly with the TRecord lists the fixtures
// were built from.
struct TReadResult {
  std::vector<TRecord> Frames;
  std::string Error;
  uint64_t Skipped = 0;
};

// Every frame a reader gives for the file, and the error that ended it, if any.
TReadResult ReadBytes(const TByteVector& bytes) {
  // The reader opens by path, so the bytes go through a file that lives as long as dir.
  TTempDir dir;
  WriteFile(dir / "input", bytes);
  TReadResult result;
  try {
    // Opening can throw before any frame is read, for example on a bad header. The inner try keeps
    // the frames read before a later error, and the damage tests count those frames.
    auto reader = OpenCaptureReader((dir / "input").string());
    TFrameView f;
    try {
      while (reader->Next(f))
        result.Frames.push_back({f.Time, TByteVector(f.Data, f.Data + f.Length)});
    } catch (const TError& e) {
      result.Error = e.what();
    }
    // Skipped is read even after an error, so partial reads still report the frames that were
    // passed over.
    result.Skipped = reader->Skipped();
  } catch (const TError& e) {
    result.Error = e.what();
  }
  return result;
}

// The expected texts below are local times, so they hold only in the time zone the tests are run
// in.
std::string LocalText(TDateTime t) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t);
}

}  // namespace

// Detection uses the first bytes and the file size together. A known magic is taken as Native when
// the size is too small for that format's header, and an empty head also falls back to Native.
// Both byte orders of each pcap magic are recognised.
TEST(CaptureFormat, RecognisedByTheFirstBytes) {
  struct TCase {
    TByteVector Head;
    uint64_t Size;
    TCaptureFormat Expected;
  } cases[] = {
      {{'s', 'n', 'o', 'o', 'p', 0, 0, 0}, 9, TCaptureFormat::Snoop},
      {{'s', 'n', 'o', 'o', 'p', 0, 0, 0}, 8, TCaptureFormat::Native},  // must be longer than 8
      {{'G', 'M', 'B', 'U'}, 5, TCaptureFormat::NetMon},
      {{'G', 'M', 'B', 'U'}, 4, TCaptureFormat::Native},
      {{0xD4, 0xC3, 0xB2, 0xA1}, 24, TCaptureFormat::Pcap},
      {{0xA1, 0xB2, 0xC3, 0xD4}, 24, TCaptureFormat::Pcap},
      {{0xD4, 0xC3, 0xB2, 0xA1}, 4, TCaptureFormat::Native},  // 4 bytes are never libpcap
      {{0x4D, 0x3C, 0xB2, 0xA1}, 24, TCaptureFormat::PcapNano},
      {{0xA1, 0xB2, 0x3C, 0x4D}, 24, TCaptureFormat::PcapNano},
      {{0x0A, 0x0D, 0x0D, 0x0A}, 28, TCaptureFormat::PcapNg},
      {{'C', 'A', 'P', 1}, 8, TCaptureFormat::Native},
      {{}, 0, TCaptureFormat::Native},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(DetectCaptureFormat(c.Head, c.Size), c.Expected) << "size " << c.Size;
}

TEST(NativeFormat, DamagedHeadersAreRefused) {
  struct TCase {
    TByteVector Bytes;
    std::string Error;
  } cases[] = {
      {{}, "The file is too short for a capture file header"},
      {{'C', 'A', 'P', 1, 1, 0, 0}, "The file is too short for a capture file header"},
      {{0xD4, 0xC3, 0xB2, 0xA1}, "The file is too short for a capture file header"},
      {CapBytes({{1.0, EthernetFrame(1)}}, 1, 2), kMsgUnsupportedFormat},
      {TBytesBuilder().Text("cap").U8(1).LE32(1).Get(), kMsgUnsupportedFormat},
      {CapBytes({}, 0), kMsgUnsupportedFormat},  // what saving an empty list writes
      {CapBytes({{1.0, EthernetFrame(1)}}, 0), kMsgUnsupportedFormat},
  };
  // Each damaged header is refused before any frame is read, with its exact message.
  for (const TCase& c : cases) {
    TReadResult r = ReadBytes(c.Bytes);
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_TRUE(r.Frames.empty());
  }
}

// The header says 1, yet all three records are returned, so the count field is not a limit. The
// third record has an empty frame.
TEST(NativeFormat, ReadsRecordsToTheEndWhateverTheCount) {
  std::vector<TRecord> records = {
      {45000.25, EthernetFrame(1, 60)}, {45000.5, EthernetFrame(2, 1514)}, {45001.0, {}}};
  TReadResult r = ReadBytes(CapBytes(records, 1));
  EXPECT_EQ(r.Error, "");
  ASSERT_EQ(r.Frames.size(), 3u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(r.Frames[i].Bytes, records[i].Bytes);
    EXPECT_EQ(r.Frames[i].Time, records[i].Time);
  }
}

// The file is 8 + 2 × 70 = 148 bytes. Cutting 5 or 30 bytes from the end leaves frame 1, which
// ends at byte 78, whole and frame 2 short.
TEST(NativeFormat, ACutRecordEndsTheReadAfterTheWholeOnes) {
  TByteVector bytes = CapBytes({{1.0, EthernetFrame(1)}, {2.0, EthernetFrame(2)}}, 2);
  for (size_t cut : {size_t(5), size_t(30)}) {  // inside the record header, inside the frame
    TByteVector damaged = bytes;
    damaged.resize(bytes.size() - cut);
    TReadResult r = ReadBytes(damaged);
    EXPECT_EQ(r.Frames.size(), 1u);
    EXPECT_EQ(r.Error, "The file ends in the middle of frame 2");
  }
}

// A NaN time and a time of 1e300 both come back as 0.0, while their frames still load.
TEST(NativeFormat, ImpossibleTimesBecomeZero) {
  TReadResult r =
      ReadBytes(CapBytes({{std::nan(""), EthernetFrame(1)}, {1e300, EthernetFrame(2)}}, 2));
  ASSERT_EQ(r.Frames.size(), 2u);
  EXPECT_EQ(r.Frames[0].Time, 0.0);
  EXPECT_EQ(r.Frames[1].Time, 0.0);
}

namespace {

// The 8-byte magic is "snoop" plus three zeros, followed by a big-endian version and link type.
// The defaults give a header the reader accepts.
TBytesBuilder SnoopHeader(uint32_t version = 2, uint32_t link = 4) {
  TBytesBuilder b;
  b.Text("snoop").Zeros(3).BE32(version).BE32(link);
  return b;
}

// Writes a 24-byte big-endian record header (original length, included length, record length,
// drops, seconds, microseconds), then the frame, then zeros up to recordLength. recordLength must
// be at least 24 plus the frame size, or the unsigned subtraction wraps.
void SnoopRecord(TBytesBuilder& b, const TByteVector& frame, uint32_t recordLength,
                 uint32_t seconds = 1700000000, uint32_t micros = 123456) {
  b.BE32(static_cast<uint32_t>(frame.size())).BE32(static_cast<uint32_t>(frame.size()));
  b.BE32(recordLength).BE32(0).BE32(seconds).BE32(micros).Bytes(frame);
  b.Zeros(recordLength - 24 - frame.size());
}

}  // namespace

TEST(SnoopFormat, ReadsFramesSkipsPaddingAndGivesLocalTimes) {
  TBytesBuilder b = SnoopHeader();
  SnoopRecord(b, EthernetFrame(1, 60), 88);  // 4 bytes of padding
  // A 61-byte frame in an 88-byte record leaves 3 bytes of padding that the reader must step over.
  SnoopRecord(b, EthernetFrame(2, 61), 88, 1700000001, 999999);
  TReadResult r = ReadBytes(b.Get());
  EXPECT_EQ(r.Error, "");
  ASSERT_EQ(r.Frames.size(), 2u);
  EXPECT_EQ(r.Frames[0].Bytes, EthernetFrame(1, 60));
  EXPECT_EQ(r.Frames[1].Bytes, EthernetFrame(2, 61));
  // 2023-11-14 22:13:20 UTC is 23:13:20 in Berlin; the microseconds are kept.
  EXPECT_EQ(LocalText(r.Frames[0].Time), "2023-11-14 23:13:20.123");
  // 1700000001.999999 − 1700000000.123456 = 1.876543 s between the two frames.
  EXPECT_NEAR((r.Frames[1].Time - r.Frames[0].Time) * 86400.0, 1.876543, 2e-6);
}

TEST(SnoopFormat, DamageIsRefusedWithItsReason) {
  // Builds one good 84-byte record (24 + 60, no padding), then a second record header with the
  // given included and record lengths and zero times, followed by frame.
  auto withRecord = [](const TByteVector& frame, uint32_t recordLength, uint32_t included) {
    TBytesBuilder b = SnoopHeader();
    SnoopRecord(b, EthernetFrame(1), 84);  // one good frame first
    b.BE32(included).BE32(included).BE32(recordLength).BE32(0).BE32(0).BE32(0).Bytes(frame);
    return b.Get();
  };
  struct TCase {
    TByteVector Bytes;
    std::string Error;
    size_t Frames;
  } cases[] = {
      {SnoopHeader(3).Get(), kMsgSnoopVersion, 0},
      {SnoopHeader(2, 8).Get(),
       "The file holds snoop data-link type 8 frames; only Ethernet captures can be loaded", 0},
      {withRecord(TByteVector(100), 65535 + 25, 60), "Frame 2 is longer than 65,535 bytes", 1},
      {withRecord(TByteVector(100), 200, 70000), "Frame 2 is longer than 65,535 bytes", 1},
      {withRecord({}, 20, 0), "Frame 2 has a damaged record header", 1},
      {withRecord(TByteVector(40), 64, 41), "Frame 2 has a damaged record header", 1},
      {withRecord(TByteVector(40), 88, 60), "The file ends in the middle of frame 2", 1},
  };
  // Each case breaks one rule. A record length of 65,560 or an included length of 70,000 is too
  // long. A record length of 20 is below the 24-byte header, and 24 + 41 = 65 exceeds a record
  // length of 64. An 88-byte record with only 40 bytes present runs past the end. In every record
  // case the good first frame is still returned.
  for (const TCase& c : cases) {
    TReadResult r = ReadBytes(c.Bytes);
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_EQ(r.Frames.size(), c.Frames) << c.Error;
  }
}

namespace {

// Network and FileTime are written only for the minor versions that carry them.
struct TNetMonFrame {
  TByteVector Bytes;
  uint64_t Delta = 0;     // microseconds since the start
  uint16_t Network = 1;   // per-frame type (version 2.1 on)
  uint64_t FileTime = 0;  // UTC (version 2.2 on)
};

// A Network Monitor 2.x file: header, frames, then the frame table.
TByteVector NetMonBytes(uint8_t minor, const std::vector<TNetMonFrame>& frames,
                        uint16_t network = 1) {
  // The header is "GMBU", the minor then major version, the network type and eight 16-bit
  // start-time fields, 24 bytes in all. Bytes 24 and 28 hold the frame table's offset and length,
  // and frames start at 72 after zero fill.
  TBytesBuilder b;
  b.Text("GMBU").U8(minor).U8(2).LE16(network);
  b.LE16(2024).LE16(3).LE16(0).LE16(10).LE16(8).LE16(30).LE16(0).LE16(
      250);  // 2024-03-10 08:30:00.250
  b.LE32(0).LE32(0).Zeros(72 - 32);
  std::vector<uint32_t> offsets;
  for (const TNetMonFrame& f : frames) {
    // Table entries are the absolute file offsets of each frame header.
    offsets.push_back(static_cast<uint32_t>(b.Size()));
    uint32_t n = static_cast<uint32_t>(f.Bytes.size());
    // The 16-byte frame header is a 64-bit delta followed by the frame length twice.
    b.LE64(f.Delta).LE32(n).LE32(n).Bytes(f.Bytes);
    if (minor >= 1) b.LE16(f.Network);
    if (minor >= 2) b.LE32(0xFFFFFFFF).LE64(f.FileTime).U8(0xFF);
  }
  // The table goes straight after the last frame, so its offset and its length (4 bytes per frame)
  // are patched in once the frames are written.
  b.PatchLE32(24, static_cast<uint32_t>(b.Size()));
  b.PatchLE32(28, static_cast<uint32_t>(offsets.size() * 4));
  for (uint32_t o : offsets) b.LE32(o);
  return b.Get();
}

}  // namespace

TEST(NetMonFormat, EveryTableEntryIsAFrameTimedFromTheStart) {
  TReadResult r = ReadBytes(NetMonBytes(0, {{EthernetFrame(1, 60), 0},
                                            {EthernetFrame(2, 70), 1500000},
                                            {EthernetFrame(3, 80), 2000001}}));
  EXPECT_EQ(r.Error, "");
  ASSERT_EQ(r.Frames.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(r.Frames[i].Bytes, EthernetFrame(uint8_t(i + 1), 60 + 10 * i));
  // The header's start is the capturing machine's local time.
  EXPECT_EQ(LocalText(r.Frames[0].Time), "2024-03-10 08:30:00.250");
  // The start, 08:30:00.250, plus a delta of 1,500,000 µs gives 08:30:01.750.
  EXPECT_EQ(LocalText(r.Frames[1].Time), "2024-03-10 08:30:01.750");
  EXPECT_NEAR((r.Frames[2].Time - r.Frames[0].Time) * 86400.0, 2.000001, 2e-6);
}

TEST(NetMonFormat, PerFrameTypesAndUtcTimesOfLaterVersions) {
  // 133547958000000000 = 2024-03-13 09:30:00 UTC as a FILETIME: 10:30 in Berlin.
  const uint64_t fileTime = 133547958000000000ULL + 5000;  // + 500 microseconds
  // With minor 3, each frame carries its own type and FILETIME. The 0xFFE0 frame is not returned
  // but is counted in Skipped. The third frame has a zero FILETIME, so its time falls back to the
  // start plus 9 µs.
  TReadResult r = ReadBytes(NetMonBytes(3, {{EthernetFrame(1), 0, 1, fileTime},
                                            {TByteVector(40, 7), 5, 0xFFE0, fileTime},
                                            {EthernetFrame(3), 9, 0xE001, 0}}));
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Skipped, 1u);
  ASSERT_EQ(r.Frames.size(), 2u);
  EXPECT_EQ(r.Frames[0].Bytes, EthernetFrame(1));
  EXPECT_EQ(r.Frames[1].Bytes, EthernetFrame(3));
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", r.Frames[0].Time), "2024-03-13 10:30:00");
  // The fraction of the second, in microseconds, must be the 500 added to the FILETIME.
  EXPECT_NEAR((r.Frames[0].Time - std::floor(r.Frames[0].Time * 86400) / 86400) * 86400e6, 500, 2);
  EXPECT_EQ(LocalText(r.Frames[1].Time), "2024-03-10 08:30:00.250");  // no UTC: start + delta
}

TEST(NetMonFormat, DamageIsRefusedWithItsReason) {
  TByteVector good = NetMonBytes(0, {{EthernetFrame(1), 0}, {EthernetFrame(2), 0}});
  // Two 60-byte frames, each 76 bytes with its header, sit at 72 and 148. This puts the 8-byte
  // table at 224 in a 232-byte file, so table + 4 is entry 2.
  const size_t table = good.size() - 8;
  auto patched = [&](size_t offset, uint32_t value) {
    TBytesBuilder b;
    b.Bytes(good);
    b.PatchLE32(offset, value);
    return b.Get();
  };
  struct TCase {
    TByteVector Bytes;
    std::string Error;
    size_t Frames;
  } cases[] = {
      {TByteVector(good.begin(), good.begin() + 40),
       "The file is too short for a Network Monitor header", 0},
      {patched(28, 0x1000), "The frame table points past the end of the file", 0},
      {patched(24, 0xFFFFFFF0), "The frame table points past the end of the file", 0},
      {patched(table + 4, 0x7FFFFFFF), "Frame 2 points past the end of the file", 1},
      {patched(table + 4, static_cast<uint32_t>(good.size() - 20)),
       "The file ends in the middle of frame 2", 1},
      // Entries that point at a frame already read, or back into the header, would let a small
      // file load the same bytes without end.
      {patched(table + 4, 72), "The frame table is damaged: entry 2 points into an earlier frame",
       1},
      {patched(table + 4, 72 + 16 + 59),
       "The frame table is damaged: entry 2 points into an earlier frame", 1},
      {patched(table, 8), "The frame table is damaged: entry 1 points into an earlier frame", 0},
      {patched(72 + 12, 70000), "Frame 1 is longer than 65,535 bytes", 0},
      {NetMonBytes(0, {{EthernetFrame(1)}}, 2),
       "The file holds Network Monitor network type 2 frames; only Ethernet captures can be loaded",
       0},
      {NetMonBytes(2, {{TByteVector(40), 0, 0xFFE0}}),
       "The file holds no Ethernet frames (1 frames of other network types)", 0},
  };
  // Offset 212 leaves 20 bytes for a 16-byte header plus a 60-byte frame. Offsets 72 and 147 fall
  // inside frame 1, and 8 points into the header. Offset 84 is frame 1's second length field. In
  // every entry-2 case, frame 1 is still returned.
  for (const TCase& c : cases) {
    TReadResult r = ReadBytes(c.Bytes);
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_EQ(r.Frames.size(), c.Frames) << c.Error;
  }
}

// Frames are read through libpcap, and 1700000000.123456 is shown to the millisecond in local
// time.
TEST(PcapFormat, ReadThroughLibpcapWithLocalTimes) {
  TReadResult r = ReadBytes(
      PcapBytes({{1700000000, 123456, EthernetFrame(1)}, {1700000001, 0, EthernetFrame(2, 1514)}}));
  EXPECT_EQ(r.Error, "");
  ASSERT_EQ(r.Frames.size(), 2u);
  EXPECT_EQ(r.Frames[1].Bytes, EthernetFrame(2, 1514));
  EXPECT_EQ(LocalText(r.Frames[0].Time), "2023-11-14 23:13:20.123");
  // Link type 105 is refused at open, with a message listing the accepted kinds.
  EXPECT_EQ(ReadBytes(PcapBytes({{1, 0, EthernetFrame(1)}}, 105)).Error,
            "The file holds 802.11 frames; only Ethernet, Linux cooked, raw IP, BSD loopback and "
            "PPP captures can be loaded");
  // Raw IP (LINKTYPE_RAW, which libpcap hands out as DLT_RAW) gets the Ethernet header live
  // capture gives it.
  TReadResult raw = ReadBytes(PcapBytes({{1, 0, Hex("4500 0014")}}, 101));
  EXPECT_EQ(raw.Error, "");
  ASSERT_EQ(raw.Frames.size(), 1u);
  // The 4-byte raw IP packet comes back behind 14 added bytes: zero destination and source
  // addresses, then type 0800.
  EXPECT_EQ(raw.Frames[0].Bytes, Hex("000000000000 000000000000 0800 4500 0014"));
}
