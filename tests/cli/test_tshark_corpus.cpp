// tarnwick-cli against tshark over the shared corpus: the list's addresses, ports and TCP
// numbers for every frame the frame summary covers, and the checksum verdicts of the decode
// trees (IPv4 header, TCP, UDP, IGMP) against tshark's validation.
#include <gtest/gtest.h>

#include <map>

#include "tests/cli/cli_fixture.h"

using namespace tw;
using namespace tw::test;

namespace {

// The values of one line of `list --json` (string values only, as the list writes them).
std::map<std::string, std::string> ParseRow(const std::string& line) {
  std::map<std::string, std::string> row;
  size_t i = 0;
  auto readString = [&]() {
    std::string s;
    ++i;  // opening quote
    while (i < line.size() && line[i] != '"') {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      s += line[i++];
    }
    ++i;
    return s;
  };
  while (i < line.size()) {
    if (line[i] != '"') {
      ++i;
      continue;
    }
    std::string key = readString();
    while (i < line.size() && line[i] != '"') ++i;
    row[key] = readString();
  }
  return row;
}

const char* const kFields[] = {"frame.protocols",
                               "frame.len",
                               "frame.cap_len",
                               "ip.src",
                               "ip.dst",
                               "ip.hdr_len",
                               "ip.len",
                               "ip.cur_rt",
                               "ipv6.src",
                               "ipv6.dst",
                               "ipv6.nxt",
                               "tcp.srcport",
                               "tcp.dstport",
                               "udp.srcport",
                               "udp.dstport",
                               "tcp.seq_raw",
                               "tcp.ack_raw",
                               "ip.checksum.status",
                               "tcp.checksum.status",
                               "udp.checksum.status",
                               "igmp.checksum.status",
                               "_ws.malformed"};

std::vector<std::map<std::string, std::string>> Tshark(const std::string& file) {
  std::string command =
      "tshark -n -r '" + file +
      "' -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE "
      "-o ip.defragment:FALSE -o ipv6.defragment:FALSE -T fields -E occurrence=f "
      "-E separator=/t";
  for (const char* f : kFields) command += std::string(" -e ") + f;
  std::vector<std::map<std::string, std::string>> frames;
  for (const std::string& line : SplitLines(RunCommand(command + " 2>/dev/null"))) {
    std::vector<std::string> cells = SplitTabs(line);
    std::map<std::string, std::string> v;
    for (size_t k = 0; k < std::size(kFields) && k < cells.size(); ++k) v[kFields[k]] = cells[k];
    // tshark also counts records the program passes over (pcapng custom blocks, Network
    // Monitor event records, frames of links that cannot be shown as Ethernet).
    const std::string& protocols = v["frame.protocols"];
    const std::string link = protocols.substr(0, protocols.find(':'));
    if (link != "eth" && link != "sll" && link != "raw" && link != "null" && link != "ppp" &&
        link != "ip" && link != "ipv6" && protocols.rfind("netmon_header:eth", 0) != 0)
      continue;
    frames.push_back(v);
  }
  return frames;
}

// The checksum lines of the top-level IPv4, TCP, UDP and IGMP headers of each decode tree.
struct TVerdicts {
  std::string IP, TCP, UDP, IGMP;
};
std::vector<TVerdicts> DecodeVerdicts(const std::string& file) {
  std::vector<TVerdicts> frames;
  std::string top;
  for (const std::string& line : SplitLines(RunCli("decode '" + file + "'"))) {
    if (line.rfind("Frame ", 0) == 0) {
      frames.emplace_back();
      continue;
    }
    if (frames.empty() || line.empty()) continue;
    if (line[0] != '\t') {
      top = line;
      continue;
    }
    if (line.size() > 1 && line[1] == '\t') continue;
    TVerdicts& v = frames.back();
    if (top == "IPv4 header" && line.rfind("\tHeader checksum:", 0) == 0 && v.IP.empty())
      v.IP = line;
    if (top == "TCP header" && line.rfind("\tChecksum:", 0) == 0 && v.TCP.empty()) v.TCP = line;
    if (top == "UDP header" && line.rfind("\tChecksum:", 0) == 0 && v.UDP.empty()) v.UDP = line;
    if (top == "IGMP header" && line.rfind("\tChecksum:", 0) == 0 && v.IGMP.empty()) v.IGMP = line;
  }
  return frames;
}

// tshark's checksum status: 0 bad, 1 good, 2 unverified, 3 not present.
std::string Status(const std::string& verdictLine) {
  if (verdictLine.find("(Correct)") != std::string::npos) return "1";
  if (verdictLine.find("(Incorrect") != std::string::npos) return "0";
  if (verdictLine.find("(Unverified") != std::string::npos) return "2";
  if (verdictLine.find("(Not computed") != std::string::npos) return "3";
  return "";  // "Assumes to be correct": the rest of the datagram is in other fragments
}

long Number(const std::string& s) {
  return s.empty() ? 0 : std::stol(s);
}

}  // namespace

