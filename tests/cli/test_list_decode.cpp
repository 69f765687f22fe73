// tarnwick-cli list and decode on small captures written by the tests.
#include <gtest/gtest.h>

#include "core/decoders/decoders.h"
#include "core/files/session_file.h"
#include "core/shared/capture_list.h"
#include "tests/cli/cli_fixture.h"

using namespace tw;
using namespace tw::test;

namespace {

const char* const kTcpHttp =
    "66778899aabb00112233445508004500002800014000400626cd0a0000010a0000020050c822deadbeef"
    "000000075010ffff35bb0000";
const char* const kArpReply =
    "66778899aabb001122334455080600010800060400020000000000000000000000000000000000000000"
    "000000000000000000000000000000000000";
const char* const kUdpGet =
    "66778899aabb00112233445508004500001f00014000401126cb0a0000010a0000021b581b59000b19df474554";

// The order matters to the expected rows below: index 0 is TCP, 1 is ARP and 2 is UDP.
std::vector<std::vector<uint8_t>> ThreeFrames() {
  return {Hex(kTcpHttp), Hex(kArpReply), Hex(kUdpGet)};
}

}  // namespace

TEST(CliList, RowsAsTheListShowsThem) {
  TTempDir dir;
  WritePcap(dir / "a.pcap", ThreeFrames());
  int status;
  std::string out = RunCli("list " + (dir / "a.pcap").string(), &status);
  EXPECT_EQ(status, 0);
  std::vector<std::string> lines = SplitLines(out);
  // The output is a header row plus one row per frame.
  ASSERT_EQ(lines.size(), 4u) << out;
  EXPECT_EQ(lines[0],
            "N\tTime\tMAC Source\tMAC Destination\tFrame\tProtocol\tIP Source\tIP "
            "Destination\tPort Source\tPort Destination\tSEQ\tACK\tSize\tPayload");
  // TZ=Europe/Berlin: 1700000000 is 23:13:20 local time.
  EXPECT_EQ(lines[1],
            "0\t23:13:20.000\t00-11-22-33-44-55\t66-77-88-99-AA-BB\tIP\tTCP->http\t10.0.0.1\t"
            "10.0.0.2\t80\t51234\t3735928559\t7\t54\t");
  // WritePcap gives frame i the time 1700000000 + i seconds and i microseconds, so this row is one
  // second later and its 1 µs still shows as .000. "---" fills each cell the frame has no value
  // for.
  EXPECT_EQ(lines[2],
            "1\t23:13:21.000\t00-11-22-33-44-55\t66-77-88-99-AA-BB\tARP\tARP->Reply\t---\t---\t"
            "---\t---\t---\t---\t60\t");
  // The Payload cell shows the bytes after the UDP header in hex, two bytes to a group.
  EXPECT_EQ(lines[3],
            "2\t23:13:22.000\t00-11-22-33-44-55\t66-77-88-99-AA-BB\tIP\tUDP->afs3-callback\t"
            "10.0.0.1\t10.0.0.2\t7000\t7001\t---\t---\t45\t4745 54");
}

