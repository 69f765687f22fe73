// tarnwick-cli netstat against this test's own sockets and against `ss` at the same moment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/cli/cli_fixture.h"
#include "tests/tools/own_sockets.h"

namespace tw::test {
namespace {

// One row of `netstat --json`, its values as texts.
using TJsonRow = std::map<std::string, std::string>;

std::vector<TJsonRow> NetstatJson(const std::string& options = "") {
  int status = -1;
  std::string errors;
  std::string out = RunCli("netstat --json " + options, &status, &errors);
  EXPECT_EQ(status, 0) << errors;
  EXPECT_EQ(errors, "");
  static const std::regex field("\"(\\w+)\":(\"([^\"]*)\"|(\\d+))");
  std::vector<TJsonRow> rows;
  for (const std::string& line : SplitLines(out)) {
    TJsonRow row;
    for (std::sregex_iterator it(line.begin(), line.end(), field), end; it != end; ++it)
      row[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[4].str();
    EXPECT_EQ(row.size(), 9u) << line;
    rows.push_back(row);
  }
  return rows;
}

const TJsonRow* FindRow(const std::vector<TJsonRow>& rows, const std::string& protocol,
                        const std::string& local, uint16_t localPort, uint16_t remotePort) {
  for (const TJsonRow& r : rows)
    if (r.at("Protocol") == protocol && r.at("LocalAddress") == local &&
        r.at("LocalPort") == std::to_string(localPort) &&
        r.at("RemotePort") == std::to_string(remotePort))
      return &r;
  return nullptr;
}

TEST(NetstatCommand, ListsOwnSocketsWithStateAndProcess) {
  const std::string self = std::to_string(::getpid());
  TOwnSockets v4(4), v6(6);
  ASSERT_TRUE(v4.Ok());
  std::vector<TJsonRow> rows = NetstatJson();
  for (TOwnSockets* own : {&v4, &v6}) {
    if (!own->Ok()) continue;  // no IPv6 loopback
    const std::string lo = own->Loopback();
    const std::string family = lo == "::1" ? "6" : "4";
    SCOPED_TRACE(lo);
    struct TExpect {
      const char* Protocol;
      uint16_t Local, Remote;
      const char* State;
    };
    const TExpect expected[] = {
        {"TCP", own->ListenPort, 0, "LISTENING"},
        {"TCP", own->ClientPort, own->ListenPort, "ESTABLISHED"},
        {"TCP", own->ListenPort, own->ClientPort, "ESTABLISHED"},
        {"UDP", own->UdpPort, 0, ""},
    };
    for (const TExpect& x : expected) {
      const TJsonRow* row = FindRow(rows, x.Protocol, lo, x.Local, x.Remote);
      ASSERT_TRUE(row) << x.Protocol << " " << x.Local;
      EXPECT_EQ(row->at("State"), x.State);
      EXPECT_EQ(row->at("PID"), self);
      EXPECT_EQ(row->at("Family"), family);
      EXPECT_EQ(row->at("Application"), "test_cli");
      EXPECT_EQ(row->at("RemoteAddress"), x.Remote ? lo : (family == "4" ? "0.0.0.0" : "::"));
    }
  }

  // Only established connections: no UDP and no listener, but our connection.
  std::vector<TJsonRow> established = NetstatJson("--established");
  for (const TJsonRow& r : established) {
    EXPECT_EQ(r.at("Protocol"), "TCP");
    EXPECT_EQ(r.at("State"), "ESTABLISHED");
  }
  EXPECT_TRUE(FindRow(established, "TCP", "127.0.0.1", v4.ClientPort, v4.ListenPort));

  // The text form: a header and the window's columns plus the process identifier.
  int status = -1;
  std::vector<std::string> lines = SplitLines(RunCli("netstat", &status));
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("Application +PID +Protocol +Local Address +Remote Address +State")));
  const std::string listener = "127.0.0.1: " + std::to_string(v4.ListenPort);
  bool found = false;
  for (const std::string& line : lines)
    found =
        found || std::regex_search(line, std::regex("^test_cli +" + self + " +TCP +" + listener +
                                                    " +0\\.0\\.0\\.0: 0 +LISTENING$"));
  EXPECT_TRUE(found);
}

// A socket as both programs can say it: protocol, endpoints (any unspecified address is "*"),
// state in our words, and the owning processes.
struct TSocketKey {
  std::string Text;
  std::set<std::string> Pids;
  bool operator<(const TSocketKey& o) const { return Text < o.Text; }
};

std::string Unspecified(const std::string& address) {
  return address == "0.0.0.0" || address == "::" || address == "*" ? "*" : address;
}

std::set<TSocketKey> FromNetstat(const std::vector<TJsonRow>& rows) {
  std::set<TSocketKey> keys;
  for (const TJsonRow& r : rows) {
    TSocketKey k;
    k.Text = r.at("Protocol") + " " + Unspecified(r.at("LocalAddress")) + " " + r.at("LocalPort") +
             " " + Unspecified(r.at("RemoteAddress")) + " " + r.at("RemotePort") + " " +
             r.at("State");
    if (r.at("PID") != "0") k.Pids.insert(r.at("PID"));
    keys.insert(k);
  }
  return keys;
}

// "[::ffff:1.2.3.4]:80", "127.0.0.53%lo:53", "*:*", "0.0.0.0:*".
void SplitEndpoint(std::string text, std::string& address, std::string& port) {
  size_t colon = text.rfind(':');
  port = text.substr(colon + 1);
  address = text.substr(0, colon);
  if (port == "*") port = "0";
  if (size_t scope = address.find('%'); scope != std::string::npos) address.resize(scope);
  if (address.size() > 1 && address.front() == '[') address = address.substr(1, address.size() - 2);
  address = Unspecified(address);
}

std::set<TSocketKey> FromSs() {
  static const std::map<std::string, std::string> kStates = {
      {"ESTAB", "ESTABLISHED"},     {"LISTEN", "LISTENING"},      {"SYN-SENT", "SYN_SENT"},
      {"SYN-RECV", "SYN_RECEIVED"}, {"FIN-WAIT-1", "FIN_WAIT"},   {"FIN-WAIT-2", "FIN_WAIT2"},
      {"TIME-WAIT", "TIME_WAIT"},   {"CLOSE-WAIT", "CLOSE_WAIT"}, {"LAST-ACK", "LAST_ACK"},
      {"CLOSING", "CLOSING"},       {"UNCONN", "CLOSED"}};
  std::set<TSocketKey> keys;
  std::istringstream in(RunCommand("ss -tuanpH"));
  static const std::regex pid("pid=(\\d+)");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string netid, state, rq, sq, local, peer, la, lp, ra, rp;
    fields >> netid >> state >> rq >> sq >> local >> peer;
    SplitEndpoint(local, la, lp);
    SplitEndpoint(peer, ra, rp);
    const bool udp = netid == "udp";
    std::string ours = udp ? "" : kStates.count(state) ? kStates.at(state) : state;
    TSocketKey k;
    k.Text =
        std::string(udp ? "UDP" : "TCP") + " " + la + " " + lp + " " + ra + " " + rp + " " + ours;
    for (std::sregex_iterator it(line.begin(), line.end(), pid), end; it != end; ++it)
      k.Pids.insert((*it)[1]);
    keys.insert(k);
  }
  return keys;
}

