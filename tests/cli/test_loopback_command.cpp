// tarnwick-cli lcap and loopback: the lines and JSON keys of a saved capture, a damaged file, and
// (as root) a live capture of this test's own datagrams saved to a file that lcap lists again.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/shared/date_time.h"
#include "core/tools/lcap_file.h"
#include "tests/cli/cli_fixture.h"
#include "tests/common/test_support.h"

namespace tw::test {
namespace {

// WriteTwo fills a session list with two records and saves it with WriteLcapFile under the temp
// directory, returning the path. The first record is a TCP client-to-server text payload; the
// second is a UDP server-to-client two-byte payload. The expected lines in
// LinesAndJsonOfASavedCapture are built from exactly these values.
std::string WriteTwo(const TTempDir& dir) {
  TLBSessionList list;
  {
    // The list is filled while its lock is held, and the inner block releases the lock before
    // WriteLcapFile reads the list.
    TListLock<TLBSessionList> lock(list);
    for (int i = 0; i < 2; ++i) {
      // The two-argument std::string constructor is needed for the second payload because it
      // starts with a zero byte. The plain C-string constructor would stop at that byte and give
      // an empty payload, not the two bytes that lcap lists as 00ff with length 2.
      const std::string payload = i == 0 ? "GET / \"x\"\r\n" : std::string("\0\xff", 2);
      TLBSessionItem item = TLBSessionItem::CreateFromBuffer(
          reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
      // The last argument, 1 + i, is the milliseconds, listed as 10:00:00.001 and 10:00:00.002.
      item.FTimeStamp = EncodeDateTime(2026, 12, 13, 10, 0, 0, 1 + i);
      item.FProcessID = i == 0 ? 4242 : 0;
      item.FProcessName = i == 0 ? "/usr/bin/python3.11" : "System";
      // Protocol numbers 6 and 17 are listed as TCP and UDP.
      item.FProtocol = i == 0 ? 6 : 17;
      TIPAddr::Parse("127.0.0.1", item.FLocalAddr);
      item.FLocalPort = 8080;
      TIPAddr::Parse("127.0.0.1", item.FRemoteAddr);
      item.FRemotePort = 51234;
      // fdCTOS is listed as "=>" and fdSTOC as "<=".
      item.FDirection = i == 0 ? fdCTOS : fdSTOC;
      list.Items().push_back(item);
    }
  }
  const std::string file = (dir.Path() / "two.lcap").string();
  WriteLcapFile(file, list);
  return file;
}

TEST(LcapCommand, LinesAndJsonOfASavedCapture) {
  TTempDir dir;
  const std::string file = WriteTwo(dir);
  int status = -1;
  std::string out = RunCli("lcap " + file + " --json", &status);
  EXPECT_EQ(status, 0);
  // The first payload "GET / \"x\"\r\n" is 11 bytes, so Length is 11 and Payload is their hex, two
  // digits per byte.
  EXPECT_EQ(
      out,
      "{\"N\": 1, \"PID\": 4242, \"Process\": \"/usr/bin/python3.11\", \"Time\": "
      "\"10:00:00.001\", \"Protocol\": \"TCP\", \"Local\": \"127.0.0.1:8080\", \"Remote\": "
      "\"127.0.0.1:51234\", \"Direction\": \"=>\", \"Length\": 11, \"Payload\": "
      "\"474554202f202278220d0a\"}\n"
      "{\"N\": 2, \"PID\": 0, \"Process\": \"System\", \"Time\": \"10:00:00.002\", "
      "\"Protocol\": \"UDP\", \"Local\": \"127.0.0.1:8080\", \"Remote\": \"127.0.0.1:51234\", "
      "\"Direction\": \"<=\", \"Length\": 2, \"Payload\": \"00ff\"}\n");
  // Without --json the fields are separated by spaces, the direction stands between the two
  // endpoints, and no payload is printed.
  out = RunCli("lcap " + file, &status);
  EXPECT_EQ(SplitLines(out).at(1),
            "2 0 System 10:00:00.002 UDP 127.0.0.1:8080 <= 127.0.0.1:51234 2");

  // The second record cut short: the first is listed, then the error.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 1);
  std::string errors;
  out = RunCli("lcap " + file, &status, &errors);
  // Removing the file's last byte damages only record 2, so record 1 is still listed before the
  // load fails with exit status 1.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(SplitLines(out).size(), 1u);
  EXPECT_NE(errors.find("Unable to load: Record 2"), std::string::npos) << errors;
}

// The command runs in the background with its standard error discarded. Only JSON lines about this
// process reach the pipe, while this test keeps sending datagrams to itself on lo.
TEST(LoopbackCommand, CapturesThisProcessesDatagramsToAFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "capturing on lo needs root";
  TTempDir dir;
  const std::string file = (dir.Path() / "live.lcap").string();
  const std::string command = std::string(TW_CLI_PATH) + " loopback -a 20 -c 2 --json --pid " +
                              std::to_string(::getpid()) + " -w " + file + " 2>/dev/null";
  FILE* cli = ::popen(command.c_str(), "r");
  ASSERT_NE(cli, nullptr);
  // Datagrams every 20 ms until the command has taken two of them (it starts capturing at some
  // point in between).
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(9);  // discard: nobody listens, the datagram is on lo all the same
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  std::string out;
  char line[4096];
  const int cliFd = ::fileno(cli);
  ::fcntl(cliFd, F_SETFL, O_NONBLOCK);
  // The loop runs at most 500 rounds of 20 ms, about 10 seconds, and stops once two lines have
  // arrived.
  for (int i = 0; i < 500 && SplitLines(out).size() < 2; ++i) {
    (void)!::send(fd, "probe", 5, 0);
    ::usleep(20000);
    ssize_t n;
    while ((n = ::read(cliFd, line, sizeof line)) > 0) out.append(line, static_cast<size_t>(n));
  }
  ::fcntl(cliFd, F_SETFL, 0);
  while (::fgets(line, sizeof line, cli)) out += line;
  // pclose returns the command's exit status; 0 means it stopped by itself after taking the two
  // packets asked for by -c 2.
  EXPECT_EQ(::pclose(cli), 0);
  ::close(fd);
  const std::vector<std::string> lines = SplitLines(out);
  ASSERT_EQ(lines.size(), 2u) << out;
  // The expected process name is this test binary's own path, read from /proc/self/exe.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const std::string& l : lines) {
    EXPECT_NE(l.find("\"PID\": " + std::to_string(::getpid())), std::string::npos) << l;
    EXPECT_NE(l.find("\"Process\": \"" + self + "\""), std::string::npos) << l;
    // Each line must be an outgoing datagram to port 9, with length 5 and the hex of "probe".
    EXPECT_NE(l.find("\"Remote\": \"127.0.0.1:9\", \"Direction\": \"=>\", \"Length\": 5, "
                     "\"Payload\": \"70726f6265\""),
              std::string::npos)
        << l;
  }
  // The file lists the same packets under the same numbers; the live lines name the method.
  const std::vector<std::string> listed = SplitLines(RunCli("lcap " + file + " --json"));
  ASSERT_EQ(listed.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    std::string live = lines[i];
    // Live lines carry a Method field that lines listed from the file do not have. Removing it
    // must change the line, which is checked next, and leave it equal to the listed one.
    for (const char* method : {", \"Method\": \"kernel\"", ", \"Method\": \"socket table\""})
      if (const size_t at = live.find(method); at != std::string::npos)
        live.erase(at, std::strlen(method));
    EXPECT_NE(live, lines[i]) << "no method named";
    EXPECT_EQ(live, listed[i]);
    // For a single-digit N the first eight characters are {"N": followed by a space, the number
    // and a comma.
    EXPECT_EQ(live.substr(0, 8), "{\"N\": " + std::to_string(i + 1) + ",");
  }
}

TEST(LoopbackCommand, NamesTheMethodAndFallsBackWithoutTheRightsForEbpf) {
  if (::geteuid() != 0) GTEST_SKIP() << "capturing on lo needs root";
  int status = -1;
  std::string errors;
  // The attribution line goes to standard error, so only errors is searched.
  RunCli("loopback -a 0.2", &status, &errors);
  EXPECT_EQ(status, 0);
  const bool kernel = errors.find("Process attribution: kernel\n") != std::string::npos;
  EXPECT_TRUE(kernel || errors.find("Process attribution: socket table (kernel method "
                                    "unavailable: ") != std::string::npos)
      << errors;
  // std::system returns non-zero when command -v finds no capsh, and then the second half is
  // skipped.
  if (std::system("command -v capsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "no capsh";
  // The capture rights without those for eBPF: the socket table, and why.
  const std::string out = RunCommand("capsh --drop=cap_bpf,cap_perfmon,cap_sys_admin -- -c '" +
                                         std::string(TW_CLI_PATH) + " loopback -a 0.2 2>&1'",
                                     &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Process attribution: socket table (kernel method unavailable: "),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace tw::test
