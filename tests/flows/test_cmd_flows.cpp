// tarnwick-cli flows on a capture our own code writes: the list, its JSON form and the export.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <zlib.h>

#include <fstream>

#include "tests/common/test_support.h"
#include "tests/flows/tcp_frames.h"

namespace tw::test {
namespace {

// Each test skips itself when this binary is absent.
const std::filesystem::path kCli = std::filesystem::path(TW_BINARY_DIR) / "cli" / "tarnwick-cli";

// Writes a classic Ethernet pcap file. caplen equals len, so every frame is stored whole.
void WritePcap(const std::filesystem::path& path, const std::vector<std::vector<uint8_t>>& frames) {
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  pcap_dumper_t* dump = pcap_dump_open(dead, path.c_str());
  // ASSERT leaves only this helper; the calling test goes on and fails later on the missing file.
  ASSERT_NE(dump, nullptr);
  for (size_t i = 0; i < frames.size(); ++i) {
    pcap_pkthdr h{};
    // Timestamps one second apart keep the records in order.
    h.ts.tv_sec = 1700000000 + long(i);
    h.caplen = h.len = static_cast<bpf_u_int32>(frames[i].size());
    pcap_dump(reinterpret_cast<u_char*>(dump), &h, frames[i].data());
  }
  pcap_dump_close(dump);
  pcap_close(dead);
}

// An unreadable file gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Gzip(const std::string& data) {
  z_stream z{};
  // windowBits 31 is 15 plus 16, which asks zlib for a gzip wrapper, as Content-Encoding: gzip
  // needs.
  deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // One Z_FINISH call is enough because the output buffer is at least deflateBound's size. The
  // resize trims to what was written.
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(CmdFlows, ListsAndExportsFlows) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "tarnwick-cli is not built";
  const std::string page = "<html>hello from the capture</html>";
  const std::string gz = Gzip(page);
  const std::string request = "GET /index.html HTTP/1.1\r\nHost: example\r\n\r\n";
  char size[16];
  // A chunked body gives each chunk's length in hex, then CRLF. Here one chunk holds all the gzip
  // data, and the 0 chunk ends the body.
  std::snprintf(size, sizeof size, "%zx\r\n", gz.size());
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
      "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n" +
      std::string(size) + gz + "\r\n0\r\n\r\n";
  TConversation web;
  web.Client = Ep("192.168.0.10", 51000);
  web.Server = Ep("192.168.0.1", 80);
  uint32_t c = 100, s = 9000;
  // SYN takes one sequence number, so the data after the handshake starts at c + 1 and s + 1. r
  // then acks the whole request.
  web.C(c, 0, kTcpSyn).S(s, c + 1, kTcpSyn | kTcpAck).C(c + 1, s + 1, kTcpAck, request);
  // The response arrives in two segments, the second one first.
  std::string first = response.substr(0, 40), second = response.substr(40);
  uint32_t r = c + 1 + uint32_t(request.size());
  // The tail goes out first, with sequence s + 1 + 40. The export must put it back after the head
  // for 1.server to equal response.
  web.S(s + 1 + uint32_t(first.size()), r, kTcpAck, second).S(s + 1, r, kTcpAck, first);
  TConversation mail;
  mail.Client = Ep("2001:db8::10", 40000);
  mail.Server = Ep("2001:db8::25", 25);
  // An IPv6 flow without a handshake, server first. The client's ack 12 is 1 plus the 11 bytes of
  // "220 ready\r\n". Added after the web frames, it is listed as flow 2, with ::10 port 40000 as
  // client.
  mail.S(1, 1, kTcpAck, "220 ready\r\n").C(1, 12, kTcpAck, "EHLO x\r\n");
  std::vector<std::vector<uint8_t>> frames = web.Frames;
  frames.insert(frames.end(), mail.Frames.begin(), mail.Frames.end());

  TTempDir dir;
  WritePcap(dir / "web.pcap", frames);
  int status = -1;
  std::string table =
      RunCommand(kCli.string() + " flows '" + (dir / "web.pcap").string() + "'", &status);
  EXPECT_EQ(status, 0);
  // The header line must match exactly; rows are checked only by their leading columns.
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "N  Client        Client host  Server        Server host  Client port  Server port  "
            "Session len");
  EXPECT_NE(
      table.find("\n1  192.168.0.10               192.168.0.1                51000        80"),
      std::string::npos)
      << table;
  EXPECT_NE(
      table.find("\n2  2001:db8::10               2001:db8::25               40000        25"),
      std::string::npos)
      << table;

