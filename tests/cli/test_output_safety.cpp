// What tarnwick-cli writes: standard output checked to the end, output files that appear whole
// or not at all and never through a link, no capture file without frames, inputs told apart by
// identity, JSON that stays UTF-8, and a filter program bounded before it is read.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/cli_fixture.h"

using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// kUdp is one frame as hex text; Hex turns it into the bytes that WritePcap writes as each test
// capture's frames.
const char* const kUdp =
    "66778899aabb00112233445508004500001f00014000401126cb0a0000010a0000021b581b59000b19df474554";

// Read returns the whole file as raw bytes, or an empty string if it cannot be opened.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The single quotes make the shell pass a path with spaces or non-UTF-8 bytes as one argument.
std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

// Entries counts the directory's own entries without descending, so a leftover temporary file
// shows up as an extra one.
size_t Entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

// Every write to /dev/full fails with "No space left on device". Each command must end with status
// 1 and exactly this message, so output written late, such as the final flush, is checked too.
TEST(CliOutput, AFullStandardOutputIsAFailureWithItsReason) {
  TTempDir dir;
  WritePcap(dir / "a.pcap", {Hex(kUdp), Hex(kUdp)});
  const std::string file = Quote(dir / "a.pcap");
  for (const std::string& args :
       {"list " + file, "list --json " + file, "decode " + file, "decode --json " + file,
        "info " + file, "info --json " + file, "report " + file + " --as csv",
        "report " + file + " --as data", "flows " + file,
        "split " + file + " --size 1M --into " + Quote(dir.Path())}) {
    int status = -1;
    std::string errors;
    RunCli(args + " >/dev/full", &status, &errors);
    EXPECT_EQ(status, 1) << args;
    EXPECT_EQ(errors,
              "tarnwick-cli: Unable to write to the standard output (No space left on "
              "device)\n")
        << args;
  }
}

// Help and version are held to the same rule; the run without the redirect shows they print text
// and succeed, so the failure comes only from the full device.
TEST(CliOutput, HelpAndVersionToAFullOutputAreFailures) {
  for (const char* args : {"--help", "--version", "decode --help", "addressbook export --help"}) {
    int status = -1;
    std::string errors;
    RunCli(std::string(args) + " >/dev/full", &status, &errors);
    EXPECT_EQ(status, 1) << args;
    EXPECT_EQ(errors,
              "tarnwick-cli: Unable to write to the standard output (No space left on "
              "device)\n")
        << args;
    int ok = -1;
    EXPECT_NE(RunCli(args, &ok), "") << args;
    EXPECT_EQ(ok, 0) << args;
  }
}

// The output is named three ways: the same path, a path through sub/.., and a hard link. The last
// two differ from the input as text, so only a comparison of file identity refuses them, with
// status 2 and the input bytes unchanged.
TEST(CliOutput, ReportRefusesToWriteOverItsInput) {
  TTempDir dir;
  WritePcap(dir / "a.pcap", {Hex(kUdp)});
  const std::string original = Read(dir / "a.pcap");
  fs::create_hard_link(dir / "a.pcap", dir / "hard.pcap");
  fs::create_directory(dir / "sub");
  for (const fs::path& output :
       {dir / "a.pcap", dir / "sub" / ".." / "a.pcap", dir / "hard.pcap"}) {
    int status = -1;
    std::string errors;
    RunCli("report " + Quote(dir / "a.pcap") + " --as text -o " + Quote(output), &status, &errors);
    EXPECT_EQ(status, 2) << output;
    EXPECT_EQ(errors, "tarnwick-cli: the output must not be the input file\n") << output;
  }
  EXPECT_EQ(Read(dir / "a.pcap"), original);
}

TEST(CliOutput, AFailedWriteLeavesTheOldFileAndNoOther) {
  TTempDir dir;
  WritePcap(dir / "empty.pcap", {});
  WritePcap(dir / "a.pcap", {Hex(kUdp)});
  for (const char* name : {"out.cap", "out.pcap", "report.txt"}) Write(dir / name, "old");
  struct TCase {
    std::string Args, Error;
  } cases[] = {
      // A capture without frames is refused: a native file with a count of 0 does not load.
      {"convert " + Quote(dir / "empty.pcap") + " " + Quote(dir / "out.cap"),
       "There is no data in the current capture"},
      {"convert " + Quote(dir / "empty.pcap") + " " + Quote(dir / "out.pcap"),
       "There is no data in the current capture"},
      {"merge " + Quote(dir / "out.cap") + " " + Quote(dir / "empty.pcap"),
       "There is no data in the current capture"},
      {"report " + Quote(dir / "empty.pcap") + " --as text -o " + Quote(dir / "report.txt"),
       "There is no data in the current capture"},
  };
  for (const TCase& c : cases) {
    int status = -1;
    std::string errors;
    RunCli(c.Args, &status, &errors);
    EXPECT_EQ(status, 1) << c.Args;
    EXPECT_EQ(errors, "tarnwick-cli: " + c.Error + "\n") << c.Args;
  }
  // The shell's file size limit makes the write itself fail.
  int status = -1;
  // ulimit -f 0 makes any write that grows a file fail. Ignoring SIGXFSZ turns that into a write
  // error instead of a killed process, so the exit status 1 comes from the command itself.
  RunCommand("ulimit -f 0; trap '' XFSZ; " + std::string(TW_CLI_PATH) + " convert " +
                 Quote(dir / "a.pcap") + " " + Quote(dir / "out.pcap") + " 2>/dev/null",
             &status);
  EXPECT_EQ(status, 1);
  for (const char* name : {"out.cap", "out.pcap", "report.txt"}) EXPECT_EQ(Read(dir / name), "old");
  // The five entries are empty.pcap, a.pcap and the three "old" files, so no new or temporary file
  // is left behind.
  EXPECT_EQ(Entries(dir.Path()), 5u);
}

