// The four statistics engines fed by tables of hand-made frames: exact counts, row texts, sorting,
// and counting on one thread while another reads, sorts and resets.
#include <gtest/gtest.h>

#include <thread>

#include "core/analysis/host_activity.h"
#include "core/analysis/protocol_distribution.h"
#include "core/analysis/size_distribution.h"
#include "core/analysis/traffic_flow.h"
#include "core/shared/formatting.h"
#include "tests/analysis/analysis_frames.h"

namespace tw {
namespace {

using test::MakeFrame;
using test::TFrame;
using test::TFrameRecipe;

// CountFrame takes the length as uint16_t, so the vector size is narrowed here; every frame in
// these tests is far below 65,536 bytes.
void Count(TProtocolDistribution& e, const TFrame& f) {
  e.CountFrame(f.data(), static_cast<uint16_t>(f.size()));
}

// key -> frames of one level, for comparing with an expected table.
std::map<uint16_t, int64_t> Counts(const TProtocolDistribution& e, TProtoLevel level) {
  std::map<uint16_t, int64_t> counts;
  // Each row's Frames is stored under its Proto key, so a level with no rows gives an empty map
  // and compares equal to an empty expected table.
  for (const TProtoItem& item : e.Rows(level)) counts[item.Proto] = item.Frames;
  return counts;
}

// Only the IP protocol number and the length are set; every other field keeps the recipe's
// defaults, which the cases below change on the returned copy.
TFrameRecipe Recipe(uint8_t protocol, size_t length) {
  TFrameRecipe s;
  s.Protocol = protocol;
  s.Length = length;
  return s;
}

// Each case counts one frame into a fresh engine and compares all four levels, where an empty map
// means the frame reached no row at that level. The cases show where counting stops: 13 bytes, one
// short of an Ethernet header, counts nowhere; 33 bytes, one short of 14 + 20, reach only the
// frame level; UDP ports count from 42 bytes (14 + 20 + 8) and TCP ports at 54 (14 + 20 + 20),
// while 40 bytes of TCP reach only the IP level.
TEST(ProtocolDistribution, LevelsAFrameCountsIn) {
  using M = std::map<uint16_t, int64_t>;
  TFrameRecipe arp = Recipe(0, 60);
  arp.EtherType = 0x0806;
  TFrameRecipe options = Recipe(17, 60);  // 8 bytes of options: the ports sit at 42, not 34
  // Two 4-byte option words make the IP header 20 + 8 = 28 bytes, so the ports start at 14 + 28 =
  // 42.
  options.OptionWords = 2;
  options.SourcePort = 53;
  options.DestinationPort = 5555;
  TFrameRecipe laterFragment = Recipe(17, 60);
  // With a nonzero fragment offset the IP level still counts protocol 17, but no port rows appear,
  // since only the first fragment holds the UDP header.
  laterFragment.FragmentOffset = 185;
  TFrameRecipe tagged = Recipe(6, 64);
  // The frame level records the tag's type 0x8100 rather than 0x0800, yet the IP and port levels
  // are still found past the 4-byte tag.
  tagged.VlanTags = 1;
  TFrameRecipe ipv6 = Recipe(0, 74);
  ipv6.EtherType = 0x86DD;
  // An EtherType field of 46 is a length, so the frame is read as 802.3: at 15 bytes nothing
  // counts, while the 16-byte frame below counts one frame under key 2.
  TFrame short8023(15, 0);  // a length field and no room for the LLC header
  test::Put16(short8023, 12, 46);
  TFrame llc(16, 0);
  test::Put16(llc, 12, 46);

  struct Case {
    const char* Name;
    TFrame Frame;
    M Frames, Ip, Source, Destination;
  };
  const Case cases[] = {
      {"13 bytes", TFrame(13, 0), {}, {}, {}, {}},
      {"40-byte TCP: no room for the ports",
       MakeFrame(Recipe(6, 40)),
       {{0x0800, 1}},
       {{6, 1}},
       {},
       {}},
      {"42-byte UDP", MakeFrame(Recipe(17, 42)), {{0x0800, 1}}, {{17, 1}}, {{1025, 1}}, {{80, 1}}},
      {"54-byte TCP", MakeFrame(Recipe(6, 54)), {{0x0800, 1}}, {{6, 1}}, {{1025, 1}}, {{80, 1}}},
      {"33-byte IPv4", MakeFrame(Recipe(6, 33)), {{0x0800, 1}}, {}, {}, {}},
      {"ARP", MakeFrame(arp), {{0x0806, 1}}, {}, {}, {}},
      {"IPv4 options", MakeFrame(options), {{0x0800, 1}}, {{17, 1}}, {{53, 1}}, {{5555, 1}}},
      {"later fragment", MakeFrame(laterFragment), {{0x0800, 1}}, {{17, 1}}, {}, {}},
      {"VLAN tag", MakeFrame(tagged), {{0x8100, 1}}, {{6, 1}}, {{1025, 1}}, {{80, 1}}},
      {"IPv6", MakeFrame(ipv6), {{0x86DD, 1}}, {}, {}, {}},
      {"15-byte 802.3", short8023, {}, {}, {}, {}},
      {"16-byte 802.3 with LLC", llc, {{2, 1}}, {}, {}, {}},
  };
  // A fresh engine per case keeps one case's counts out of the next, and SCOPED_TRACE names the
  // case in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TProtocolDistribution e;
    Count(e, c.Frame);
    EXPECT_EQ(Counts(e, plFrame), c.Frames);
    EXPECT_EQ(Counts(e, plIp), c.Ip);
    EXPECT_EQ(Counts(e, plSourcePort), c.Source);
    EXPECT_EQ(Counts(e, plDestinationPort), c.Destination);
  }
}

// Three 60-byte frames to two ports make rows in the order first seen: 48555 with 1 of 3 frames
// and 60 B, then 53 with 2 of 3 and 120 B.
TEST(ProtocolDistribution, RowTextsPercentagesAndOrderOfFirstAppearance) {
  TProtocolDistribution e;
  TFrameRecipe s = Recipe(17, 60);
  s.DestinationPort = 48555;  // no service name
  Count(e, MakeFrame(s));
  s.DestinationPort = 53;
  Count(e, MakeFrame(s));
  Count(e, MakeFrame(s));

  std::array<std::string, 4> t;
  ASSERT_TRUE(e.RowTexts(plDestinationPort, 0, t));
  // The unnamed port shows its decimal and hex values (48555 = 0xBDAB); a third of the frames
  // prints with two decimals.
  EXPECT_EQ(t, (std::array<std::string, 4>{"Unknown (48555, 0xBDAB)", "1", "33.33%", "60 B"}));
  ASSERT_TRUE(e.RowTexts(plDestinationPort, 1, t));
  EXPECT_EQ(t[1], "2");
  EXPECT_EQ(t[2], "66.67%");
  EXPECT_EQ(t[3], "120 B");
  ASSERT_TRUE(e.RowTexts(plFrame, 0, t));
  EXPECT_EQ(t[0], "Internet Protocol");
  EXPECT_EQ(t[2], "100.0%");
  // The frame level holds only the IPv4 row, so index 1 is past the end and RowTexts returns
  // false.
  EXPECT_FALSE(e.RowTexts(plFrame, 1, t));

  EXPECT_EQ(TProtocolDistribution::ProtocolText(plSourcePort, 5559), "Unknown (5559, 0x15B7)");
  EXPECT_EQ(PercentText(1, 2), "50.0%");
  EXPECT_EQ(PercentText(1, 8), "12.5%");
  // The outputs show one decimal where it is exact (1/2, 1/8) but two for a third; 0 of 0 yields
  // 0.0% instead of dividing by zero.
  EXPECT_EQ(PercentText(0, 0), "0.0%");
}

TEST(ProtocolDistribution, SortsByTheTextsShownAndKeepsCountingIntoTheRightRows) {
  TProtocolDistribution e;
  TFrameRecipe s = Recipe(17, 60);
  for (uint16_t port : {5555, 80, 53, 80}) {
    s.DestinationPort = port;
    Count(e, MakeFrame(s));
  }
  std::vector<std::string> names;
  for (uint16_t port : {5555, 80, 53})
    names.push_back(TProtocolDistribution::ProtocolText(plDestinationPort, port));
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());

