// Joining native files and cutting them into pieces.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/files/merge_split_capture.h"
#include "core/shared/byte_reader.h"
#include "core/shared/errors.h"
#include "tests/common/test_support.h"
#include "tests/files/fixtures.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// Builds count records whose times step by one second from 45000.0 and whose frames are tagged
// tag, tag+1, and so on. The tag is cast to uint8_t, so it wraps past 255. With the default size
// 60, Records(3, 10) gives 60-byte frames tagged 10, 11 and 12.
std::vector<TRecord> Records(size_t count, uint8_t tag, size_t size = 60) {
  std::vector<TRecord> out;
  for (size_t i = 0; i < count; ++i)
    out.push_back(
        {45000.0 + static_cast<double>(i), EthernetFrame(static_cast<uint8_t>(tag + i), size)});
  return out;
}

int32_t HeaderCount(const fs::path& path) {
  return static_cast<int32_t>(LoadLE32(ReadFile(path).data() + 4));
}

// Names are sorted because directory_iterator gives no set order. The tests compare whole
// listings, so any stray temporary or partial file would show up as an extra name.
std::vector<std::string> FileNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs f and returns the message of a TError it throws, or an empty string when f returns
// normally. Exceptions of other types are not caught here and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const TError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Merge, JoinsRecordsInListOrderAndCountsThem) {
  TTempDir dir;
  std::vector<TRecord> a = Records(3, 10), b = Records(4, 100, 1514);
  WriteFile(dir / "a.cap", CapBytes(a, 3));
  WriteFile(dir / "b.cap",
            CapBytes(b, 1));  // the count is informative; records are read to the end
  std::vector<std::string> labels;
  // The callback records each progress label; one label per input file is expected, numbered from
  // 1.
  uint64_t n = MergeCaptureFiles({(dir / "a.cap").string(), (dir / "b.cap").string()},
                                 (dir / "out.cap").string(),
                                 [&](const TProgressInfo& p) { labels.push_back(p.Label); });
  EXPECT_EQ(n, 7u);
  std::vector<TRecord> all = a;
  all.insert(all.end(), b.begin(), b.end());
  // The output is compared byte for byte with a native file of all seven records. So the merge
  // writes the true total 7 as its header count, not the sum 3 + 1 of the input headers.
  EXPECT_EQ(ReadFile(dir / "out.cap"), CapBytes(all, 7));
  EXPECT_EQ(labels, std::vector<std::string>({"Processing file 1 of 2", "Processing file 2 of 2"}));
  // Only the two inputs and the output remain, so no temporary file is left behind after a
  // successful merge.
  EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>({"a.cap", "b.cap", "out.cap"}));
}

TEST(Merge, RefusalsAndFailuresLeaveNoOutput) {
  TTempDir dir;
  WriteFile(dir / "a.cap", CapBytes(Records(3, 1), 3));
  // This file holds one record but has a header count of 0. The merge refuses it as corrupt,
  // unlike the understated count in b.cap above.
  WriteFile(dir / "zero.cap", CapBytes(Records(1, 1), 0));
  TByteVector cut = CapBytes(Records(2, 1), 2);
  // Dropping the last 3 bytes leaves record 2 incomplete, which is the record the expected message
  // names.
  cut.resize(cut.size() - 3);
  WriteFile(dir / "cut.cap", cut);
  std::string a = (dir / "a.cap").string(), out = (dir / "out.cap").string();
  struct TCase {
    std::vector<std::string> Inputs;
    std::string Output;
    std::string Error;
  } cases[] = {
      {{}, out, "No capture files to merge"},
      {{a}, a, "You cannot merge a capture file into itself: " + a},
      {{a},
       (dir / "." / "a.cap").string(),
       "You cannot merge a capture file into itself: " + (dir / "." / "a.cap").string()},
      {{a, (dir / "zero.cap").string()},
       out,
       "Unsupported format or the file '" + (dir / "zero.cap").string() + "' is corrupt"},
      {{a, (dir / "cut.cap").string()},
       out,
       "The file '" + (dir / "cut.cap").string() + "' ends in the middle of record 2"},
      {{a, (dir / "none.cap").string()},
       out,
       "Cannot open file \"" + (dir / "none.cap").string() + "\": No such file or directory"},
  };
  // Every case runs in the same directory, and after each one only the three inputs remain. An
  // output spelled dir/./a.cap is still recognised as the input itself, and a merge that fails
  // leaves no output file.
  for (const TCase& c : cases) {
    EXPECT_EQ(ErrorOf([&] { MergeCaptureFiles(c.Inputs, c.Output); }), c.Error);
    EXPECT_EQ(FileNames(dir.Path()), std::vector<std::string>({"a.cap", "cut.cap", "zero.cap"}));
  }
  // A failed merge over an existing output keeps the old file as it was.
  WriteFile(dir / "old.cap", CapBytes(Records(1, 9), 1));
  // old.cap already exists as the target. The merge fails on cut.cap, and the check below requires
  // the old bytes to be kept unchanged, not truncated or partly overwritten.
  TByteVector before = ReadFile(dir / "old.cap");
  EXPECT_NE(ErrorOf([&] {
              MergeCaptureFiles({a, (dir / "cut.cap").string()}, (dir / "old.cap").string());
            }),
            "");
  EXPECT_EQ(ReadFile(dir / "old.cap"), before);
}

