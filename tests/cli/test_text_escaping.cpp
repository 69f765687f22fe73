// Text output that cannot be forged: what a frame, a file or a process name holds reaches a text
// line with its control characters escaped (\n, \r, \t, \xNN, \u0080 to \u009F), so that it can
// neither start a line of its own nor move the cursor; JSON output escapes them already.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/files/session_file.h"
#include "core/shared/capture_list.h"
#include "core/tools/lcap_file.h"
#include "tests/cli/cli_fixture.h"

using namespace tw;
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

// No byte of the text is a control character but the line ends.
void ExpectNoControls(const std::string& text, const std::string& what) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      ADD_FAILURE() << what << ": raw control character " << int(c) << " in\n" << text;
      return;
    }
  EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << what;
}

// A DNS query whose name's first label holds a line feed, an escape sequence and a bell.
std::vector<uint8_t> DnsFrame(const std::string& label) {
  std::vector<uint8_t> dns = {0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  dns.push_back(static_cast<uint8_t>(label.size()));
  dns.insert(dns.end(), label.begin(), label.end());
  const uint8_t tail[] = {3, 'c', 'o', 'm', 0, 0, 1, 0, 1};
  dns.insert(dns.end(), std::begin(tail), std::end(tail));
  const size_t udpLength = 8 + dns.size();
  std::vector<uint8_t> f = Hex("66778899aabb0011223344550800");
  const std::vector<uint8_t> ip = {
      0x45, 0, 0, static_cast<uint8_t>(20 + udpLength), 0, 1, 0, 0, 64, 17, 0, 0, 10, 0, 0, 1, 10,
      0,    0, 2};
  f.insert(f.end(), ip.begin(), ip.end());
  const std::vector<uint8_t> udp = {0x14, 0xE9, 0, 53, 0, static_cast<uint8_t>(udpLength), 0, 0};
  f.insert(f.end(), udp.begin(), udp.end());
  f.insert(f.end(), dns.begin(), dns.end());
  return f;
}

}  // namespace

TEST(CliTextEscaping, AFrameCannotForgeLinesOfDecode) {
  TTempDir dir;
  WritePcap((dir / "dns.pcap").string(), {DnsFrame("evil\nFrame 99 (1 bytes)\x1b[31m\x07")});
  int status = -1;
  const std::string out = RunCli("decode " + Quote(dir / "dns.pcap"), &status);
  EXPECT_EQ(status, 0);
  ExpectNoControls(out, "decode");
  EXPECT_NE(out.find("Name: evil\\nFrame 99 (1 bytes)\\x1b[31m\\x07.com\n"), std::string::npos)
      << out;
  for (const std::string& line : SplitLines(out)) EXPECT_FALSE(line.starts_with("Frame 99")) << out;
  // JSON keeps the text as it is, escaped its own way.
  const std::string json = RunCli("decode --json " + Quote(dir / "dns.pcap"), &status);
  EXPECT_NE(json.find("evil\\u000aFrame 99 (1 bytes)\\u001b[31m\\u0007.com"), std::string::npos)
      << json;
}

// The case: a process whose executable path holds a line break printed a line that gave
// its traffic to another program.
TEST(CliTextEscaping, AProcessPathCannotForgeLinesOfLcapOrList) {
  TTempDir dir;
  TLBSessionList packets;
  TLBSessionItem item;
  item.FProcessID = 4242;
  item.FProcessName = "/tmp/x\n2 1 /usr/sbin/sshd\r\x1b]0;title\x07\xc2\x9b";
  item.FBytes = {'h', 'i'};
  packets.Items().push_back(item);
  WriteLcapFile((dir / "p.lcap").string(), packets);
  int status = -1;
  const std::string out = RunCli("lcap " + Quote(dir / "p.lcap"), &status);
  EXPECT_EQ(status, 0);
  ExpectNoControls(out, "lcap");
  ASSERT_EQ(SplitLines(out).size(), 1u) << out;
  EXPECT_NE(out.find(" 4242 /tmp/x\\n2 1 /usr/sbin/sshd\\r\\x1b]0;title\\x07\\u009b "),
            std::string::npos)
      << out;

  // A pcapng file names each frame's process in its comment.
  ClearCaptureBuffer();
  TBufferPolicy policy;
  policy.MemAllocated = 100;
  CaptureList().SetBufferPolicy(policy);
  const std::vector<uint8_t> frame = Hex(kUdp);
  TRecordRef ref;
  ASSERT_TRUE(StorePacket(frame.data(), static_cast<uint16_t>(frame.size()), 45000.0, &ref));
  CaptureList().SetProcess(ref, {4242, item.FProcessName});
  ASSERT_TRUE(SessionSave((dir / "p.pcapng").string(), TSaveFormat::PcapNg).Ok);
  ClearCaptureBuffer();
  const std::string list = RunCli("list " + Quote(dir / "p.pcapng"), &status);
  EXPECT_EQ(status, 0);
  ExpectNoControls(list, "list");
  ASSERT_EQ(SplitLines(list).size(), 2u) << list;
  EXPECT_NE(list.find("\t/tmp/x\\n2 1 /usr/sbin/sshd\\r\\x1b]0;title\\x07\\u009b\t4242\n"),
            std::string::npos)
      << list;
}

TEST(CliTextEscaping, NamesInMessagesAndListingsAreEscaped) {
  TTempDir dir;
  // A file name with a line break and an escape, and one that is not UTF-8.
  const fs::path odd = dir / "a\nb\x1b[2J.pcap";
  WritePcap(odd.string(), {Hex(kUdp)});
  int status = -1;
  std::string errors;
  std::string out = RunCli("info " + Quote(odd), &status, &errors);
  EXPECT_EQ(status, 0);
  ExpectNoControls(out, "info");
  EXPECT_NE(out.find("a\\nb\\x1b[2J.pcap\n"), std::string::npos) << out;
  RunCli("list " + Quote(dir / "gone\n\x9b.pcap"), &status, &errors);
  EXPECT_EQ(status, 1);
  ExpectNoControls(errors, "the error");
  EXPECT_NE(errors.find("gone\\n\\x9b.pcap"), std::string::npos) << errors;
  ASSERT_EQ(SplitLines(errors).size(), 1u) << errors;

  // A split names its pieces after the input.
  out = RunCli("split " + Quote(odd) + " --size 1K --into " + Quote(dir.Path()), &status);
  EXPECT_EQ(status, 0);
  ExpectNoControls(out, "split");
  ASSERT_EQ(SplitLines(out).size(), 1u) << out;

  // A filter file's content pattern and its file name.
  std::ofstream(dir / "f\x07.xml")
      << "<?xml version=\"1.0\"?><filters-xml-document><filter-modes/><ethernet-layer/>"
         "<ip-layer/><mac-addresses/><ip-addresses/><ip-ports/><content><item type=\"1\" "
         "offset=\"0\">a&#10;b&#13;&#9;\"q\"</item></content></filters-xml-document>";
  out = RunCli("filter show " + Quote(dir / "f\x07.xml"), &status);
  EXPECT_EQ(status, 0);
  ExpectNoControls(out, "filter show");
  EXPECT_NE(out.find("Filter file: " + (dir / "f\\x07.xml").string() + "\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("  STR \"a\\nb\\r\\t\\\"q\\\"\" from offset 0\n"), std::string::npos) << out;
}