  // Sorting by the protocol column orders the texts shown, not the port numbers, so the expected
  // order is std::sort applied to the same ProtocolText strings.
  e.Sort(plDestinationPort, pcProtocol, false);
  std::vector<std::string> shown;
  for (size_t r = 0; r < 3; ++r) {
    std::array<std::string, 4> t;
    ASSERT_TRUE(e.RowTexts(plDestinationPort, r, t));
    shown.push_back(t[0]);
  }
  EXPECT_EQ(shown, sorted);

  // Descending by frames puts port 80, counted twice, first.
  e.Sort(plDestinationPort, pcFrames, true);
  EXPECT_EQ(e.Rows(plDestinationPort).front().Proto, 80);
  // After a sort the index still finds each key's row.
  s.DestinationPort = 5555;
  // After two sorts the frame must still add to 5555's existing row, taking it from 1 to 2, rather
  // than open a fourth row.
  Count(e, MakeFrame(s));
  EXPECT_EQ(Counts(e, plDestinationPort),
            (std::map<uint16_t, int64_t>{{53, 1}, {80, 2}, {5555, 2}}));
  // Frame types sort by their short names ("ARP" before "IP"), not the long ones shown.
  TFrameRecipe arp = Recipe(0, 60);
  arp.EtherType = 0x0806;
  Count(e, MakeFrame(arp));
  e.Sort(plFrame, pcProtocol, false);
  EXPECT_EQ(e.Rows(plFrame).front().Proto, 0x0806);
  e.Sort(plFrame, pcProtocol, true);
  EXPECT_EQ(e.Rows(plFrame).front().Proto, 0x0800);

