// tarnwick-cli interfaces and capture, run as a user runs them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/files/session_file.h"
#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "tests/capture/live_support.h"
#include "tests/common/test_support.h"

using namespace tw::test;

namespace {

// Builds the program's path under TW_BINARY_DIR and returns an empty string when no file exists
// there; TW_NEED_CLI uses that empty result to skip a test.
std::string Cli() {
  std::string path = std::string(TW_BINARY_DIR) + "/cli/tarnwick-cli";
  return std::filesystem::exists(path) ? path : std::string();
}

// Skips the current test when the program has not been built. The do/while wrapper lets the macro
// act as a single statement, even after an unbraced if.
#define TW_NEED_CLI()                                               \
  do {                                                              \
    if (Cli().empty()) GTEST_SKIP() << "tarnwick-cli is not built"; \
  } while (0)

// Sends a datagram to the port every 10 ms until stopped.
class TTraffic {
 public:
  // The sending thread starts in the member initializer, so traffic flows as soon as the object
  // exists. FStop is declared before FThread, so it is initialized before the thread can first
  // read it.
  explicit TTraffic(uint16_t port)
      : FThread([this, port] {
          TUdpSender sender;
          while (!FStop) {
            sender.Send(port, "traffic");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  // Setting FStop ends the loop within about one 10 ms sleep, and join blocks until it does. Each
  // test declares its TTraffic after its receiver, so the sends stop before the receiver is
  // destroyed.
  ~TTraffic() {
    FStop = true;
    FThread.join();
  }

 private:
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

}  // namespace

// Checks the plain and --json listings: loopback appears with its address, and the "any" entry
// appears only when --wan is added.
TEST(CliInterfaces, ListsLoopbackWithItsAddress) {
  TW_NEED_CLI();
  int status = -1;
  std::string text = RunCommand(Cli() + " interfaces", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(text.find("lo [127.0.0.1]"), std::string::npos) << text;
  std::string json = RunCommand(Cli() + " interfaces --json", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(json.find("\"text\":\"lo [127.0.0.1]\",\"name\":\"lo\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"name\":\"any\""), std::string::npos) << "any only with --wan";
  json = RunCommand(Cli() + " interfaces --json --wan", &status);
  EXPECT_NE(json.find("\"name\":\"any\""), std::string::npos) << json;
}

// TTraffic keeps frames arriving, so -c 3 ends the run after three frames pass the filter. With
// stderr merged into the output, the text must begin with "Captured: ", contain "Filtered: 3" on
// its own line, and report no drops.
TEST(CliCapture, StopsAfterCountAndPrintsTheCounts) {
  TW_SKIP_WITHOUT_ROOT();
  TW_NEED_CLI();
  TUdpReceiver receiver;
  TTraffic traffic(receiver.Port());
  int status = -1;
  std::string out = RunCommand(Cli() + " capture -i lo -c 3 -q 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\nFiltered: 3\n"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("Captured: ", 0), 0u) << out;
  EXPECT_NE(out.find("Dropped: 0"), std::string::npos) << out;
}

// The command is forked and exec'd directly, not run through RunCommand, so the test holds its pid
// and can send SIGINT. Both output streams share one pipe.
TEST(CliCapture, CtrlCStopsCleanlyAndStillPrintsTheCounts) {
  TW_SKIP_WITHOUT_ROOT();
  TW_NEED_CLI();
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const std::string cli = Cli();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    execl(cli.c_str(), cli.c_str(), "capture", "-i", "lo", "-a", "30", nullptr);
    // This line is reached only when execl fails. _exit leaves the child without running exit
    // handlers inherited from the test process.
    _exit(127);
  }
  // The parent closes its copy of the write end; otherwise the reads below would never see
  // end-of-file after the child exits.
  close(pipeFds[1]);
  // Interrupt only once the command says it is capturing: its handler is in place by then, however
  // slowly a loaded machine (or a sanitizer build) brings it up.
  std::string out;
  char buffer[4096];
  ssize_t n;
  // The loop stops at the marker or when read returns 0 or an error, so a child that dies early
  // still lets the test go on to kill and wait.
  while (out.find("Capturing on ") == std::string::npos &&
         (n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    out.append(buffer, n);
  }
  kill(pid, SIGINT);
  int status = 0;
  // Reaping first means the drain below ends at end-of-file, once every writer is gone, and it
  // collects the counts printed on shutdown.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  close(pipeFds[0]);
  // WIFEXITED is false when SIGINT terminated the process instead of being handled, so the test
  // stops here rather than reading an exit code.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal instead of stopping: " << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("Captured: "), std::string::npos) << out;
  EXPECT_NE(out.find("Filtered: "), std::string::npos) << out;
}

// Each case runs the program under setpriv with the listed capabilities removed from both the
// inheritable and the bounding sets. Every run must exit with 1 and report the adapter-open error,
// plus the case's own text.
TEST(CliCapture, WithoutTheRightsItSaysWhatTheHelperLacks) {
  TW_SKIP_WITHOUT_ROOT();
  TW_NEED_CLI();
  if (!HaveProgram("setpriv")) GTEST_SKIP() << "setpriv (util-linux) is not installed";
  const std::string helper = std::string(TW_BINARY_DIR) + "/libexec/tarnwick/tarnwick-capture";
  // Lacking one right or both, the program captures through the helper, which here holds none:
  // the message names the helper and how to grant them. Without a helper it names what the
  // program lacks.
  struct {
    const char* Drop;
    const char* Environment;
    std::string Named;
  } cases[] = {
      {"-net_raw", "", "The capture helper " + helper + " has not been granted the capture rights"},
      {"-net_raw,-net_admin", "",
       "sudo setcap cap_net_raw,cap_net_admin,cap_bpf,cap_perfmon=ep " + helper},
      {"-net_raw,-net_admin", "TARNWICK_CAPTURE_HELPER=/nonexistent/tarnwick-capture",
       "needs the CAP_NET_RAW and CAP_NET_ADMIN rights, which this process lacks, and the capture "
       "helper that holds them (tarnwick-capture) was not found"},
  };
  // In the first two cases Environment is empty, so "env " simply runs setpriv. The third points
  // the helper variable at a path where no helper exists.
  for (const auto& c : cases) {
    int status = -1;
    std::string out =
        RunCommand(std::string("env ") + c.Environment + " setpriv --inh-caps=" + c.Drop +
                       " --bounding-set=" + c.Drop + " " + Cli() + " capture -i lo -c 1 2>&1",
                   &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("Internal error: Cannot open the adapter (lo: "), std::string::npos) << out;
    EXPECT_NE(out.find(c.Named), std::string::npos) << out;
  }
}

// Each request here is refused with status 2 before capture starts, so the test needs no root: an
// unknown adapter, "any" without --wan, and an output extension that names no format.
TEST(CliCapture, UnknownOrUnofferedInterfaces) {
  TW_NEED_CLI();
  int status = -1;
  std::string out = RunCommand(Cli() + " capture -i no-such-if0 -c 1 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("No adapter no-such-if0"), std::string::npos) << out;
  out = RunCommand(Cli() + " capture -i any -c 1 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("add --wan"), std::string::npos) << out;
  // An output whose extension names no format is refused before anything is captured.
  out = RunCommand(Cli() + " capture -i lo -c 1 -w /nonexistent/out.txt 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find(".pcap (libpcap) or .pcapng"), std::string::npos) << out;
}

TEST(CliCapture, FilterFileDecidesAndBufferIsWritten) {
  TW_SKIP_WITHOUT_ROOT();
  TW_NEED_CLI();
  TTempDir dir;
  TUdpReceiver wanted;
  TUdpReceiver other;
  {
    // The block limits the filter's lifetime to writing port.xml. The lock covers only the port
    // change and is released before SaveToFile.
    tw::TFilter filter;  // keeps frames of the wanted port only
    {
      tw::TFilterLock lock(filter);
      filter.Ports().Add(wanted.Port());
    }
    filter.SaveToFile((dir / "port.xml").string());
  }
  // Both destinations receive traffic, so "Filtered: 4" and the read-back port check show that the
  // filter file dropped the other port's frames.
  TTraffic toOther(other.Port());
  TTraffic toWanted(wanted.Port());
  // The output's extension chooses the format; pcapng files start with a section header block.
  for (const char* name : {"kept.pcap", "kept.pcapng"}) {
    SCOPED_TRACE(name);
    int status = -1;
    const std::string out =
        RunCommand(Cli() + " capture -i lo -c 4 -q --filter " + (dir / "port.xml").string() +
                       " -w " + (dir / name).string() + " 2>&1",
                   &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\nFiltered: 4\n"), std::string::npos) << out;
    // If the file is shorter than four bytes, head stays zero-filled and the comparison fails for
    // both names.
    std::string head(4, '\0');
    std::ifstream((dir / name).string(), std::ios::binary).read(head.data(), 4);
    EXPECT_EQ(head == std::string("\x0A\x0D\x0D\x0A", 4), std::string(name).ends_with("ng"));

    // The buffer is cleared before each load so that the count of 4 refers to this file alone, not
    // to both formats together.
    tw::ClearCaptureBuffer();
    tw::TLoadResult loaded = tw::SessionLoad((dir / name).string(), tw::stMainSession);
    ASSERT_TRUE(loaded.Ok) << loaded.Error;
    // The list lock is held across both the count and the iteration.
    tw::TListLock<tw::TCaptureList> lock(tw::CaptureList());
    ASSERT_EQ(tw::CaptureList().Count(), 4u);
    for (const auto& item : tw::CaptureList())
      EXPECT_EQ(UdpDestinationPort(item.BytesPointer(), item.BytesLength()), wanted.Port());
  }
}

// Starts `command` through the shell (which execs it, so the process keeps the identifier).
static pid_t SpawnShell(const std::string& command) {
  // The shell receives the whole command line. The child calls _exit(127) only if /bin/sh cannot
  // be exec'd.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

TEST(CliCapture, ProcessOfEachFrameAsThePacketComment) {
  TW_SKIP_WITHOUT_ROOT();
  TW_NEED_CLI();
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  TTempDir dir;
  TUdpReceiver wanted;
  {
    tw::TFilter filter;
    {
      tw::TFilterLock lock(filter);
      filter.Ports().Add(wanted.Port());
    }
    filter.SaveToFile((dir / "port.xml").string());
  }
  // Short-lived clients, each sending its own identifier once and exiting, until the capture
  // has its frames.
  const std::string file = (dir / "p.pcapng").string();
  std::atomic<bool> done{false};
  std::string out;
  int status = -1;
  // RunCommand blocks until the capture ends, so it runs on its own thread. The main thread keeps
  // spawning clients until done is set.
  std::thread capture([&] {
    out = RunCommand(Cli() + " capture -i lo --process -c 5 -a 60 --filter " +
                         (dir / "port.xml").string() + " -w " + file + " 2>&1",
                     &status);
    done = true;
  });
  // The absolute path is preferred when it is executable. Either way the process name is expected
  // to begin with "python3".
  const std::string python =
      ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  while (!done) {
    // The leading "exec" makes the shell replace itself with python. The pid that python writes as
    // 'pid=%d' is therefore the pid that capture attributes the frame to.
    const pid_t pid = SpawnShell(
        "exec " + python +
        " -c \"import os, socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto("
        "b'pid=%d' % os.getpid(), ('127.0.0.1', " +
        std::to_string(wanted.Port()) + "))\"");
    ::waitpid(pid, nullptr, 0);
    // Each client is reaped before the next starts, with a 20 ms pause between them.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  capture.join();
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Process attribution: "), std::string::npos) << out;

  // Read back: each frame's process is the client named in its payload.
  tw::ClearCaptureBuffer();
  ASSERT_TRUE(tw::SessionLoad(file, tw::stMainSession).Ok);
  {
    tw::TListLock<tw::TCaptureList> lock(tw::CaptureList());
    ASSERT_EQ(tw::CaptureList().Count(), 5u);
    for (const auto& item : tw::CaptureList()) {
      const std::string bytes(reinterpret_cast<const char*>(item.BytesPointer()),
                              item.BytesLength());
      // The tag is everything after "pid=". A payload "pid=4242" gives "4242", which must equal
      // the attributed Pid.
      const std::string tag = bytes.substr(bytes.find("pid=") + 4);
      const tw::TFrameProcess* process = tw::CaptureList().ProcessOf(item);
      ASSERT_NE(process, nullptr) << tag;
      EXPECT_EQ(std::to_string(process->Pid), tag);
      EXPECT_TRUE(process->Name.starts_with("python3")) << process->Name;
    }
  }
  // tshark shows the same as each packet's comment.
  if (!HaveProgram("tshark")) GTEST_SKIP() << "no tshark";
  // Each output line holds the packet comment, a tab, and the payload as hex digits.
  const std::string fields = RunCommand(
      "tshark -r " + file + " -T fields -e frame.comment -e data.data 2>/dev/null", &status);
  ASSERT_EQ(status, 0) << fields;
  size_t lines = 0;
  std::istringstream in(fields);
  for (std::string line; std::getline(in, line); ++lines) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string payload;
    // Each pair of hex digits becomes one byte; i + 1 < size skips a trailing odd digit. The
    // digits "41" become the character "A".
    for (size_t i = tab + 1; i + 1 < line.size(); i += 2)
      payload += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    // substr(4) drops "pid=". The comment must begin with "PID ", that number, and " python3".
    EXPECT_EQ(line.substr(0, tab).rfind("PID " + payload.substr(4) + " python3", 0), 0u) << line;
  }
  // The line count is incremented in the loop header, so it counts every line tshark printed; five
  // frames give five lines.
  EXPECT_EQ(lines, 5u);
}