// The three links all point at victim; each must be refused by name, victim must keep its text,
// and the five entries are a.pcap, victim and the links.
TEST(CliOutput, ALinkAtAnOutputNameIsAnErrorNamingIt) {
  TTempDir dir;
  WritePcap(dir / "a.pcap", {Hex(kUdp)});
  Write(dir / "victim", "precious");
  for (const char* name : {"link.cap", "link.pcap", "link.txt"})
    fs::create_symlink(dir / "victim", dir / name);
  for (const std::string& args :
       {"convert " + Quote(dir / "a.pcap") + " " + Quote(dir / "link.cap"),
        "convert " + Quote(dir / "a.pcap") + " " + Quote(dir / "link.pcap"),
        "report " + Quote(dir / "a.pcap") + " --as csv -o " + Quote(dir / "link.txt"),
        "merge " + Quote(dir / "link.cap") + " " + Quote(dir / "a.pcap")}) {
    int status = -1;
    std::string errors;
    RunCli(args, &status, &errors);
    EXPECT_EQ(status, 1) << args;
    EXPECT_NE(errors.find("\"" + (dir / "link.").string()), std::string::npos) << errors;
    EXPECT_NE(errors.find("it is a symbolic link"), std::string::npos) << errors;
  }
  EXPECT_EQ(Read(dir / "victim"), "precious");
  EXPECT_EQ(Entries(dir.Path()), 5u);
}

// A.pcap and a.pcap differ only in case and are separate files here, so the first merge succeeds.
TEST(CliOutput, MergeTellsFilesApartByIdentityNotByName) {
  TTempDir dir;
  WritePcap(dir / "A.pcap", {Hex(kUdp)});
  WritePcap(dir / "a.pcap", {Hex(kUdp), Hex(kUdp)});
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "A.pcap", dir / "sub" / "alias.pcap");
  int status = -1;
  std::string out = RunCli("merge " + Quote(dir / "A.pcap") + " " + Quote(dir / "a.pcap"), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "2 records written to " + (dir / "A.pcap").string() + "\n");

  struct TCase {
    fs::path Output, Input;
  } cases[] = {{dir / "a.pcap", dir / "a.pcap"},
               {dir / "sub" / ".." / "a.pcap", dir / "a.pcap"},
               {dir / "A.pcap", dir / "sub" / "alias.pcap"}};
  for (const TCase& c : cases) {
    std::string errors;
    RunCli("merge " + Quote(c.Output) + " " + Quote(c.Input), &status, &errors);
    EXPECT_EQ(status, 1) << c.Output;
    EXPECT_NE(errors.find("You cannot merge a capture file into itself"), std::string::npos)
        << errors;
  }
}

TEST(CliOutput, InfoJsonStaysUtf8ForAnyFileName) {
  TTempDir dir;
  const fs::path latin1 = dir / "caf\xe9.pcap";  // "café" in Latin-1: not UTF-8
  WritePcap(latin1, {Hex(kUdp)});
  int status = -1;
  std::string json = RunCli("info --json " + Quote(latin1), &status);
  EXPECT_EQ(status, 0);
  // The Latin-1 byte 0xE9 is the character U+00E9, whose UTF-8 form is C3 A9; the raw 0xE9 byte
  // must not appear anywhere.
  EXPECT_NE(json.find("caf\xc3\xa9.pcap\",\"format\":"), std::string::npos) << json;
  EXPECT_EQ(json.find('\xe9'), std::string::npos);
  // A failed load names the file in its error, which is escaped the same way.
  std::string failed = RunCli("info --json " + Quote(dir / "caf\xe9.none"), &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(failed.find('\xe9'), std::string::npos) << failed;
}

// The limit is 1 << 20 = 1048576 bytes, and big.asm is one newline byte over it. /dev/zero never
// ends, so this test can only finish if the command stops reading at the limit.
TEST(CliBpf, AProgramOverTheLimitIsRefusedBeforeItIsRead) {
  TTempDir dir;
  Write(dir / "big.asm", std::string((size_t(1) << 20) + 1, '\n'));
  for (const std::string& program : {std::string("/dev/zero"), (dir / "big.asm").string()}) {
    int status = -1;
    std::string errors;
    RunCli("bpf " + program, &status, &errors);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors,
              "tarnwick-cli: The filter program " + program + " is larger than 1048576 bytes\n");
  }
}