  // Reset empties every level; the frame counted afterwards gives 5555 a count of 1, not 3.
  e.Reset();
  for (int level = 0; level < kProtoLevels; ++level) EXPECT_EQ(e.Count(TProtoLevel(level)), 0u);
  Count(e, MakeFrame(s));
  EXPECT_EQ(Counts(e, plDestinationPort), (std::map<uint16_t, int64_t>{{5555, 1}}));
}

void Count(THostActivity& e, const TFrame& f) {
  e.CountFrame(f.data(), static_cast<uint16_t>(f.size()));
}

// Maps host text to (packets, traffic) for one tab, with traffic in bytes: three 100-byte frames
// give 300.
std::map<std::string, std::pair<int64_t, int64_t>> Tab(const THostActivity& e, int tab) {
  std::map<std::string, std::pair<int64_t, int64_t>> rows;
  for (const THostRow& r : e.Rows(tab)) rows[r.Host] = {r.Packets, r.Traffic};
  return rows;
}

TEST(HostActivity, SendersReceiversAndCombined) {
  THostActivity e;
  for (int i = 0; i < 3; ++i) Count(e, MakeFrame(Recipe(6, 100)));
  using R = std::map<std::string, std::pair<int64_t, int64_t>>;
  EXPECT_EQ(Tab(e, htSendersIP), (R{{"10.0.0.1", {3, 300}}, {"10.0.0.2", {0, 0}}}));
  EXPECT_EQ(Tab(e, htReceiversIP), (R{{"10.0.0.1", {0, 0}}, {"10.0.0.2", {3, 300}}}));
  EXPECT_EQ(Tab(e, htCombinedIP), (R{{"10.0.0.1", {3, 300}}, {"10.0.0.2", {3, 300}}}));
  EXPECT_EQ(Tab(e, htSendersMAC), (R{{"001122334455", {3, 300}}, {"001A2B3C4D5E", {0, 0}}}));

  THostRow row;
  // Two MAC hosts means index 1 exists and index 2 does not.
  EXPECT_TRUE(e.Row(htCombinedMAC, 1, row));
  EXPECT_FALSE(e.Row(htCombinedMAC, 2, row));
}

