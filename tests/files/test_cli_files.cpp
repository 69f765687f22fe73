// tarnwick-cli's file commands: info, convert, merge and split, with their exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/common/test_support.h"
#include "tests/files/fixtures.h"

using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// Runs the built tarnwick-cli inside a fresh temporary directory. Each test is skipped when the
// binary has not been built.
class CliFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FCli = fs::path(TW_BINARY_DIR) / "cli" / "tarnwick-cli";
    if (!fs::exists(FCli)) GTEST_SKIP() << "tarnwick-cli is not built";
  }
  // Changing into the temporary directory first lets arguments be bare file names. The 2>&1 folds
  // error messages into the returned text, and status receives the exit code from RunCommand.
  std::string Run(const std::string& args, int* status) {
    return RunCommand(
        "cd '" + FDir.Path().string() + "' && '" + FCli.string() + "' " + args + " 2>&1", status);
  }
  fs::path FCli;
  TTempDir FDir;
};

}  // namespace

TEST_F(CliFilesTest, ConvertInfoMergeSplit) {
  std::vector<TPcapRecord> frames;
  for (uint32_t i = 0; i < 6; ++i)
    frames.push_back({1700000000 + i, i * 1000, EthernetFrame(uint8_t(i), 990)});
  WriteFile(FDir / "in.pcap", PcapBytes(frames));
  int status = -1;
  Run("convert in.pcap mid.cap", &status);
  EXPECT_EQ(status, 0);
  Run("convert mid.cap out.pcap", &status);
  EXPECT_EQ(status, 0);
  // Converting pcap to native and back must reproduce the input byte for byte.
  EXPECT_EQ(ReadFile(FDir / "out.pcap"), ReadFile(FDir / "in.pcap"));

  std::string info = Run("info mid.cap --json", &status);
  EXPECT_EQ(status, 0);
  // 5940 bytes is 6 frames × 990 bytes.
  EXPECT_NE(info.find("\"format\":\"CAP\",\"frames\":6,\"bytes\":5940"), std::string::npos) << info;

  std::string csv = Run("report mid.cap --as csv --separator ';'", &status);
  EXPECT_EQ(status, 0);
  // One header line plus one line per frame.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 7);
  EXPECT_EQ(csv.substr(0, 11), "\"N\";\"Time\";");
  Run("report mid.cap --as data -o data.txt", &status);
  EXPECT_EQ(status, 0);
  // More than 6 × 990 × 4 = 23,760 bytes.
  EXPECT_GT(fs::file_size(FDir / "data.txt"), 6u * 990 * 4);
  // Three 1000-byte records reach 2 KB.
  EXPECT_EQ(Run("split mid.cap --size 2K", &status), "./0000.mid.cap\n./0001.mid.cap\n");
  EXPECT_EQ(status, 0);
  std::string merged = Run("merge all.cap 0000.mid.cap 0001.mid.cap", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(merged, "6 records written to all.cap\n");
  // Merging the two split pieces must give back mid.cap exactly, so splitting keeps every record,
  // in order.
  EXPECT_EQ(ReadFile(FDir / "all.cap"), ReadFile(FDir / "mid.cap"));
}

TEST_F(CliFilesTest, FailuresAndBadUsage) {
  // A native header with version 2 and a count of 1 but no records. Every command below must
  // refuse it.
  WriteFile(FDir / "bad.cap", {'C', 'A', 'P', 2, 1, 0, 0, 0});
  struct TCase {
    std::string Args;
    int Status;
    std::string Output;
  } cases[] = {
      {"info bad.cap", 1,
       "tarnwick-cli: Unable to load the file (Unsupported format or the file is corrupt)"},
      {"convert bad.cap out.pcap", 1,
       "tarnwick-cli: Unable to load the file (Unsupported format or the file is corrupt)\n"},
      {"convert bad.cap out.txt", 2,
       "tarnwick-cli: the output's extension chooses its format: .cap (native), .pcap (libpcap) "
       "or .pcapng\n"},
      {"merge bad.cap bad.cap", 1,
       "tarnwick-cli: You cannot merge a capture file into itself: bad.cap\n"},
      {"split bad.cap --size 0", 2,
       "tarnwick-cli: --size: \"0\" is not a number of bytes (decimal digits above 0, then K, M or "
       "G if wanted)\n"},
      {"report bad.cap --as pdf", 2, "tarnwick-cli: --as wants text, csv or data: pdf\n"},
      {"split bad.cap --size 1K", 1,
       "tarnwick-cli: Unsupported format or the file 'bad.cap' is corrupt\n"},
  };
  // Output is matched as a substring, so surrounding text and trailing newlines may vary. In these
  // cases status 2 marks bad usage, and 1 marks a failed load or operation.
  for (const TCase& c : cases) {
    int status = -1;
    std::string out = Run(c.Args, &status);
    EXPECT_EQ(status, c.Status) << c.Args;
    EXPECT_NE(out.find(c.Output), std::string::npos) << c.Args << ": " << out;
  }
  // The refused conversions must leave no output file behind.
  EXPECT_FALSE(fs::exists(FDir / "out.pcap"));
}
