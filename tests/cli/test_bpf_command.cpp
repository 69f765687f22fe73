// tarnwick-cli bpf: compile reports as "line:column: Error: text", and the numbers of the frames
// a program passes.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace tw {
namespace {

// Standard error is folded into standard output with 2>&1, so compile reports and failure text
// arrive in the one string the tests compare.
std::string Cli(const std::string& args, int* status) {
  return test::RunCommand(std::string(TW_CLI_PATH) + " " + args + " 2>&1", status);
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(BpfCommand, ReportsCompileErrors) {
  test::TTempDir dir;
  // Each line fails in its own way, and the "\r\n" endings must not shift the columns, which count
  // from 1: in "ld P[12:3]" the size 3 is character 9, and in "jeq 1, Gone, 0" the label starts at
  // character 8.
  WriteText(dir / "bad.asm", "ld P[12:3]\r\nfoo\r\njeq 1, Gone, 0\r\n");
  int status = 0;
  std::string out = Cli("bpf " + (dir / "bad.asm").string(), &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(out,
            "1:9: Error: Wrong operand size\n"
            "2:1: Error: Wrong instruction code\n"
            "3:8: Error: Unknown label\n");

  // A program that assembles prints nothing and exits 0. A missing source file only has to give a
  // nonzero status.
  WriteText(dir / "ok.asm", "ret -1\n");
  EXPECT_EQ(Cli("bpf " + (dir / "ok.asm").string(), &status), "");
  EXPECT_EQ(status, 0);
  Cli("bpf " + (dir / "missing.asm").string(), &status);
  EXPECT_NE(status, 0);
}

TEST(BpfCommand, PrintsPassingFrameNumbers) {
  test::TTempDir dir;
  const std::string capture = (dir / "frames.pcap").string();
  // The capture is written through libpcap itself, from a dead handle that only supplies the
  // Ethernet link type and the snap length.
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  pcap_dumper_t* dump = pcap_dump_open(dead, capture.c_str());
  ASSERT_NE(dump, nullptr);
  // Frames 1 and 3 are ARP, the others IPv4.
  for (uint16_t type : {0x0800, 0x0806, 0x0800, 0x0806, 0x86DD}) {
    // Zeroed 60-byte frames with only the EtherType set, at bytes 12 and 13, high byte first.
    std::vector<uint8_t> frame(60, 0);
    frame[12] = static_cast<uint8_t>(type >> 8);
    frame[13] = static_cast<uint8_t>(type);
    pcap_pkthdr h{};
    h.caplen = h.len = static_cast<bpf_u_int32>(frame.size());
    pcap_dump(reinterpret_cast<u_char*>(dump), &h, frame.data());
  }
  pcap_dump_close(dump);
  pcap_close(dead);

  // Equal values fall through to ret -1, which passes the frame. Other values jump to Exit and ret
  // 0. Frames count from 0, so only ARP frames 1 and 3 are printed.
  WriteText(dir / "arp.asm",
            "#define ETHERTYPE_ARP 0x806\nld P[12:2]\njeq ETHERTYPE_ARP, 0, Exit\nret -1\n"
            "Exit:\nret 0\n");
  int status = 0;
  EXPECT_EQ(Cli("bpf " + (dir / "arp.asm").string() + " " + capture, &status), "1\n3\n");
  EXPECT_EQ(status, 0);

  WriteText(dir / "junk.pcap", "not a capture");
  std::string out =
      Cli("bpf " + (dir / "arp.asm").string() + " " + (dir / "junk.pcap").string(), &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("tarnwick-cli: "), std::string::npos) << out;
}

}  // namespace
}  // namespace tw
