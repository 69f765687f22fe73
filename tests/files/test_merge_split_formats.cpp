// Merging and splitting files of other formats than the native one: the frames become native
// records with the times the program reads from them.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/files/capture_reader.h"
#include "core/files/merge_split_capture.h"
#include "core/shared/errors.h"
#include "tests/common/test_support.h"
#include "tests/files/fixtures.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// One frame as a reader yields it. Comparing these compares time and bytes together, whatever
// format the frame came from.
struct TFrame {
  TDateTime Time;
  TByteVector Bytes;
  bool operator==(const TFrame&) const = default;
};

// Every frame of a file as the program reads it.
std::vector<TFrame> Frames(const fs::path& file) {
  std::vector<TFrame> frames;
  // OpenCaptureReader detects the format itself, so the same helper reads both pcap inputs and
  // native outputs.
  auto reader = OpenCaptureReader(file.string());
  TFrameView f;
  while (reader->Next(f)) frames.push_back({f.Time, TByteVector(f.Data, f.Data + f.Length)});
  return frames;
}

// Seconds count up from 1700000000 and the sub-second field is i*1000, so the frames differ in
// time as well as in their tag byte i.
std::vector<TPcapRecord> PcapRecords(size_t count, size_t size) {
  std::vector<TPcapRecord> records;
  for (size_t i = 0; i < count; ++i)
    records.push_back({static_cast<uint32_t>(1700000000 + i), static_cast<uint32_t>(i * 1000),
                       EthernetFrame(static_cast<uint8_t>(i), size)});
  return records;
}

}  // namespace

TEST(MergeFormats, PcapAndNativeFilesJoinIntoANativeFile) {
  TTempDir dir;
  WriteFile(dir / "a.pcap", PcapBytes(PcapRecords(3, 80)));
  WriteFile(dir / "b.cap",
            CapBytes({{45000.5, EthernetFrame(9, 60)}, {45000.75, EthernetFrame(8, 61)}}, 2));
  EXPECT_EQ(MergeCaptureFiles({(dir / "a.pcap").string(), (dir / "b.cap").string()},
                              (dir / "out.cap").string()),
            5u);
  // The expected list is what the reader gets from each input, in list order. So the merged times
  // must match the times read from the pcap, not its raw fields.
  std::vector<TFrame> expected = Frames(dir / "a.pcap");
  for (const TFrame& f : Frames(dir / "b.cap")) expected.push_back(f);
  EXPECT_EQ(Frames(dir / "out.cap"), expected);
  TByteVector out = ReadFile(dir / "out.cap");
  // The output starts with the native 4-byte magic. Byte 4, the low byte of the little-endian
  // count, holds the total of 5 records.
  EXPECT_EQ(std::string(out.begin(), out.begin() + 4), std::string("CAP\x01", 4));
  EXPECT_EQ(out[4], 5);

  TCaptureInfo info = ReadCaptureInfo((dir / "a.pcap").string());
  EXPECT_TRUE(info.Valid);
  EXPECT_EQ(info.Count, 3);
  // For a pcap file, Size is the whole file size and Count is its 3 records.
  EXPECT_EQ(info.Size, fs::file_size(dir / "a.pcap"));
}

TEST(MergeFormats, UnreadableFilesOfOtherFormatsSayWhy) {
  TTempDir dir;
  WriteFile(dir / "a.cap", CapBytes({{45000.5, EthernetFrame(9, 60)}}, 1));
  // The second argument sets the pcap link type, here one the merge cannot turn into native
  // records.
  WriteFile(dir / "usb.pcap", PcapBytes(PcapRecords(2, 60), 189));  // not Ethernet
  const std::string usb = (dir / "usb.pcap").string();
  try {
    MergeCaptureFiles({(dir / "a.cap").string(), usb}, (dir / "out.cap").string());
    FAIL() << "no error";
  } catch (const TError& e) {
    // rfind from position 0 is a prefix test: the message must begin with this text and then go on
    // with a reason in parentheses.
    EXPECT_EQ(
        std::string(e.what()).rfind("Unsupported format or the file '" + usb + "' is corrupt (", 0),
        0u)
        << e.what();
  }
  // The failed merge leaves no out.cap, and ReadCaptureInfo also reports the same input file as
  // invalid.
  EXPECT_FALSE(fs::exists(dir / "out.cap"));
  EXPECT_FALSE(ReadCaptureInfo(usb).Valid);
}

TEST(SplitFormats, APcapFileIsCutIntoNativePieces) {
  TTempDir dir;
  fs::create_directory(dir / "pieces");
  // Ten 990-byte frames: each native record is 1000 bytes, so 1 KB pieces hold two.
  WriteFile(dir / "trace.pcap", PcapBytes(PcapRecords(10, 990)));
  std::vector<std::string> pieces = SplitCaptureFile(
      (dir / "trace.pcap").string(), (dir / "pieces").string(), SplitChunkLimit(1, false));
  ASSERT_EQ(pieces.size(), 5u);
  // Each piece takes the native .cap extension in place of .pcap.
  EXPECT_EQ(fs::path(pieces[0]).filename(), "0000.trace.cap");
  EXPECT_EQ(fs::path(pieces[4]).filename(), "0004.trace.cap");
  std::vector<TFrame> all = Frames(dir / "trace.pcap"), joined;
  for (const std::string& piece : pieces) {
    EXPECT_EQ(ReadCaptureInfo(piece).Count, 2) << piece;
    for (const TFrame& f : Frames(piece)) joined.push_back(f);
  }
  // Joined in piece order, the pieces give back every frame with its time, so no frame is lost or
  // repeated at a cut.
  EXPECT_EQ(joined, all);

  // A whole megabyte takes them all; an empty file makes no piece.
  fs::create_directory(dir / "one");
  // SplitChunkLimit(1, true) is 1 MB, more than the ten 1000-byte records together, so one piece
  // holds them all.
  EXPECT_EQ(SplitCaptureFile((dir / "trace.pcap").string(), (dir / "one").string(),
                             SplitChunkLimit(1, true))
                .size(),
            1u);
  WriteFile(dir / "empty.pcap", PcapBytes({}));
  // A pcap file with no records returns an empty list of pieces.
  EXPECT_TRUE(
      SplitCaptureFile((dir / "empty.pcap").string(), (dir / "one").string(), 1024).empty());
}