// One frame per case. ARP and a 33-byte IPv4 frame reach only the MAC tabs; 34 bytes (14 + 20),
// VLAN-tagged frames and IPv6 also reach the IP tabs. The first MAC host is the sender, with 1 out
// and 0 in, except for a self-addressed frame, which makes a single host counted both ways.
TEST(HostActivity, WhichFramesReachTheIpTabs) {
  TFrameRecipe self = Recipe(6, 60);
  std::memcpy(self.MacDst, self.MacSrc, 6);
  std::memcpy(self.IpDst, self.IpSrc, 4);
  TFrameRecipe arp = Recipe(0, 60);
  arp.EtherType = 0x0806;
  TFrameRecipe tagged = Recipe(17, 64);
  tagged.VlanTags = 2;
  struct Case {
    const char* Name;
    TFrame Frame;
    size_t MacHosts, IpHosts;
    int64_t FirstMacIn, FirstMacOut;
  };
  const Case cases[] = {
      {"13 bytes", TFrame(13, 0), 0, 0, 0, 0},
      {"non-IP", MakeFrame(arp), 2, 0, 0, 1},
      {"33-byte IPv4", MakeFrame(Recipe(6, 33)), 2, 0, 0, 1},
      {"34-byte IPv4", MakeFrame(Recipe(6, 34)), 2, 2, 0, 1},
      {"self-addressed: once out, once in", MakeFrame(self), 1, 1, 1, 1},
      {"VLAN tags", MakeFrame(tagged), 2, 2, 0, 1},
      {"IPv6", test::MakeIPv6Frame(1, 2), 2, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    THostActivity e;
    Count(e, c.Frame);
    EXPECT_EQ(e.Count(htSendersMAC), c.MacHosts);
    EXPECT_EQ(e.Count(htSendersIP), c.IpHosts);
    // A frame that reached no MAC tab leaves no host, so there is no front() to read.
    if (c.MacHosts == 0) continue;
    const TMACHost first = e.MacHosts().front();
    EXPECT_EQ(first.FPacketsIn, c.FirstMacIn);
    EXPECT_EQ(first.FPacketsOut, c.FirstMacOut);
  }
  THostActivity e;
  Count(e, test::MakeIPv6Frame(1, 2));
  // The source is the first IP host, and its address is written in compressed IPv6 form.
  EXPECT_EQ(e.Rows(htSendersIP).front().Host, "2001::1");
}

TEST(HostActivity, SortingAndThePieOfRefresh) {
  THostActivity e;
  // 10.0.0.1 sends 1 frame, 10.0.0.3 sends 3, 10.0.0.2 receives all four.
  TFrameRecipe s = Recipe(6, 100);
  Count(e, MakeFrame(s));
  s.IpSrc[3] = 3;
  s.Length = 50;
  for (int i = 0; i < 3; ++i) Count(e, MakeFrame(s));
  auto hosts = [&](int tab) {
    std::vector<std::string> h;
    for (const THostRow& r : e.Rows(tab)) h.push_back(r.Host);
    return h;
  };
  e.Sort(htSendersIP, hsPackets, -1);
  EXPECT_EQ(hosts(htSendersIP), (std::vector<std::string>{"10.0.0.3", "10.0.0.1", "10.0.0.2"}));
  e.Sort(htSendersIP, hsPackets, +1);
  EXPECT_EQ(hosts(htSendersIP), (std::vector<std::string>{"10.0.0.2", "10.0.0.1", "10.0.0.3"}));
  e.Sort(htSendersIP, hsTraffic, -1);  // 150 B before 100 B
  EXPECT_EQ(hosts(htSendersIP).front(), "10.0.0.3");
  e.Sort(htSendersIP, hsAddress, +1);
  EXPECT_EQ(hosts(htSendersIP), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));

  // The pie: the most active hosts, whatever the table's order (here increasing packets); the
  // table stays in the user's order.
  auto slices = e.Refresh(htReceiversIP, hsAddress, -1);
  EXPECT_EQ(slices, (std::vector<TPieSlice>{{"10.0.0.2", 4, "100.0%"}}));
  EXPECT_EQ(hosts(htReceiversIP), (std::vector<std::string>{"10.0.0.3", "10.0.0.2", "10.0.0.1"}));
  slices = e.Refresh(htSendersIP, hsPackets, +1);
  EXPECT_EQ(hosts(htSendersIP), (std::vector<std::string>{"10.0.0.2", "10.0.0.1", "10.0.0.3"}));
  EXPECT_EQ(slices, (std::vector<TPieSlice>{{"10.0.0.3", 3, "75.0%"}, {"10.0.0.1", 1, "25.0%"}}));
  // Counting after a sort finds the moved rows.
  Count(e, MakeFrame(s));
  EXPECT_EQ(Tab(e, htSendersIP)["10.0.0.3"].first, 4);
  EXPECT_EQ(e.Count(htSendersIP), 3u);
  e.Reset();
  EXPECT_EQ(e.Count(htSendersIP) + e.Count(htSendersMAC), 0u);
}

