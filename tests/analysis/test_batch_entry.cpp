// The engines' batch entries against their per-frame entries, and the header rules the counters
// read from the frame locator's layout.
#include <gtest/gtest.h>

#include "core/analysis/analysis_batch.h"
#include "core/analysis/frame_headers.h"
#include "core/analysis/host_activity.h"
#include "core/analysis/protocol_distribution.h"
#include "core/analysis/size_distribution.h"
#include "core/analysis/traffic_flow.h"
#include "tests/analysis/analysis_frames.h"

namespace tw {
namespace {

using test::MakeFrame;
using test::Put16;
using test::TFrame;
using test::TFrameRecipe;

struct TEngines {
  TProtocolDistribution Protocols;
  THostActivity Hosts;
  TFrameSizeDistribution Sizes;
  TTrafficFlow Flow;
  // Both engines in a comparison start the flow engine with the same address, the default recipe's
  // destination. Most MixedFrames frames go to it; every 23rd goes to broadcast instead.
  TEngines() { Flow.Start(THWAddr::Create(TFrameRecipe{}.MacDst)); }
};

// Frames of every kind the engines tell apart, with enough distinct hosts that the host tables
// grow while a batch is counted.
std::vector<TFrame> MixedFrames() {
  std::vector<TFrame> frames;
  // i = 0 matches every modulus below, so the first frame is UDP, VLAN-tagged, carries options, is
  // a fragment, has EtherType ARP and goes to broadcast. It is also followed by an IPv6 frame and
  // a short frame.
  for (int i = 0; i < 6000; ++i) {
    TFrameRecipe s;
    s.Protocol = i % 3 == 0 ? 17 : 6;
    // The source IP and MAC take the low 16 bits of i, so each of the 6000 recipes has its own
    // sender. That is what lets the sender count exceed 5000.
    s.IpSrc[2] = static_cast<uint8_t>(i >> 8);
    s.IpSrc[3] = static_cast<uint8_t>(i);
    s.MacSrc[4] = static_cast<uint8_t>(i >> 8);
    s.MacSrc[5] = static_cast<uint8_t>(i);
    s.SourcePort = static_cast<uint16_t>(i * 7);
    s.DestinationPort = static_cast<uint16_t>(i % 50);
    // Captured lengths run from 60 to 159 bytes, so each one fits the uint16_t lengths used below.
    s.Length = 60 + i % 100;
    s.VlanTags = i % 11 == 0 ? 1 : 0;
    s.OptionWords = i % 13 == 0 ? 2 : 0;
    s.FragmentOffset = i % 17 == 0 ? 10 : 0;
    // Under EtherType 0x0806, MakeFrame writes no IP header, so the frame after the type field is
    // zeros.
    if (i % 19 == 0) s.EtherType = 0x0806;
    if (i % 23 == 0) std::memset(s.MacDst, 0xFF, 6);
    frames.push_back(MakeFrame(s));
    // Both address bytes wrap in uint8_t. For example, i = 290 gives source 34 and destination 41.
    if (i % 29 == 0) frames.push_back(test::MakeIPv6Frame(uint8_t(i), uint8_t(i / 7)));
    if (i % 31 == 0) frames.push_back(TFrame(13 + i % 3, 0));  // too short, or 802.3 cut
  }
  return frames;
}

// Compares all protocol levels, three of the host tables, the size rows, and one Tick of every
// flow category. Row order must match as well as the counts.
void ExpectSame(TEngines& a, TEngines& b) {
  for (int level = 0; level < kProtoLevels; ++level) {
    const auto l = static_cast<TProtoLevel>(level);
    const auto x = a.Protocols.Rows(l), y = b.Protocols.Rows(l);
    ASSERT_EQ(x.size(), y.size()) << level;
    for (size_t r = 0; r < x.size(); ++r) {
      EXPECT_EQ(x[r].Proto, y[r].Proto) << level << " row " << r;
      EXPECT_EQ(x[r].Frames, y[r].Frames) << level << " row " << r;
      EXPECT_EQ(x[r].Traffic, y[r].Traffic) << level << " row " << r;
    }
  }
  for (int tab : {htCombinedMAC, htSendersIP, htReceiversIP}) {
    const auto x = a.Hosts.Rows(tab), y = b.Hosts.Rows(tab);
    ASSERT_EQ(x.size(), y.size()) << tab;
    for (size_t r = 0; r < x.size(); ++r) {
      EXPECT_EQ(x[r].Host, y[r].Host) << tab << " row " << r;
      EXPECT_EQ(x[r].Packets, y[r].Packets) << tab << " row " << r;
      EXPECT_EQ(x[r].Traffic, y[r].Traffic) << tab << " row " << r;
    }
  }
  const auto x = a.Sizes.Rows(), y = b.Sizes.Rows();
  ASSERT_EQ(x.size(), y.size());
  for (size_t r = 0; r < x.size(); ++r) {
    EXPECT_EQ(x[r].Size, y[r].Size);
    EXPECT_EQ(x[r].Frames, y[r].Frames);
  }
  const auto s = a.Flow.Tick(), t = b.Flow.Tick();
  for (int c = 0; c < kFlowCategories; ++c) {
    EXPECT_EQ(s[c].Frames, t[c].Frames) << c;
    EXPECT_EQ(s[c].Bytes, t[c].Bytes) << c;
  }
}

TEST(BatchEntry, CountsAsThePerFrameEntryInAnyBatchSize) {
  const std::vector<TFrame> frames = MixedFrames();
  // The list holds 6000 recipe frames, 207 IPv6 frames (i % 29 == 0) and 194 short frames (i % 31
  // == 0), 6401 in all. Batches of 7 therefore end with 3 frames, and batches of 300 end with 101.
  for (size_t batchSize : {size_t(1), size_t(7), size_t(300)}) {
    SCOPED_TRACE(batchSize);
    TEngines single, batched;
    for (const TFrame& f : frames) {
      const auto n = static_cast<uint16_t>(f.size());
      single.Protocols.CountFrame(f.data(), n);
      single.Hosts.CountFrame(f.data(), n);
      single.Sizes.CountFrame(f.data(), n);
      single.Flow.CountFrame(f.data(), n);
    }
    // Checks the premise of the test: the host tables must really grow across batches, or the
    // comparison proves little.
    EXPECT_GT(single.Hosts.Count(htSendersIP), 5000u);
    std::vector<TAnalysisFrame> batch;
    for (size_t i = 0; i < frames.size(); i += batchSize) {
      batch.clear();
      for (size_t j = i; j < std::min(frames.size(), i + batchSize); ++j) {
        TAnalysisFrame f;
        f.Bytes = frames[j].data();
        f.Length = static_cast<uint16_t>(frames[j].size());
        // The batch entry reads headers that were located before the call, so each frame is
        // located before it is queued.
        LocateAnalysisHeaders(f);
        batch.push_back(f);
      }
      batched.Protocols.CountFrames(batch);
      batched.Hosts.CountFrames(batch);
      batched.Sizes.CountFrames(batch);
      batched.Flow.CountFrames(batch);
    }
    ExpectSame(single, batched);
  }
}

// Where the IP header and the ports are read from, for frames beyond plain Ethernet II.
TEST(AnalysisHeaders, WhichIpHeaderAndPortsCount) {
  // With a tag, the tag's EtherType goes at 12, the inner IPv4 type at 16, and the IP header at
  // `at` (18). The total length 40 covers the 20-byte IP header plus 20 bytes of TCP, and the
  // ports start at at+20.
  auto ipv4 = [](uint16_t tag, size_t at) {
    TFrame f(at + 60, 0);
    if (tag) {
      Put16(f, 12, tag);
      Put16(f, 16, 0x0800);
    } else {
      Put16(f, 12, 0x0800);
    }
    f[at] = 0x45;
    Put16(f, at + 2, 40);
    f[at + 9] = 6;
    Put16(f, at + 20, 1234);
    Put16(f, at + 22, 80);
    return f;
  };
  // PPPoE session EtherType 0x8864 with PPP protocol 0x0021 and an IPv4 header at 22. The expected
  // result is no IP version, because IP is only looked for right after the Ethernet or VLAN
  // header.
  TFrame pppoe(100, 0);
  Put16(pppoe, 12, 0x8864);
  Put16(pppoe, 20, 0x0021);
  pppoe[22] = 0x45;
  pppoe[31] = 6;
  TFrame shortTotal = ipv4(0, 14);
  Put16(shortTotal, 16, 12);  // total length below the header length
  TFrame ah = ipv4(0, 14);
  // Byte 23 (14+9) is the IP protocol, set to AH. Byte 34 (14+20) is the first byte of AH, set to
  // TCP. The expected protocol stays 51 with no ports, so the locator does not step past AH.
  ah[23] = 51;
  ah[34] = 6;  // AH carrying TCP
  TFrame wrongVersion = ipv4(0, 14);
  // 0x65 is version 6 with a header length of 5 words.
  wrongVersion[14] = 0x65;
  struct Case {
    const char* Name;
    TFrame Frame;
    uint8_t IpVersion, Protocol;
    bool HasPorts;
  };
  const Case cases[] = {
      {"plain", ipv4(0, 14), 4, 6, true},
      {"802.1Q tag", ipv4(0x8100, 18), 4, 6, true},
      {"old service tag 0x9100", ipv4(0x9100, 18), 4, 6, true},
      {"PPPoE: not right after the Ethernet header", pppoe, 0, 0, false},
      {"total length below the header length", shortTotal, 4, 6, false},
      {"AH: its protocol, no ports", ah, 4, 51, false},
      {"version 6 under EtherType IPv4", wrongVersion, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TAnalysisHeaders h =
        LocateAnalysisHeaders(c.Frame.data(), static_cast<uint16_t>(c.Frame.size()));
    // Even the cases the locator rejects as IP count as classified.
    EXPECT_TRUE(h.Classified);
    EXPECT_EQ(h.IpVersion, c.IpVersion);
    EXPECT_EQ(h.Protocol, c.Protocol);
    EXPECT_EQ(h.HasPorts, c.HasPorts);
    if (c.HasPorts) {
      EXPECT_EQ(h.SourcePort, 1234);
    }
  }
}

// Frames of links without an Ethernet header (raw IP, Linux cooked, BSD loopback) reach the
// engines with a header made for them: they count as captured (not 14 bytes more or 2 less), and
// the made header's zero addresses are no station.
TEST(BatchEntry, FramesOfOtherLinksCountAsCapturedAndTheirMadeAddressesAreNoHosts) {
  // The IPv4 total length is 60 - 14 = 46, so `packet` is exactly the IP packet.
  const TFrame ethernet = MakeFrame(TFrameRecipe{});  // 60 bytes, 46 of them the IPv4 packet
  const TFrame packet(ethernet.begin() + 14, ethernet.end());
  auto behind = [&packet](std::initializer_list<uint8_t> header) {
    TFrame frame(header.size() + packet.size());
    std::copy(header.begin(), header.end(), frame.begin());
    std::copy(packet.begin(), packet.end(), frame.begin() + static_cast<ptrdiff_t>(header.size()));
    return frame;
  };
  // The 16-byte cooked header makes 62 bytes, the 4-byte loopback header makes 50, and raw IP
  // stays at 46. These are the sizes expected below.
  const TFrame cooked = behind({0, 0, 0, 1, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0x08, 0x00});
  const TFrame null = behind({2, 0, 0, 0});  // BSD loopback, AF_INET
  const std::pair<TMediumType, const TFrame*> captured[] = {{TMediumType::RawIP, &packet},
                                                            {TMediumType::LinuxCooked, &cooked},
                                                            {TMediumType::Null, &null}};

  TEngines e;
  // The callback feeds each batch the batcher hands over to all four engines, as the per-frame
  // comparison above does.
  TAnalysisBatcher batcher(
      [&](TAnalysisFrames frames) {
        e.Protocols.CountFrames(frames);
        e.Hosts.CountFrames(frames);
        e.Sizes.CountFrames(frames);
        e.Flow.CountFrames(frames);
      },
      true);
  std::vector<uint8_t> form;
  for (const auto& [medium, frame] : captured) {
    // `form` is rewritten for each frame as an Ethernet-shaped frame. The returned origin travels
    // with it, so the engines can count the length as captured.
    const TLinkOrigin origin =
        EthernetFrameFromLink(medium, frame->data(), static_cast<uint32_t>(frame->size()), form);
    batcher.Add(form.data(), static_cast<uint16_t>(form.size()), origin);
  }
  batcher.Flush();

  std::vector<std::pair<uint16_t, uint64_t>> sizes;
  for (const TSizeItem& item : e.Sizes.Rows()) sizes.emplace_back(item.Size, item.Frames);
  EXPECT_EQ(sizes, (std::vector<std::pair<uint16_t, uint64_t>>{{46, 1}, {62, 1}, {50, 1}}));
  // 46 + 62 + 50 = 158 bytes. All three frames count as IPv4 under one frame-level row.
  const int64_t bytes = 46 + 62 + 50;
  const auto frames = e.Protocols.Rows(plFrame);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Proto, 0x0800);
  EXPECT_EQ(frames[0].Traffic, bytes);
  EXPECT_EQ(e.Protocols.Rows(plDestinationPort)[0].Traffic, bytes);
  // The made headers carry zero MAC addresses, and the engines count none of them as a sender
  // station.
  EXPECT_EQ(e.Hosts.Count(htSendersMAC), 0u);
  const auto ips = e.Hosts.Rows(htCombinedIP);
  ASSERT_EQ(ips.size(), 2u);
  EXPECT_EQ(ips[0].Traffic, bytes);
  EXPECT_EQ(e.Flow.Tick()[fcThrough].Bytes, static_cast<uint64_t>(bytes));

  // An Ethernet frame captured with zero addresses (the loopback device's) names its station.
  TFrameRecipe loopback;
  std::memset(loopback.MacDst, 0, 6);
  std::memset(loopback.MacSrc, 0, 6);
  const TFrame zeros = MakeFrame(loopback);
  // Added without an origin, this frame counts as plain Ethernet, so the same zero address now
  // counts as one sender.
  batcher.Add(zeros.data(), 60);
  batcher.Flush();
  EXPECT_EQ(e.Hosts.Count(htSendersMAC), 1u);
}

}  // namespace
}  // namespace tw
