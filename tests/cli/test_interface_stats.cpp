// tarnwick-cli interfaces --stats on a veth pair of a namespace this test makes: the counters move
// by the frames sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <regex>

#include "tests/cli/cli_fixture.h"

namespace tw::test {
namespace {

// A namespace with the veth pair i19a <-> i19b, both up, IPv6 off so the links stay silent.
class TStatsNamespace {
 public:
  TStatsNamespace() : FName("tw-i19-stats-" + std::to_string(::getpid())) {
    int status = -1;
    FError = RunCommand("(set -e; ip netns add " + FName + "; ip netns exec " + FName +
                            " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 "
                            "net.ipv6.conf.default.disable_ipv6=1; ip -n " +
                            FName + " link add i19a type veth peer name i19b; ip -n " + FName +
                            " link set i19a up; ip -n " + FName + " link set i19b up) 2>&1",
                        &status);
    FReady = status == 0;
  }
  ~TStatsNamespace() { RunCommand("ip netns del " + FName + " 2>/dev/null"); }
  bool Ready() const { return FReady; }
  const std::string& Error() const { return FError; }
  const std::string& Name() const { return FName; }

  // Sends `count` broadcast frames out of `iface` from inside the namespace; true when all went.
  bool Send(const std::string& iface, int count) const {
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
      int ns = ::open(("/var/run/netns/" + FName).c_str(), O_RDONLY | O_CLOEXEC);
      if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) ::_exit(2);
      int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
      sockaddr_ll to{};
      to.sll_family = AF_PACKET;
      to.sll_ifindex = static_cast<int>(::if_nametoindex(iface.c_str()));
      to.sll_halen = ETH_ALEN;
      std::memset(to.sll_addr, 0xFF, ETH_ALEN);
      uint8_t frame[60] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0x19, 1, 0x88, 0xB5};
      for (int i = 0; i < count; ++i)
        if (fd < 0 || ::sendto(fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&to),
                               sizeof to) != static_cast<ssize_t>(sizeof frame))
          ::_exit(3);
      ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // The five counters of an interface as `--stats --json` gives them.
  std::map<std::string, uint64_t> Counters(const std::string& iface) const {
    int status = -1;
    std::string errors;
    // "ip netns exec" runs the command in the namespace with its own /sys.
    std::string out = RunCommand("ip netns exec " + FName + " " + TW_CLI_PATH +
                                     " interfaces --stats " + iface + " --json 2>&1",
                                 &status);
    EXPECT_EQ(status, 0) << out;
    std::map<std::string, uint64_t> counters;
    static const std::regex field("\"(\\w+)\":(\\d+)");
    for (std::sregex_iterator it(out.begin(), out.end(), field), end; it != end; ++it)
      counters[(*it)[1]] = std::stoull((*it)[2]);
    EXPECT_EQ(counters.size(), 5u) << out;
    return counters;
  }

 private:
  std::string FName;
  bool FReady = false;
  std::string FError;
};

TEST(InterfaceStats, CountersMoveByTheFramesSent) {
  if (::geteuid() != 0) GTEST_SKIP() << "live test skipped: it needs root to make a namespace";
  TStatsNamespace ns;
  ASSERT_TRUE(ns.Ready()) << ns.Error();
  auto a0 = ns.Counters("i19a"), b0 = ns.Counters("i19b");
  ASSERT_TRUE(ns.Send("i19a", 25));
  auto a1 = ns.Counters("i19a"), b1 = ns.Counters("i19b");
  EXPECT_EQ(a1["SentWithoutErrors"] - a0["SentWithoutErrors"], 25u);
  EXPECT_EQ(b1["RecvWithoutErrors"] - b0["RecvWithoutErrors"], 25u);
  EXPECT_EQ(a1["RecvWithoutErrors"], a0["RecvWithoutErrors"]);
  for (const char* unchanged : {"SentWithErrors", "RecvWithErrors", "DroppedFrames"})
    EXPECT_EQ(a1[unchanged], a0[unchanged]) << unchanged;

  // The text form: the window's five captions with their values.
  int status = -1;
  std::string text = RunCommand(
      "ip netns exec " + ns.Name() + " " + TW_CLI_PATH + " interfaces --stats i19b", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::regex_search(
      text, std::regex("^Sent With Errors +0\nSent Without Errors +\\d+\nRecv With Errors +0\n"
                       "Recv Without Errors +" +
                       std::to_string(b1["RecvWithoutErrors"]) + "\nDropped Frames +\\d+\n$")))
      << text;

  std::string errors;
  RunCli("interfaces --stats i19-none", &status, &errors);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors, "tarnwick-cli: No such interface: i19-none\n");
}

}  // namespace
}  // namespace tw::test