TEST(FrameSizeDistribution, RowsSortingAndRefresh) {
  TFrameSizeDistribution e;
  const TFrame small(60, 0), large(1514, 0), tiny(3, 0);
  for (const TFrame* f : {&large, &small, &small, &small, &tiny})
    e.CountFrame(f->data(), static_cast<uint16_t>(f->size()));
  // The initial order: decreasing frames.
  auto bars = e.Refresh(ssFrames, +1);
  // The bars come back ordered by size (3, 60, 1514) with their frame counts; the 3-byte frame is
  // counted too.
  EXPECT_EQ(bars, (std::vector<std::pair<uint16_t, uint64_t>>{{3, 1}, {60, 3}, {1514, 1}}));
  std::string t[3];
  ASSERT_TRUE(e.RowTexts(0, t));
  // 3 frames of 60 bytes give 180 B; 1514 bytes show as 1514 / 1024 ≈ 1.48 KB.
  EXPECT_EQ(t[0] + "|" + t[1] + "|" + t[2], "60|3|180 B");
  ASSERT_TRUE(e.RowTexts(1, t));
  EXPECT_EQ(t[0] + "|" + t[1] + "|" + t[2], "1514|1|1.48 KB");
  // A first click flips the direction to -1: the least frequent size first.
  e.Sort(ssFrames, -1);
  // NE rather than EQ, because sizes 3 and 1514 tie at one frame each.
  EXPECT_NE(e.Rows().front().Size, 60);
  e.Sort(ssSize, -1);
  EXPECT_EQ(e.Rows().front().Size, 3);
  e.Sort(ssTraffic, +1);
  // Traffic order puts 1514 B ahead of 180 B and 3 B.
  EXPECT_EQ(e.Rows().front().Size, 1514);
  e.CountFrame(small.data(), 60);
  // In that traffic order the 60-byte row is second; the new frame takes it to 4 frames rather
  // than adding a row.
  EXPECT_EQ(e.Rows()[1].Frames, 4u);
  e.Reset();
  EXPECT_EQ(e.Count(), 0u);
  EXPECT_FALSE(e.RowTexts(0, t));
}