TEST(CliCorpus, AgreesWithTshark) {
  TW_SKIP_WITHOUT_CORPUS();
  if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
  size_t compared = 0, verdicts = 0;
  for (const auto& path : CorpusFiles()) {
    const std::string file = path.string();
    int status;
    std::vector<std::string> lines = SplitLines(RunCli("list --json '" + file + "'", &status));
    if (status != 0) continue;  // refused (another link type) or damaged
    std::vector<std::map<std::string, std::string>> theirs = Tshark(file);
    std::vector<TVerdicts> ours = DecodeVerdicts(file);
    if (theirs.size() != lines.size() || ours.size() != lines.size()) {
      ADD_FAILURE() << file << ": " << lines.size() << " rows, tshark " << theirs.size()
                    << " frames, " << ours.size() << " trees";
      continue;
    }
    for (size_t n = 0; n < lines.size(); ++n) {
      std::map<std::string, std::string> row = ParseRow(lines[n]);
      std::map<std::string, std::string>& t = theirs[n];
      const std::string where = path.filename().string() + " frame " + std::to_string(n);
      const long size = Number(row["Size"]);
      const std::string& path_ = row["Protocol"];
      auto address = [](const std::string& text, const char* empty) {
        return text == "---" ? std::string(empty) : text;
      };

      // Addresses: Ethernet II IPv4 (not behind a tag) and IPv6 with its fixed header.
      if (row["Frame"] == "IP" && !t["ip.src"].empty()) {
        ++compared;
        EXPECT_EQ(address(row["IPSource"], "0.0.0.0"), t["ip.src"]) << where;
        // With a source route tshark names the route's final destination.
        if (t["ip.cur_rt"].empty()) {
          EXPECT_EQ(address(row["IPDestination"], "0.0.0.0"), t["ip.dst"]) << where;
        }
      }
      if (row["Frame"] == "IPv6" && size >= 54 && !t["ipv6.src"].empty()) {
        ++compared;
        EXPECT_EQ(address(row["IPSource"], "::"), t["ipv6.src"]) << where;
        EXPECT_EQ(address(row["IPDestination"], "::"), t["ipv6.dst"]) << where;
      }

      // Ports and TCP numbers where the summary reads them: the transport header right after
      // the IP header (IPv6 without extension headers), not a later fragment, wholly captured.
      const bool tcp = path_.rfind("TCP", 0) == 0, udp = path_.rfind("UDP", 0) == 0;
      if ((tcp || udp) && path_.find("Fragment") == std::string::npos) {
        long need = row["Frame"] == "IP" ? 14 + Number(t["ip.hdr_len"]) : 54;
        need += tcp ? 20 : 8;
        const std::string sport = t[tcp ? "tcp.srcport" : "udp.srcport"];
        if (size >= need && !sport.empty() &&
            (row["Frame"] == "IP" || t["ipv6.nxt"] == (tcp ? "6" : "17"))) {
          ++compared;
          auto number = [](const std::string& text) { return text == "---" ? "0" : text; };
          EXPECT_EQ(number(row["PortSource"]), sport) << where;
          EXPECT_EQ(number(row["PortDestination"]), t[tcp ? "tcp.dstport" : "udp.dstport"])
              << where;
          if (tcp) {
            EXPECT_EQ(number(row["SEQ"]), t["tcp.seq_raw"]) << where;
            EXPECT_EQ(number(row["ACK"]), t["tcp.ack_raw"]) << where;
          }
        }
      }

      // Checksum verdicts, where both decoded the header. tshark leaves frames it finds
      // malformed unverified; an IP total length past the end of a wholly captured frame is a
      // bogus length, which tshark sums anyway and we leave unverified.
      if (!t["_ws.malformed"].empty()) continue;
      const bool bogusLength =
          t["frame.len"] == t["frame.cap_len"] && Number(t["ip.len"]) + 14 > size;
      const std::pair<const std::string*, const char*> sums[] = {
          {&ours[n].IP, "ip.checksum.status"},
          {&ours[n].TCP, "tcp.checksum.status"},
          {&ours[n].UDP, "udp.checksum.status"},
          {&ours[n].IGMP, "igmp.checksum.status"}};
      for (const auto& [line, field] : sums) {
        std::string mine = Status(*line), other = t[field];
        if (line->empty() || other.empty() || mine.empty()) continue;
        if (mine == "2" && other == "0" && bogusLength) continue;
        ++verdicts;
        EXPECT_EQ(mine, other) << where << ": " << *line << " / tshark " << field << " " << other;
      }
    }
  }
  std::printf("compared %zu frames' addresses and ports, %zu checksum verdicts\n", compared,
              verdicts);
  EXPECT_GT(compared, 2000u);
  EXPECT_GT(verdicts, 2000u);
}
