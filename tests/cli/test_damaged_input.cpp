// tarnwick-cli on damaged files and nonsense arguments: the results of the frames read before a
// record cut short, then the error; numbers on the command line taken only as plain decimals; an
// empty capture that says so.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/cli_fixture.h"

using namespace tw::test;
namespace fs = std::filesystem;

namespace {

const char* const kUdp =
    "66778899aabb00112233445508004500001f00014000401126cb0a0000010a0000021b581b59000b19df474554";
std::string Quote(const fs::path& path) {
  std::string quoted = "'";
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

// A pcap file of the frames whose last record holds only the first 10 of its bytes.
void WriteCutShortPcap(const fs::path& path, const std::vector<std::vector<uint8_t>>& frames) {
  WritePcap(path.string(), frames);
  const auto size = fs::file_size(path);
  fs::resize_file(path, size - (frames.back().size() - 10));
}

}  // namespace

TEST(CliDamagedInput, ACutShortTailShowsTheFramesBeforeItThenTheError) {
  TTempDir dir;
  const fs::path file = dir / "cut.pcap";
  WriteCutShortPcap(file, {Hex(kUdp), Hex(kUdp), Hex(kUdp)});
  const std::string error =
      "Unable to load the file (truncated dump file; tried to read 45 captured bytes, only got "
      "10)\n";
  struct TCase {
    std::string Args;
    std::string Shows;  // a piece of the output that only the frames read can give
  } cases[] = {
      {"stats protocols", "UDP            2"},
      {"stats hosts", "10.0.0.1"},
      {"stats sizes", "45                       2"},
      {"stats protocols --json", "\"Protocol\":\"UDP\",\"Frames\":2"},
      {"report", "66-77-88-99-AA-BB"},
      {"report --as csv", "10.0.0.2"},
      // These two showed the good frames already.
      {"list", "10.0.0.2"},
      {"info", "Frames:      2"},
  };
  for (const TCase& c : cases) {
    int status = -1;
    std::string errors;
    const std::string out = RunCli(c.Args + " " + Quote(file), &status, &errors);
    EXPECT_EQ(status, 1) << c.Args;
    EXPECT_NE(out.find(c.Shows), std::string::npos) << c.Args << "\n" << out;
    EXPECT_TRUE(errors.ends_with(error)) << c.Args << "\n" << errors;
  }
  // report -o writes the report of the frames read too.
  int status = -1;
  RunCli("report " + Quote(file) + " -o " + Quote(dir / "report.txt"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(fs::exists(dir / "report.txt"));

  // A file that has no good frame at all shows nothing but its error.
  WriteCutShortPcap(dir / "none.pcap", {Hex(kUdp)});
  for (const char* args : {"stats protocols", "stats hosts", "stats sizes", "report"}) {
    std::string errors;
    const std::string out =
        RunCli(std::string(args) + " " + Quote(dir / "none.pcap"), &status, &errors);
    EXPECT_EQ(status, 1) << args;
    EXPECT_EQ(out, "") << args;
    EXPECT_TRUE(errors.ends_with(error)) << args << "\n" << errors;
  }
}

TEST(CliDamagedInput, NumbersOnTheCommandLineArePlainDecimals) {
  TTempDir dir;
  const fs::path file = dir / "a.pcap";
  WritePcap(file.string(), std::vector<std::vector<uint8_t>>(12, Hex(kUdp)));
  // Each of these was taken: "-1" as the largest number, blanks and signs skipped, "0x5" as 5.
  const std::string f = Quote(file);
  // FILE stands for the capture.
  const char* const commands[] = {"decode FILE --frame -1",
                                  "decode FILE --frame ' 5'",
                                  "decode FILE --frame +5",
                                  "decode FILE --frame 0x5",
                                  "decode FILE --frame 5x",
                                  "report FILE --time-format ' 1'",
                                  "capture -i lo -c -1",
                                  "capture -i lo -a inf",
                                  "capture -i lo -a nan",
                                  "capture -i lo --mem ' 5'",
                                  "loopback -c +5",
                                  "loopback --pid -1",
                                  "loopback -a 1e3",
                                  "send -i lo FILE --count -1",
                                  "send -i lo FILE --delay +5",
                                  "stats flow -i lo -a ' 1'",
                                  "split FILE --size -1",
                                  "split FILE --size ' 5'",
                                  "split FILE --size +5",
                                  "split FILE --size 0x10"};
  for (std::string args : commands) {
    if (const size_t at = args.find("FILE"); at != std::string::npos) args.replace(at, 4, f);
    int status = -1;
    std::string errors;
    const std::string out = RunCli(args, &status, &errors);
    EXPECT_EQ(status, 2) << args;
    EXPECT_EQ(out, "") << args;
    EXPECT_NE(errors.find("is not a number"), std::string::npos) << args << "\n" << errors;
  }
  // A leading zero is not octal.
  int status = -1;
  const std::string out = RunCli("decode " + f + " --frame 010", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(out.starts_with("Frame 10 ")) << out;
}

TEST(CliDamagedInput, SplitOfAnEmptyCaptureSaysSo) {
  TTempDir dir;
  WritePcap((dir / "empty.pcap").string(), {});
  int status = -1;
  std::string errors;
  const std::string out =
      RunCli("split " + Quote(dir / "empty.pcap") + " --size 1K --into " + Quote(dir.Path()),
             &status, &errors);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(errors, "tarnwick-cli: " + (dir / "empty.pcap").string() +
                        " holds no frames: there is nothing to split\n");
}