TEST(TrafficFlow, CategoriesOfAFrame) {
  // The adapter is the recipe's default source address, so a default frame counts as sent and a
  // frame to it from elsewhere as received.
  const THWAddr own = THWAddr::Create(TFrameRecipe{}.MacSrc);
  TFrameRecipe toSelf, broadcastIn, broadcastOut, through, incoming;
  std::memcpy(toSelf.MacDst, toSelf.MacSrc, 6);
  std::memset(broadcastIn.MacDst, 0xFF, 6);
  // Changing only the last byte to 0x99 makes the source differ from the adapter.
  broadcastIn.MacSrc[5] = 0x99;
  std::memset(broadcastOut.MacDst, 0xFF, 6);
  through.MacSrc[5] = 0x99;
  std::memcpy(incoming.MacDst, incoming.MacSrc, 6);
  incoming.MacSrc[5] = 0x99;
  struct Case {
    const char* Name;
    TFrameRecipe Recipe;
    std::array<uint64_t, 4> Frames;  // incoming, outgoing, through, broadcast
  };
  const Case cases[] = {
      {"to itself", toSelf, {1, 1, 0, 0}},
      {"broadcast received", broadcastIn, {0, 0, 0, 1}},
      {"broadcast sent", broadcastOut, {0, 1, 0, 1}},
      {"between others", through, {0, 0, 1, 0}},
      {"received", incoming, {1, 0, 0, 0}},
      {"sent", TFrameRecipe{}, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTrafficFlow e;
    // Start sets the adapter address before counting. Tick returns the second just ended for each
    // category, and one frame may fall into two categories: a frame to itself counts as incoming
    // and outgoing, and a sent broadcast as outgoing and broadcast.
    e.Start(own);
    TFrame f = MakeFrame(c.Recipe);
    e.CountFrame(f.data(), static_cast<uint16_t>(f.size()));
    auto second = e.Tick();
    for (int k = 0; k < kFlowCategories; ++k) {
      EXPECT_EQ(second[k].Frames, c.Frames[k]) << k;
      // Every recipe here is 60 bytes, so bytes are frames × 60.
      EXPECT_EQ(second[k].Bytes, c.Frames[k] * 60) << k;
    }
  }
}

TEST(TrafficFlow, AveragesMaximaTotalsAndTheTable) {
  TTrafficFlow e;
  // Here the adapter is the default destination, so every default frame is incoming.
  const THWAddr own = THWAddr::Create(TFrameRecipe{}.MacDst);
  e.Start(own);
  // The table rows exist with zero rates before anything is counted.
  EXPECT_EQ(TTrafficFlow::InitialTableRows()[3],
            (std::vector<std::string>{"Maximum transfer rate", "0 bytes/s", "0 bytes/s",
                                      "0 bytes/s", "0 bytes/s", "0 bytes/s"}));
  const TFrame f = MakeFrame(TFrameRecipe{});   // 60 bytes from another station to the adapter
  // No Tick has run yet, so the average is 0.
  EXPECT_EQ(e.Average(fcIncoming).Frames, 0u);  // no second has passed yet
  for (int second = 0; second < 10; ++second) {
    // 30 frames a second, with 35 in second 4: 305 frames and 18,300 bytes over ten ticks.
    for (int i = 0; i < 30 + (second == 4 ? 5 : 0); ++i) e.CountFrame(f.data(), 60);
    e.Tick();
    // Until 30 seconds have passed, the average is over the seconds there were.
    if (second == 3) {
      EXPECT_EQ(e.Average(fcIncoming).Frames, 30u);  // 120 / 4
    }
  }
  EXPECT_EQ(e.Average(fcIncoming).Frames, 30u);   // 305 / 10
  EXPECT_EQ(e.Average(fcIncoming).Bytes, 1830u);  // 18,300 / 10
  EXPECT_EQ(e.Maximum(fcIncoming).Frames, 35u);
  EXPECT_EQ(e.Total(fcIncoming).Frames, 305u);
  // History index 0 is the latest second, so second 4 of 0..9 sits at index 9 - 4 = 5, and index
  // 10 comes before the first second and holds 0.
  EXPECT_EQ(e.History(fcIncoming)[5].Frames, 35u);
  EXPECT_EQ(e.History(fcIncoming)[10].Frames, 0u);
  const auto rows = e.TableRows();
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"Maximum flow (frames/s)", "35", "0", "0", "0", "35"}));
  EXPECT_EQ(rows[1][1], "30");
  EXPECT_EQ(rows[2][5], "305");
  // The highest rate is 35 frames × 60 bytes = 2,100 bytes per second.
  EXPECT_EQ(rows[3][1], FormatByteSize(35 * 60) + "/s");
  // Total bytes are 18,300 / 1024 ≈ 17.87 KB.
  EXPECT_EQ(rows[5][1], "17.87 KB");
  EXPECT_EQ(FormatByteSize(2048), "2.00 KB");  // the left axis in the traffic view
  // Once 30 seconds have passed, the last 30 count: 5 more of 30 frames, 25 quiet.
  for (int second = 0; second < 30; ++second) {
    // Five busy seconds followed by 25 quiet ones fill the 30-second window, so the earlier ten
    // seconds drop out: 150 / 30 = 5.
    for (int i = 0; i < (second < 5 ? 30 : 0); ++i) e.CountFrame(f.data(), 60);
    e.Tick();
  }
  EXPECT_EQ(e.Average(fcIncoming).Frames, 5u);  // 150 / 30
  // Start again clears totals, history and averages, and 0 average frames confirms nothing carries
  // over.
  e.Start(own);
  EXPECT_EQ(e.Total(fcIncoming).Frames, 0u);
  EXPECT_EQ(e.History(fcIncoming)[0].Frames, 0u);
  EXPECT_EQ(e.Average(fcIncoming).Frames, 0u);
  for (int i = 0; i < 5; ++i) e.CountFrame(f.data(), 60);  // 5 frames in 4 seconds
  for (int second = 0; second < 4; ++second) e.Tick();
  // 5 frames over 4 ticks give 1, not 1.25.
  EXPECT_EQ(e.Average(fcIncoming).Frames, 1u);
}