  std::string json = RunCommand(kCli.string() + " flows --json '" + (dir / "web.pcap").string() +
                                    "' --export '" + (dir / "out").string() + "'",
                                &status);
  EXPECT_EQ(status, 0);
  // One JSON object per line. SessionLen adds both directions' payload bytes: 11 + 8 = 19 for the
  // mail flow.
  EXPECT_EQ(json,
            "{\"N\":1,\"Client\":\"192.168.0.10\",\"ClientHost\":\"\",\"Server\":\"192.168.0.1\","
            "\"ServerHost\":\"\",\"ClientPort\":51000,\"ServerPort\":80,\"SessionLen\":" +
                std::to_string(request.size() + response.size()) +
                "}\n{\"N\":2,\"Client\":\"2001:db8::10\",\"ClientHost\":\"\",\"Server\":\"2001:"
                "db8::25\",\"ServerHost\":\"\",\"ClientPort\":40000,\"ServerPort\":25,"
                "\"SessionLen\":19}\n");
  // Each direction is exported as N.client and N.server. The web page is also exported dechunked
  // and gunzipped as 1.http-1.html.
  EXPECT_EQ(ReadFile(dir / "out" / "1.client"), request);
  EXPECT_EQ(ReadFile(dir / "out" / "1.server"), response);
  EXPECT_EQ(ReadFile(dir / "out" / "1.http-1.html"), page);
  EXPECT_EQ(ReadFile(dir / "out" / "2.client"), "EHLO x\r\n");
  EXPECT_EQ(ReadFile(dir / "out" / "2.server"), "220 ready\r\n");

  // A missing capture exits 1, and no file argument exits 2.
  RunCommand(kCli.string() + " flows '" + (dir / "missing.pcap").string() + "' 2>&1", &status);
  EXPECT_EQ(status, 1);
  std::string usage = RunCommand(kCli.string() + " flows 2>&1", &status);
  EXPECT_EQ(status, 2);
}

// A symbolic link already at an export path makes the run exit 1 and leaves the link's target as
// it was.
TEST(CmdFlows, ExportFilesAreNeverWrittenThroughALink) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "tarnwick-cli is not built";
  TConversation talk;
  talk.Client = Ep("192.168.0.10", 51000);
  talk.Server = Ep("192.168.0.1", 25);
  talk.S(1, 1, kTcpAck, "220 ready\r\n").C(1, 12, kTcpAck, "EHLO x\r\n");
  TTempDir dir;
  WritePcap(dir / "talk.pcap", talk.Frames);
  const std::filesystem::path out = dir / "out";
  std::filesystem::create_directory(out);
  std::ofstream(dir / "victim") << "precious";
  std::filesystem::create_symlink(dir / "victim", out / "1.client");
  int status = -1;
  std::string errors = RunCommand(kCli.string() + " flows '" + (dir / "talk.pcap").string() +
                                      "' --export '" + out.string() + "' 2>&1 >/dev/null",
                                  &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors, "tarnwick-cli: Cannot create file \"" + (out / "1.client").string() +
                        "\": it is a symbolic link\n");
  EXPECT_EQ(ReadFile(dir / "victim"), "precious");
  // An export run again replaces its own earlier files.
  std::filesystem::remove(out / "1.client");
  // The second run overwrites the first one's files, so the directory ends with exactly the two
  // exports.
  for (int run = 0; run < 2; ++run) {
    RunCommand(kCli.string() + " flows '" + (dir / "talk.pcap").string() + "' --export '" +
                   out.string() + "'",
               &status);
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(ReadFile(out / "1.client"), "EHLO x\r\n");
  EXPECT_EQ(ReadFile(out / "1.server"), "220 ready\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out),
                          std::filesystem::directory_iterator()),
            2);
}

// Cutting into the last record makes libpcap report a truncated file. The run exits 1, yet the
// flow is listed and exported from the records before the cut, without the lost "250 hello".
TEST(CmdFlows, ACutShortTailListsAndExportsTheFlowsBeforeIt) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "tarnwick-cli is not built";
  TConversation talk;
  talk.Client = Ep("192.168.0.10", 51000);
  talk.Server = Ep("192.168.0.1", 25);
  talk.S(1, 1, kTcpAck, "220 ready\r\n").C(1, 12, kTcpAck, "EHLO x\r\n");
  talk.S(12, 9, kTcpAck, "250 hello\r\n");
  TTempDir dir;
  const std::filesystem::path file = dir / "cut.pcap";
  WritePcap(file, talk.Frames);
  // The last record keeps 10 of its bytes.
  std::filesystem::resize_file(file,
                               std::filesystem::file_size(file) - (talk.Frames.back().size() - 10));
  int status = -1;
  const std::string table =
      RunCommand(kCli.string() + " flows '" + file.string() + "' --export '" +
                     (dir / "out").string() + "' 2>'" + (dir / "errors").string() + "'",
                 &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(table.find("\n1  192.168.0.10               192.168.0.1               51000"),
            std::string::npos)
      << table;
  EXPECT_EQ(ReadFile(dir / "out" / "1.client"), "EHLO x\r\n");
  EXPECT_EQ(ReadFile(dir / "out" / "1.server"), "220 ready\r\n");
  // The libpcap text names the record's full captured length and the 10 bytes left of it.
  EXPECT_EQ(ReadFile(dir / "errors"), "tarnwick-cli: " + file.string() +
                                          ": Unable to load the file (truncated dump file; tried "
                                          "to read " +
                                          std::to_string(talk.Frames.back().size()) +
                                          " captured bytes, only got 10)\n");
}

}  // namespace
}  // namespace tw::test
