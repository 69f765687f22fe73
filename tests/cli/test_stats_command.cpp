// tarnwick-cli stats: the analysis windows' tables for a file, as text and as JSON Lines, with a
// filter file, and its usage errors.
#include <gtest/gtest.h>

#include "core/filter/filter.h"
#include "tests/analysis/analysis_frames.h"
#include "tests/cli/cli_fixture.h"

namespace tw::test {
namespace {

using tw::TFilter;

// Each test gets a fresh temporary folder and a four-frame capture written in SetUp, so every
// expected table below counts exactly those frames.
class StatsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // 10.0.0.1 -> 10.0.0.2: two TCP frames of 60 bytes to port 80, one UDP frame of 42 bytes
    // with 8 bytes of IPv4 options to port 53; one ARP frame.
    TFrameRecipe tcp;
    TFrameRecipe udp;
    udp.Protocol = 17;
    udp.OptionWords = 2;
    udp.DestinationPort = 53;
    // 50 is the 42-byte UDP frame plus two 4-byte option words, so every UDP row below shows 50
    // bytes of traffic.
    udp.Length = 50;
    TFrameRecipe arp;
    arp.EtherType = 0x0806;
    // The frames are TCP, TCP, UDP and ARP. The IP frames total 60 + 60 + 50 = 170 bytes, and all
    // four frames total 230.
    WritePcap(FFile, {MakeFrame(tcp), MakeFrame(tcp), MakeFrame(udp), MakeFrame(arp)});
  }
  TTempDir FDir;
  // FDir is declared before FFile, so the folder exists when the path is built from it.
  std::string FFile = (FDir / "stats.pcap").string();
};

TEST_F(StatsCommand, ProtocolsAsJsonLines) {
  int status = -1;
  const std::vector<std::string> lines =
      SplitLines(RunCli("stats protocols " + FFile + " --json", &status));
  EXPECT_EQ(status, 0);
  // At the frame level, Percent is taken over all four frames (3 of 4 = 75.0%). At the ip and port
  // levels it is taken over the three IP frames (2 of 3 = 66.67%).
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          R"({"Level":"frame","Key":2048,"Protocol":"Internet Protocol","Frames":3,"Percent":"75.0%","Traffic":170})",
          R"({"Level":"frame","Key":2054,"Protocol":"Address Resolution Protocol","Frames":1,"Percent":"25.0%","Traffic":60})",
          R"({"Level":"ip","Key":6,"Protocol":"TCP","Frames":2,"Percent":"66.67%","Traffic":120})",
          R"({"Level":"ip","Key":17,"Protocol":"UDP","Frames":1,"Percent":"33.33%","Traffic":50})",
          R"({"Level":"srcport","Key":1025,"Protocol":"blackjack","Frames":3,"Percent":"100.0%","Traffic":170})",
          R"({"Level":"dstport","Key":80,"Protocol":"http","Frames":2,"Percent":"66.67%","Traffic":120})",
          R"({"Level":"dstport","Key":53,"Protocol":"domain","Frames":1,"Percent":"33.33%","Traffic":50})",
      }));
}

TEST_F(StatsCommand, HostsSizesAndTextTables) {
  int status = -1;
  std::vector<std::string> hosts = SplitLines(RunCli("stats hosts " + FFile + " --json", &status));
  EXPECT_EQ(status, 0);
  // The ARP frame adds to the MAC totals but names no IP host, which leaves two hosts of each
  // kind, with the MAC rows first.
  EXPECT_EQ(hosts.size(), 4u);  // two MAC and two IP hosts
  EXPECT_EQ(
      hosts[2],
      R"({"Kind":"ip","Host":"10.0.0.1","PacketsIn":0,"PacketsOut":3,"TrafficIn":0,"TrafficOut":170})");
  EXPECT_EQ(
      hosts[0],
      R"({"Kind":"mac","Host":"001122334455","PacketsIn":0,"PacketsOut":4,"TrafficIn":0,"TrafficOut":230})");
  EXPECT_EQ(
      hosts[1],
      R"({"Kind":"mac","Host":"001A2B3C4D5E","PacketsIn":4,"PacketsOut":0,"TrafficIn":230,"TrafficOut":0})");

  // Frames are grouped by length. The two TCP frames and the ARP frame are 60 bytes each (3 × 60 =
  // 180), and the UDP frame is 50.
  EXPECT_EQ(SplitLines(RunCli("stats sizes " + FFile + " --json", &status)),
            (std::vector<std::string>{R"({"Size":60,"Frames":3,"Traffic":180})",
                                      R"({"Size":50,"Frames":1,"Traffic":50})"}));

  const std::string text = RunCli("stats hosts " + FFile, &status);
  EXPECT_EQ(status, 0);
  for (const char* tab : {"Senders (MAC)", "Receivers (MAC)", "Combined (MAC)", "Senders (IP)",
                          "Receivers (IP)", "Combined (IP)"})
    EXPECT_NE(text.find(std::string(tab) + "\nHost"), std::string::npos) << tab;
  EXPECT_NE(text.find("Receivers (IP)\nHost      Packets  Traffic\n10.0.0.1        0      0 "
                      "B\n10.0.0.2        3    170 B\n"),
            std::string::npos)
      << text;
  const std::string protocols = RunCli("stats protocols " + FFile, &status);
  EXPECT_NE(protocols.find("Applications  (Destination)\nProtocol  Frames  Percent  Traffic\nhttp"),
            std::string::npos)
      << protocols;
}

TEST_F(StatsCommand, FilterFileAndUsageErrors) {
  // A filter that keeps the frames to or from port 53 only.
  const std::string filter = (FDir / "udp.xml").string();
  {
    TFilter keep;
    // The port is added between Lock and Unlock, and the filter is then saved as the file the
    // command reads.
    keep.Lock();
    keep.Ports().Add(53);
    keep.Unlock();
    keep.SaveToFile(filter);
  }
  int status = -1;
  std::string errors;
  const std::string out =
      RunCli("stats sizes " + FFile + " --filter " + filter + " --json", &status, &errors);
  EXPECT_EQ(status, 0) << errors;
  // Only the UDP frame uses port 53, so one size row remains.
  EXPECT_EQ(SplitLines(out), (std::vector<std::string>{R"({"Size":50,"Frames":1,"Traffic":50})"}))
      << errors;
  RunCli("stats protocols", &status, &errors);
  // Exit status 2 marks a usage error. Here it is a missing capture file, and on the next two
  // calls it is an unknown table name.
  EXPECT_EQ(status, 2);
  EXPECT_NE(errors.find("needs a capture file"), std::string::npos);
  RunCli("stats flow " + FFile, &status, &errors);
  EXPECT_EQ(status, 2);
  RunCli("stats colours " + FFile, &status);
  EXPECT_EQ(status, 2);
  RunCli("stats protocols " + (FDir / "missing.pcap").string(), &status, &errors);
  // An unreadable file gives status 1, not 2, with the reason on the error stream.
  EXPECT_EQ(status, 1);
  EXPECT_NE(errors.find("Unable to load"), std::string::npos) << errors;
}

}  // namespace
}  // namespace tw::test