TEST(Split, PiecesCloseWhenTheirRecordsReachTheLimit) {
  TTempDir dir;
  fs::create_directory(dir / "pieces");
  // Ten 990-byte frames: each record adds 1000, so 1 KB is reached with every second record.
  std::vector<TRecord> records = Records(10, 1, 990);
  WriteFile(dir / "trace.cap", CapBytes(records, 10));
  std::vector<std::string> pieces = SplitCaptureFile(
      (dir / "trace.cap").string(), (dir / "pieces").string(), SplitChunkLimit(1, false));
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(FileNames(dir / "pieces"),
            std::vector<std::string>({"0000.trace.cap", "0001.trace.cap", "0002.trace.cap",
                                      "0003.trace.cap", "0004.trace.cap"}));
  // Piece i holds records 2i and 2i+1, with a header count of 2.
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(ReadFile(pieces[i]), CapBytes({records[2 * i], records[2 * i + 1]}, 2)) << pieces[i];

  // A record larger than the limit fills a piece by itself; the last piece takes what is left.
  std::vector<TRecord> mixed = {
      {1.0, EthernetFrame(1, 3000)}, {2.0, EthernetFrame(2, 100)}, {3.0, EthernetFrame(3, 100)}};
  WriteFile(dir / "mixed.cap", CapBytes(mixed, 3));
  // With a limit of 2048, the 3000-byte frame's record alone passes it, so piece 0 holds just that
  // record. The two 100-byte frames make 110-byte records, by the 10-byte overhead above, and stay
  // under the limit together. The last piece takes them when the input ends.
  pieces = SplitCaptureFile((dir / "mixed.cap").string(), (dir / "pieces").string(), 2048);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(HeaderCount(pieces[0]), 1);
  EXPECT_EQ(HeaderCount(pieces[1]), 2);
  // With true the unit is a megabyte: 32767 MB is 32767 × 1048576 bytes, a value that needs 64
  // bits.
  EXPECT_EQ(SplitChunkLimit(32767, true), 32767ULL * 1048576);
}

TEST(Split, RefusedInputsAndFailuresKeepOnlyCompletedPieces) {
  TTempDir dir;
  // A header count of 0 is refused here just as in the merge. The output directory in this call is
  // the temporary directory itself.
  WriteFile(dir / "zero.cap", CapBytes(Records(2, 1), 0));
  EXPECT_EQ(
      ErrorOf([&] { SplitCaptureFile((dir / "zero.cap").string(), dir.Path().string(), 1024); }),
      "Unsupported format or the file '" + (dir / "zero.cap").string() + "' is corrupt");

  fs::create_directory(dir / "pieces");
  // Five 1000-byte records with a 2000-byte limit: records 1–2 and 3–4 fill two pieces. Cutting 10
  // bytes off the end then breaks record 5.
  TByteVector cut = CapBytes(Records(5, 1, 990), 5);
  cut.resize(cut.size() - 10);
  WriteFile(dir / "cut.cap", cut);
  EXPECT_EQ(ErrorOf([&] {
              SplitCaptureFile((dir / "cut.cap").string(), (dir / "pieces").string(), 2000);
            }),
            "The file '" + (dir / "cut.cap").string() + "' ends in the middle of record 5");
  // Only the two completed pieces remain; no third piece is kept for the broken record 5.
  EXPECT_EQ(FileNames(dir / "pieces"), std::vector<std::string>({"0000.cut.cap", "0001.cut.cap"}));
}

TEST(CaptureInfo, ExaminesTheHeader) {
  TTempDir dir;
  // Three 1000-byte frames: the size checked below is the 8-byte header plus three 1010-byte
  // records, 3038 bytes in all.
  WriteFile(dir / "ok.cap", CapBytes(Records(3, 1, 1000), 3));
  WriteFile(dir / "zero.cap", CapBytes(Records(3, 1), 0));
  WriteFile(dir / "text.cap", {'h', 'e', 'l', 'l', 'o', '\n'});
  TCaptureInfo info = ReadCaptureInfo((dir / "ok.cap").string());
  EXPECT_TRUE(info.Valid);
  EXPECT_EQ(info.Count, 3);
  EXPECT_EQ(info.Size, 8u + 3 * 1010);
  // 3038 bytes is about 0.0029 MB, printed with two decimals as 0.00. The two lines are joined
  // with CR LF.
  EXPECT_EQ(CaptureInfoText(info), "Size: 0.00 MB\r\nPackets: 3");
  // A zero header count, a text file and a missing file all give an invalid info, and all three
  // give the same text.
  for (const char* bad : {"zero.cap", "text.cap", "missing.cap"}) {
    EXPECT_FALSE(ReadCaptureInfo((dir / bad).string()).Valid) << bad;
    EXPECT_EQ(CaptureInfoText(ReadCaptureInfo((dir / bad).string())),
              "File is corrupt or unreadable");
  }
}
