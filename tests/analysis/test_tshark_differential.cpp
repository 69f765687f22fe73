// The statistics engines against tshark over corpus captures: frame types against eth.type,
// IPv4 protocols against ip.proto, ports against tcp/udp ports of first fragments (tshark's
// reassembly off), IPv4 hosts against ip.src/ip.dst, sizes against frame.cap_len. Only the IPv4
// header right after the Ethernet header and its VLAN tags counts, as in the windows; tshark's
// endpoint table (-z endpoints,ip) also counts the headers inside tunnels, ICMP errors and
// LLC/SNAP frames, so the hosts are compared per frame instead.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/analysis/analysis_batch.h"
#include "core/analysis/host_activity.h"
#include "core/analysis/protocol_distribution.h"
#include "core/analysis/size_distribution.h"
#include "core/files/session_file.h"
#include "tests/common/test_support.h"

namespace tw {
namespace {

const char* const kFiles[] = {
    "link/pcapplusplus__VlanPackets.pcap",
    "link/tcpdump__802.1ad_QinQ.pcap",
    "link/zeek__snap-tcp.pcap",
    "ipv4/pcapplusplus__IPv4Frag.pcap",
    "ipv4/pcapplusplus__ipv4-options.pcap",
    "transport/tcpreplay__test.pcap",
    "formats/netmon/ms-prot-od-netcaps__MS-CCROD_Example1.cap",
};

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, separator)) fields.push_back(field);
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

// Whether tshark saw the IPv4 header right after the Ethernet header and its VLAN tags, where the
// engines read it.
bool DirectIPv4(const std::string& protocols) {
  std::string rest = protocols.substr(0, protocols.find(":ip:") + 4);
  return protocols.find(":ip:") != std::string::npos &&
         (rest == "eth:ethertype:ip:" || rest == "eth:ethertype:vlan:ethertype:ip:" ||
          rest == "eth:ethertype:vlan:ethertype:vlan:ethertype:ip:");
}

TEST(StatisticsAgainstTshark, CorpusCaptures) {
  TW_SKIP_WITHOUT_CORPUS();
  if (!test::HaveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
  for (const char* name : kFiles) {
    const std::string file = (test::CorpusDir() / name).string();
    SCOPED_TRACE(name);
    TProtocolDistribution protocols;
    THostActivity hosts;
    TFrameSizeDistribution sizes;
    TLoadCallbacks callbacks;
    callbacks.DeliverFrame = [&](const uint8_t* b, uint16_t n, TLinkOrigin) {
      protocols.CountFrame(b, n);
      hosts.CountFrame(b, n);
      sizes.CountFrame(b, n);
    };
    const TLoadResult loaded = SessionLoad(file, stDistrProtos, callbacks);
    ASSERT_TRUE(loaded.Ok) << loaded.Error;

    int status = 0;
    const std::string fields = test::RunCommand(
        "tshark -n -o ip.defragment:FALSE -r '" + file +
            "' -T fields -E separator=/t -E occurrence=f -e frame.cap_len -e frame.protocols "
            "-e eth.type -e eth.len -e ip.proto -e ip.frag_offset -e tcp.srcport -e tcp.dstport "
            "-e udp.srcport -e udp.dstport -e ip.src -e ip.dst -e ip.cur_rt 2>/dev/null",
        &status);
    ASSERT_EQ(status, 0);
    std::map<uint16_t, int64_t> types, ipProtocols, sources, destinations, caplen;
    std::map<std::string, std::pair<int64_t, int64_t>> theirHosts;  // sent, received
    int64_t ieee8023 = 0, frames = 0;
    std::istringstream lines(fields);
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> f = Split(line, '\t');
      ASSERT_GE(f.size(), 13u) << line;
      ++frames;
      ++caplen[static_cast<uint16_t>(std::stoul(f[0]))];
      if (!f[2].empty())
        ++types[static_cast<uint16_t>(std::stoul(f[2], nullptr, 16))];
      else if (!f[3].empty())
        ++ieee8023;
      if (!DirectIPv4(f[1]) || f[4].empty()) continue;
      const auto proto = static_cast<uint16_t>(std::stoul(f[4]));
      ++ipProtocols[proto];
      ++theirHosts[f[10]].first;
      // With a source route, tshark's ip.dst is the route's end; the header's field is ip.cur_rt.
      ++theirHosts[f[12].empty() ? f[11] : f[12]].second;
      // Ports of TCP and UDP right after the IPv4 header, first fragments only.
      const std::string& fragment = f[5];
      const bool first = fragment.empty() || fragment == "0";
      const bool tcp = proto == 6 && f[1].find(":ip:tcp") != std::string::npos;
      const bool udp = proto == 17 && f[1].find(":ip:udp") != std::string::npos;
      if (!first || (!tcp && !udp)) continue;
      const std::string& s = tcp ? f[6] : f[8];
      const std::string& d = tcp ? f[7] : f[9];
      if (s.empty() || d.empty()) continue;
      ++sources[static_cast<uint16_t>(std::stoul(s))];
      ++destinations[static_cast<uint16_t>(std::stoul(d))];
    }
    ASSERT_EQ(frames, static_cast<int64_t>(loaded.Frames));

    std::map<uint16_t, int64_t> ours, our8023;
    int64_t ours8023 = 0;
    for (const TProtoItem& item : protocols.Rows(plFrame)) {
      if (item.Proto > 1500 || item.Proto == 0)
        ours[item.Proto] = item.Frames;
      else
        ours8023 += item.Frames;
    }
    EXPECT_EQ(ours, types);
    EXPECT_EQ(ours8023, ieee8023);
    auto level = [&](TProtoLevel l) {
      std::map<uint16_t, int64_t> counts;
      for (const TProtoItem& item : protocols.Rows(l)) counts[item.Proto] = item.Frames;
      return counts;
    };
    EXPECT_EQ(level(plIp), ipProtocols);
    EXPECT_EQ(level(plSourcePort), sources);
    EXPECT_EQ(level(plDestinationPort), destinations);
    std::map<uint16_t, int64_t> ourSizes;
    for (const TSizeItem& item : sizes.Rows())
      ourSizes[item.Size] = static_cast<int64_t>(item.Frames);
    EXPECT_EQ(ourSizes, caplen);

    std::map<std::string, std::pair<int64_t, int64_t>> mine;
    for (const TIPHost& h : hosts.IpHosts())
      if (h.FAddress.Ver == atIPv4) mine[h.FAddress.Text()] = {h.FPacketsOut, h.FPacketsIn};
    EXPECT_EQ(mine, theirHosts);
  }
}