TEST(CliList, JsonLinesKeyedByCaption) {
  TTempDir dir;
  WritePcap(dir / "a.pcap", ThreeFrames());
  // JSON output has no header row, so three frames give three lines. Keys are the captions without
  // spaces, and every value is a string, numbers included.
  std::vector<std::string> lines = SplitLines(RunCli("list --json " + (dir / "a.pcap").string()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "{\"N\":\"0\",\"Time\":\"23:13:20.000\",\"MACSource\":\"00-11-22-33-44-55\","
            "\"MACDestination\":\"66-77-88-99-AA-BB\",\"Frame\":\"IP\",\"Protocol\":\"TCP->http\","
            "\"IPSource\":\"10.0.0.1\",\"IPDestination\":\"10.0.0.2\",\"PortSource\":\"80\","
            "\"PortDestination\":\"51234\",\"SEQ\":\"3735928559\",\"ACK\":\"7\",\"Size\":\"54\","
            "\"Payload\":\"\"}");
}

// Several files make one list; a file of another link type is refused with its name, the
// others are listed, and the exit status says something failed.
TEST(CliList, SeveralFilesAndARefusedOne) {
  TTempDir dir;
  WritePcap(dir / "a.pcap", ThreeFrames());
  // The refused file sits between the two good ones, so the test shows that listing goes on after
  // it.
  WritePcap(dir / "raw.pcap", {Hex("4500001c0001000040110000")}, 105);  // 802.11
  WritePcap(dir / "b.pcap", ThreeFrames());
  int status;
  std::string errors;
  std::string out = RunCli("list " + (dir / "a.pcap").string() + " " + (dir / "raw.pcap").string() +
                               " " + (dir / "b.pcap").string(),
                           &status, &errors);
  // Status 1 reports the refused file even though the other files were listed.
  EXPECT_EQ(status, 1);
  EXPECT_NE(errors.find("raw.pcap: Unable to load the file (The file holds"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("captures can be loaded"), std::string::npos) << errors;
  std::vector<std::string> lines = SplitLines(out);
  // One header and six rows. The N column runs 0 to 5 across both files instead of starting again,
  // so lines[4], the first frame of b.pcap, is numbered 3.
  ASSERT_EQ(lines.size(), 7u);
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(SplitTabs(lines[i])[0], std::to_string(i - 1));
}

// Long files are listed a batch at a time: the numbers and times go on across batches.
TEST(CliList, LongFileKeepsCounting) {
  TTempDir dir;
  std::vector<std::vector<uint8_t>> frames(40000, Hex(kUdpGet));
  WritePcap(dir / "long.pcap", frames);
  std::vector<std::string> lines = SplitLines(RunCli("list " + (dir / "long.pcap").string()));
  ASSERT_EQ(lines.size(), 40001u);
  // Row i holds frame i - 1, so rows 16384 to 16386 check frames 16383 to 16385 on both sides of
  // frame 16384, and row 40000 checks the last frame.
  for (size_t i : {size_t(1), size_t(16384), size_t(16385), size_t(16386), size_t(40000)}) {
    std::vector<std::string> cells = SplitTabs(lines[i]);
    EXPECT_EQ(cells[0], std::to_string(i - 1));
    EXPECT_EQ(cells[5], "UDP->afs3-callback");
  }
  // 39999 s after 23:13:20 is 10:19:59 the next day. 39999 µs is 39.999 ms, shown as .040, so the
  // time is rounded rather than cut.
  EXPECT_EQ(SplitTabs(lines[40000])[1],
            "10:19:59.040");  // 1700039999 s and 39999 us, to the millisecond
}

TEST(CliDecode, SaveAsTextForm) {
  TTempDir dir;
  auto frames = ThreeFrames();
  WritePcap(dir / "a.pcap", frames);
  int status;
  // Frames come out in the order the --frame options give them, 2 before 0, not sorted.
  std::string out = RunCli("decode " + (dir / "a.pcap").string() + " --frame 2 --frame 0", &status);
  EXPECT_EQ(status, 0);
  std::string expected;
  // The expected text is built with the same decoder: a "Frame n (size bytes)" heading,
  // DecodeTreeText given "\n" as its second argument, then one more newline per frame.
  for (size_t n : {2, 0}) {
    TDecodeTree tree;
    DecodeFrame(tree, frames[n].data(), static_cast<uint16_t>(frames[n].size()));
    expected += "Frame " + std::to_string(n) + " (" + std::to_string(frames[n].size()) +
                " bytes)\n" + DecodeTreeText(tree, "\n") + "\n";
  }
  EXPECT_EQ(out, expected);
  // Every frame without --frame.
  std::string all = RunCli("decode " + (dir / "a.pcap").string());
  // Without --frame every frame is printed. A child node follows its parent on a line indented by
  // a tab.
  EXPECT_NE(all.find("Frame 1 (60 bytes)\nEthernet header\n\tDestination: 66-77-88-99-AA-BB\n"),
            std::string::npos);
  EXPECT_NE(all.find("\nFrame 2 (45 bytes)\n"), std::string::npos);
}

TEST(CliDecode, Json) {
  TTempDir dir;
  auto frames = ThreeFrames();
  WritePcap(dir / "a.pcap", frames);
  std::string out = RunCli("decode --json " + (dir / "a.pcap").string() + " --frame 1");
  // rfind from position 0 can only match at the start, so this checks that the output begins with
  // frame 1's first nodes.
  EXPECT_EQ(
      out.rfind("{\"N\":1,\"nodes\":[{\"caption\":\"Ethernet header\",\"icon\":0,\"offset\":0,"
                "\"length\":14,\"children\":[{\"caption\":\"Destination: 66-77-88-99-AA-BB\","
                "\"icon\":3,\"offset\":0,\"length\":6,\"children\":[]},",
                0),
      0u)
      << out;
  // The ARP frame ends in an 18-byte padding node at offset 42 (60 - 42 = 18), followed by the
  // closing brackets and the newline.
  EXPECT_NE(out.find("{\"caption\":\"Padding: 18 bytes\",\"icon\":2,\"offset\":42,\"length\":18,"
                     "\"children\":[]}]}]}\n"),
            std::string::npos)
      << out;
  TDecodeTree tree;
  DecodeFrame(tree, frames[1].data(), static_cast<uint16_t>(frames[1].size()));
  size_t captions = 0;
  // Counting the "caption" keys against NodeCount shows that every node, nested ones included, is
  // written once. ++p moves the search past each match.
  for (size_t p = 0; (p = out.find("\"caption\":", p)) != std::string::npos; ++p) ++captions;
  EXPECT_EQ(captions, tree.NodeCount());
  // A node without a range has offset and length 0.
  std::string udp = RunCli("decode --json " + (dir / "a.pcap").string() + " --frame 0");
  // A node such as "No options" that covers no bytes gets offset 0 and length 0.
  EXPECT_NE(udp.find("{\"caption\":\"No options\",\"icon\":0,\"offset\":0,\"length\":0,"),
            std::string::npos);
}

TEST(CliDecode, Errors) {
  TTempDir dir;
  WritePcap(dir / "a.pcap", ThreeFrames());
  // Load and frame-number failures exit 1, and argument errors exit 2. Messages are matched as
  // substrings of standard error. A three-frame file has frames 0 to 2, so frame 3 is out of
  // range.
  struct {
    std::string arguments;
    int status;
    std::string message;
  } cases[] = {
      {"decode " + (dir / "a.pcap").string() + " --frame 3", 1,
       "a.pcap: there is no frame 3 (the file holds 3 frames, numbered from 0)"},
      {"decode " + (dir / "missing.pcap").string(), 1,
       "missing.pcap: Unable to load the file (No such file or directory)"},
      {"decode " + (dir / "a.pcap").string() + " --frame x", 2, "--frame"},
      {"list", 2, "FILE is required"},
  };
  for (auto& c : cases) {
    int status;
    std::string errors;
    RunCli(c.arguments, &status, &errors);
    EXPECT_EQ(status, c.status) << c.arguments;
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.arguments << ": " << errors;
  }
}

TEST(CliList, ProcessesOfAPcapngThatNamesThem) {
  TTempDir dir;
  // A pcapng as `capture --process` writes it: the first and third frames with processes.
  ClearCaptureBuffer();
  TRecordRef refs[3];
  const auto frames = ThreeFrames();
  for (size_t i = 0; i < 3; ++i)
    ASSERT_TRUE(StorePacket(frames[i].data(), static_cast<uint16_t>(frames[i].size()),
                            kUnixEpochDateTime, &refs[i]));
  // Processes are attached through the record references to frames 0 and 2. Frame 1 has none.
  CaptureList().SetProcess(refs[0], {1234, "curl"});
  CaptureList().SetProcess(refs[2], {99, "python3.11"});
  ASSERT_TRUE(SessionSave((dir / "p.pcapng").string(), TSaveFormat::PcapNg).Ok);
  ClearCaptureBuffer();

  std::vector<std::string> json = SplitLines(RunCli("list --json " + (dir / "p.pcapng").string()));
  ASSERT_EQ(json.size(), 3u);
  // Process and PID keys appear only on rows whose frame has a process.
  EXPECT_TRUE(json[0].ends_with("\"Payload\":\"\",\"Process\":\"curl\",\"PID\":\"1234\"}"))
      << json[0];
  EXPECT_TRUE(json[1].ends_with("\"Payload\":\"\"}")) << json[1];
  EXPECT_TRUE(json[2].ends_with(",\"Process\":\"python3.11\",\"PID\":\"99\"}")) << json[2];

  std::vector<std::string> text = SplitLines(RunCli("list " + (dir / "p.pcapng").string()));
  ASSERT_EQ(text.size(), 4u);
  EXPECT_TRUE(text[0].ends_with("\tPayload\tProcess\tPID")) << text[0];
  EXPECT_TRUE(text[1].ends_with("\tcurl\t1234")) << text[1];
  // A frame without a process still gets empty Process and PID cells, so "\t60\t\t\t" is size 60,
  // an empty payload, then two empty cells.
  EXPECT_TRUE(text[2].ends_with("\t60\t\t\t")) << text[2];
  EXPECT_TRUE(text[3].ends_with("\t4745 54\tpython3.11\t99")) << text[3];
  // A file without processes keeps its fourteen columns.
  WritePcap(dir / "a.pcap", ThreeFrames());
  // A file without processes keeps a header that ends at Payload.
  EXPECT_TRUE(SplitLines(RunCli("list " + (dir / "a.pcap").string()))[0].ends_with("\tPayload"));
}