TEST(NetstatCommand, WholeTableAgreesWithSs) {
  if (!HaveProgram("ss")) GTEST_SKIP() << "ss (iproute2) is not installed";
  TOwnSockets own(4);
  ASSERT_TRUE(own.Ok());
  // Sockets of other programs may open and close between the reads: what ours lists must be in
  // one of the two ss listings around it, and what both list must be in ours. On a busy machine
  // a few tries may be needed to find a quiet moment.
  std::string report;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::set<TSocketKey> before = FromSs();
    std::set<TSocketKey> ours = FromNetstat(NetstatJson());
    std::set<TSocketKey> after = FromSs();
    report.clear();
    for (const TSocketKey& k : ours) {
      auto b = before.find(k), a = after.find(k);
      if (b == before.end() && a == after.end()) {
        report += "only ours: " + k.Text + "\n";
        continue;
      }
      // Our one owner is among the processes ss names; none when ss names none, but for a
      // connection in the listener's queue, which we give to the listener's process.
      const std::set<std::string>& theirs = b != before.end() ? b->Pids : a->Pids;
      const bool queued = k.Text.ends_with(" SYN_RECEIVED") && theirs.empty();
      if (k.Pids.empty() ? !theirs.empty() : !theirs.count(*k.Pids.begin()) && !queued)
        report += "other owner: " + k.Text + "\n";
    }
    for (const TSocketKey& k : before)
      if (after.count(k) && !ours.count(k)) report += "only ss: " + k.Text + "\n";
    if (report.empty()) {
      EXPECT_GE(ours.size(), 4u);
      return;
    }
  }
  ADD_FAILURE() << report;
}

}  // namespace
}  // namespace tw::test