// Captures of links without an Ethernet header: sizes and traffic as the file holds them
// (frame.cap_len), IP hosts as tshark sees them, and no MAC host for the header made for them.
TEST(StatisticsAgainstTshark, CapturesOfOtherLinks) {
  TW_SKIP_WITHOUT_CORPUS();
  if (!test::HaveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
  struct TFile {
    const char* Name;
    // Whether the program reads every frame's link header as tshark does. Not the loopback
    // capture: tshark takes the family word 0F 00 08 00 of its third frame for IPv4 (the
    // EtherType in its low half), where the program sees an unknown family.
    bool SameIp;
  };
  const TFile files[] = {
      {"formats/other-linktypes/pcapplusplus__SllPacket.pcap", true},
      {"formats/other-linktypes/pcapplusplus__Sll2Packet.pcap", true},
      {"formats/other-linktypes/pcapplusplus__linktype_ipv4.pcap", true},
      {"formats/other-linktypes/pcapplusplus__null_loopback.pcap", false},
      {"formats/other-linktypes/tcpdump__LINKTYPE_RAW_ipv4.pcap", true},
      {"formats/nanosecond/tcpdump__tcp-handshake-nano.pcap", true},
  };
  for (const auto& [name, sameIp] : files) {
    const std::string file = (test::CorpusDir() / name).string();
    SCOPED_TRACE(name);
    TProtocolDistribution protocols;
    THostActivity hosts;
    TFrameSizeDistribution sizes;
    TAnalysisBatcher batcher(
        [&](TAnalysisFrames frames) {
          protocols.CountFrames(frames);
          hosts.CountFrames(frames);
          sizes.CountFrames(frames);
        },
        true);
    TLoadCallbacks callbacks;
    callbacks.DeliverFrame = [&](const uint8_t* b, uint16_t n, TLinkOrigin origin) {
      batcher.Add(b, n, origin);
    };
    const TLoadResult loaded = SessionLoad(file, stDistrProtos, callbacks);
    batcher.Flush();
    ASSERT_TRUE(loaded.Ok) << loaded.Error;

    int status = 0;
    const std::string fields =
        test::RunCommand("tshark -n -r '" + file +
                             "' -T fields -E separator=/t -E occurrence=f "
                             "-e frame.cap_len -e ip.src -e ip.dst 2>/dev/null",
                         &status);
    ASSERT_EQ(status, 0);
    std::map<uint16_t, int64_t> caplen;
    std::map<std::string, std::pair<int64_t, int64_t>> theirHosts;  // bytes sent, received
    int64_t bytes = 0;
    std::istringstream lines(fields);
    for (std::string line; std::getline(lines, line);) {
      const std::vector<std::string> f = Split(line, '\t');
      ASSERT_GE(f.size(), 3u) << line;
      const int64_t n = std::stoll(f[0]);
      ++caplen[static_cast<uint16_t>(n)];
      bytes += n;
      if (f[1].empty()) continue;
      theirHosts[f[1]].first += n;
      theirHosts[f[2]].second += n;
    }
    ASSERT_FALSE(caplen.empty());
    std::map<uint16_t, int64_t> ourSizes;
    for (const TSizeItem& item : sizes.Rows())
      ourSizes[item.Size] = static_cast<int64_t>(item.Frames);
    EXPECT_EQ(ourSizes, caplen);
    int64_t traffic = 0;
    for (const TProtoItem& item : protocols.Rows(plFrame)) traffic += item.Traffic;
    EXPECT_EQ(traffic, bytes);
    EXPECT_EQ(hosts.Count(htCombinedMAC), 0u);
    if (!sameIp) continue;
    std::map<std::string, std::pair<int64_t, int64_t>> mine;
    for (const TIPHost& h : hosts.IpHosts())
      if (h.FAddress.Ver == atIPv4) mine[h.FAddress.Text()] = {h.FTrafficOut, h.FTrafficIn};
    EXPECT_EQ(mine, theirHosts);
  }
}

}  // namespace
}  // namespace tw
