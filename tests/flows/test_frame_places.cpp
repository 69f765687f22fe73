// Where each frame of a capture went in a reconstruction: the flow that holds its segment and the
// first chunk it delivered (or the next one to come), for showing a frame's session.
#include <gtest/gtest.h>

#include "core/flows/flow_reconstruct.h"
#include "core/shared/capture_list.h"
#include "tests/flows/tcp_frames.h"

namespace tw::test {
namespace {

TEST(FramePlaces, EachFrameFindsItsFlowAndItsBytes) {
  // Two connections on the same addresses and ports, one after the other, with an ARP frame,
  // a segment that waits behind a hole, and a frame of another connection in between.
  TConversation a, b, other;
  a.Client = b.Client = Ep("10.1.1.1", 40000);
  a.Server = b.Server = Ep("10.1.1.2", 80);
  other.Client = Ep("10.9.9.9", 5000);
  other.Server = Ep("10.1.1.2", 80);
  a.C(1, 0, kTcpSyn)               // 1 opens flow 1
      .S(1, 2, kTcpSyn | kTcpAck)  // 2 no payload: the newest flow on its endpoints
      .C(2, 2, kTcpAck)            // 3
      .C(2, 2, kTcpAck, "GET")     // 4 chunk 0
      .S(2, 5, kTcpAck, "200")     // 5 chunk 1
      .C(10, 5, kTcpAck, "later")  // 6 waits behind a hole: the next chunk, 2
      .C(5, 5, kTcpAck, "12345")   // 7 fills it: chunk 2
      .C(15, 5, kTcpRst);          // 8 after the last chunk
  other.C(100, 0, kTcpSyn);        // 9 opens flow 2
  b.C(5000, 0, kTcpSyn).C(5001, 0, kTcpAck, "again");  // 10, 11: flow 3, its chunk 0

  TCaptureList& frames = CaptureList();
  frames.Clear();
  std::vector<uint8_t> arp(60, 0);
  arp[12] = 0x08;
  arp[13] = 0x06;
  frames.Append(arp.data(), uint16_t(arp.size()), 0);  // 0
  for (const TConversation* c : {&a, &other, &b})
    for (const auto& f : c->Frames) frames.Append(f.data(), uint16_t(f.size()), 0);

  TDecoderList flows;
  std::vector<TFramePlace> places;
  TReconstructOptions options;
  options.FramePlaces = &places;
  ReconstructFlows(frames, flows, options);
  ASSERT_EQ(flows.Count(), 3u);
  ASSERT_EQ(places.size(), frames.Count());
  const uint32_t afterLast = static_cast<uint32_t>(flows[0].DataList().size());
  const TFramePlace expected[] = {{0, 0}, {1, 0}, {1, 0},         {1, 0}, {1, 0}, {1, 1},
                                  {1, 2}, {1, 2}, {1, afterLast}, {2, 0}, {3, 0}, {3, 0}};
  ASSERT_EQ(std::size(expected), places.size());
  for (size_t i = 0; i < places.size(); ++i) {
    EXPECT_EQ(places[i].Flow, expected[i].Flow) << "frame " << i;
    EXPECT_EQ(places[i].Chunk, expected[i].Chunk) << "frame " << i;
  }
  // The chunks named are the frames' own bytes.
  auto chunk = [&](const TFramePlace& p) {
    auto bytes = flows[p.Flow - 1].DataList()[p.Chunk].Bytes();
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(chunk(places[4]), "GET");
  EXPECT_EQ(chunk(places[5]), "200");
  EXPECT_EQ(chunk(places[7]), "12345");
  EXPECT_EQ(chunk(places[11]), "again");

  // Without the option nothing is kept; a later pass replaces what an earlier one left.
  places.assign(3, TFramePlace{9, 9});
  options.FramePlaces = nullptr;
  ReconstructFlows(frames, flows, options);
  EXPECT_EQ(places.size(), 3u);
  options.FramePlaces = &places;
  frames.Clear();
  frames.Append(arp.data(), uint16_t(arp.size()), 0);
  ReconstructFlows(frames, flows, options);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].Flow, 0u);
  frames.Clear();
}

}  // namespace
}  // namespace tw::test