// One thread counts while this one reads, sorts and resets: nothing is lost or torn, and every
// frame is counted at all of its levels or at none.
TEST(StatisticsEngines, CountingWhileTheWindowReadsSortsAndResets) {
  constexpr int kFrames = 20000;
  std::vector<TFrame> frames;
  // 64 distinct frames alternate TCP and UDP, each with its own source address, destination port
  // and length (60 to 123), so the rows spread over many keys.
  for (int i = 0; i < 64; ++i) {
    TFrameRecipe s = Recipe(i % 2 ? 6 : 17, 60 + i);
    s.IpSrc[3] = static_cast<uint8_t>(i);
    s.DestinationPort = static_cast<uint16_t>(1000 + i);
    frames.push_back(MakeFrame(s));
  }
  TProtocolDistribution protocols;
  THostActivity hosts;
  TFrameSizeDistribution sizes;
  TTrafficFlow flow;
  flow.Start(THWAddr::Create(TFrameRecipe{}.MacDst));
  std::atomic<bool> resetDone{false};
  std::thread capture([&] {
    for (int i = 0; i < kFrames; ++i) {
      const TFrame& f = frames[i % frames.size()];
      const auto n = static_cast<uint16_t>(f.size());
      protocols.CountFrame(f.data(), n);
      hosts.CountFrame(f.data(), n);
      sizes.CountFrame(f.data(), n);
      flow.CountFrame(f.data(), n);
    }
  });
  // ticked adds up the incoming frames that each Tick hands over; every frame goes to the
  // adapter's address, so each one is incoming.
  uint64_t ticked = 0;
  for (int round = 0; round < 200; ++round) {
    std::array<std::string, 4> t;
    protocols.RowTexts(plDestinationPort, 0, t);
    protocols.Sort(plDestinationPort, round % 2 ? pcFrames : pcProtocol, round % 3 == 0);
    // Tabs, sort keys and directions cycle with the round, so reads and sorts meet counting in
    // many combinations.
    hosts.Refresh(round % kHostTabs, THostSortKey(round % 3), round % 2 ? 1 : -1);
    sizes.Refresh(TSizeSortKey(round % 3), round % 2 ? 1 : -1);
    ticked += flow.Tick()[fcIncoming].Frames;
    // The reset discards whatever was counted before it, so the checks below only bound those
    // engines; the flow engine is never reset and must account for every frame.
    if (round == 100) {
      protocols.Reset();
      hosts.Reset();
      sizes.Reset();
      resetDone = true;
    }
  }
  capture.join();
  // After the join, one last Tick collects the frames counted since the loop's final Tick.
  ticked += flow.Tick()[fcIncoming].Frames;
  EXPECT_EQ(ticked, uint64_t(kFrames));
  // The running total must equal the ticked sum, with nothing left over for a further Tick.
  EXPECT_EQ(flow.Total(fcIncoming).Frames + flow.Tick()[fcIncoming].Frames, uint64_t(kFrames));

  const int64_t counted = protocols.TotalFrames(plFrame);
  EXPECT_LE(counted, kFrames);
  // A frame is counted at all four levels or at none, so each level's total equals the frame
  // level's, even across the reset.
  EXPECT_EQ(protocols.TotalFrames(plIp), counted);
  EXPECT_EQ(protocols.TotalFrames(plSourcePort), counted);
  EXPECT_EQ(protocols.TotalFrames(plDestinationPort), counted);
  int64_t sizeFrames = 0, macOut = 0, macIn = 0;
  for (const TSizeItem& item : sizes.Rows()) sizeFrames += static_cast<int64_t>(item.Frames);
  for (const TMACHost& h : hosts.MacHosts()) {
    macOut += h.FPacketsOut;
    macIn += h.FPacketsIn;
  }
  // Each counted frame adds one out to its sender and one in to its receiver, so the two sums
  // match unless a frame was half counted.
  EXPECT_EQ(macOut, macIn);
  EXPECT_LE(sizeFrames, kFrames);
  // Without a reset between them, the rows add up to every frame.
  protocols.Reset();
  for (int i = 0; i < 1000; ++i) Count(protocols, frames[i % frames.size()]);
  EXPECT_EQ(protocols.TotalFrames(plFrame), 1000);
  EXPECT_EQ(protocols.Count(plDestinationPort), 64u);
}

}  // namespace
}  // namespace tw
