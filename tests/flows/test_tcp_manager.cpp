// The TCP session manager, fed with small hand-made segment sequences.
#include <gtest/gtest.h>

#include "core/flows/flow_reconstruct.h"
#include "core/flows/tcp_manager.h"
#include "tests/flows/tcp_frames.h"

namespace tw::test {
namespace {

// Shorthand TCP flag sets for the segment lists below; each two-letter name is the bitwise OR of
// its single flags, for example PA is PSH together with ACK.
constexpr uint8_t S = kTcpSyn, A = kTcpAck, F = kTcpFin, R = kTcpRst, SA = kTcpSyn | kTcpAck,
                  PA = kTcpPsh | kTcpAck, FA = kTcpFin | kTcpAck;

// The server endpoint gets port 80, below the client's 40000; the mid-stream test relies on that
// to decide roles. The IPv6 case passes its own addresses here.
TConversation Conv(const char* client = "10.0.0.1", const char* server = "10.0.0.2") {
  TConversation c;
  c.Client = Ep(client, 40000);
  c.Server = Ep(server, 80);
  return c;
}

// Both checksum checks are off here: the checksum test shows the builder's arguments are CheckIp,
// then CheckTcp. Finish is where a hole that never fills gets skipped. The tests reuse one list
// across calls and still expect a single flow, so each rebuild's result replaces the list's old
// contents.
void Rebuild(const std::vector<std::vector<uint8_t>>& frames, TDecoderList& flows) {
  TFlowBuilder builder(flows, false, false);
  for (const auto& f : frames) builder.Add(f);
  builder.Finish();
}

// Each case must reconstruct into exactly one flow. The missing-byte counts default to zero, so
// only the unfilled-hole case sets them.
struct TCase {
  const char* Name;
  TConversation Conv;
  std::string Client, Server;  // expected streams of the single flow
  // Missing bytes are the sequence space skipped over holes. Example: "abc" covers c0+1..c0+3 and
  // "xyz" starts at c0+8, so c0+4..c0+7 is missing, giving 4 for the client side.
  uint64_t ClientMissing = 0, ServerMissing = 0;
};

TEST(TcpManager, ReassemblesOneSession) {
  // The SYN uses one sequence number, so each side's first data byte is at its initial number plus
  // one.
  const uint32_t c0 = 1000, s0 = 5000;
  // 0xFFFFFFFA + 1 puts "01234" at 0xFFFFFFFB..0xFFFFFFFF, and w + 6 wraps to 0. The following
  // segments therefore sit past the wrap, and "klm" arrives before the "abcde" hole is filled.
  const uint32_t w = 0xFFFFFFFA;  // six bytes before the wrap
  // In the overlap case, "abcd" covers 1..4 and "XXef" (3..6) adds only "ef". "ij" (9..10) is
  // held. "ghIJk" (7..11) arrives in order and is given whole, so the held "ij" is dropped.
  // Finally "KL" (11..12) adds only "L".
  std::vector<TCase> cases = {
      {"in order with handshake and teardown",
       Conv()
           .C(c0, 0, S)
           .S(s0, c0 + 1, SA)
           .C(c0 + 1, s0 + 1, A)
           .C(c0 + 1, s0 + 1, PA, "GET /")
           .C(c0 + 6, s0 + 1, PA, " HTTP/1.0\r\n")
           .S(s0 + 1, c0 + 17, PA, "200")
           .C(c0 + 17, s0 + 4, FA)
           .S(s0 + 4, c0 + 18, FA),
       "GET / HTTP/1.0\r\n", "200"},
      {"out of order segments wait for the hole",
       Conv()
           .C(c0, 0, S)
           .S(s0, c0 + 1, SA)
           .C(c0 + 4, s0 + 1, PA, "def")
           .C(c0 + 7, s0 + 1, PA, "ghi")
           .C(c0 + 1, s0 + 1, PA, "abc"),
       "abcdefghi", ""},
      {"retransmissions are given once",
       Conv()
           .C(c0, 0, S)
           .C(c0, 0, S)
           .S(s0, c0 + 1, SA)
           .S(s0, c0 + 1, SA)
           .C(c0 + 1, s0 + 1, PA, "hello")
           .C(c0 + 1, s0 + 1, PA, "hello")
           .S(s0 + 1, c0 + 6, PA, "world")
           .S(s0 + 1, c0 + 6, PA, "world"),
       "hello", "world"},
      // Bytes already delivered are not given again; held bytes that in-order data covers are
      // dropped (as tshark's follow does).
      {"overlapping segments give each byte once",
       Conv()
           .C(c0, 0, S)
           .C(c0 + 1, 0, PA, "abcd")
           .C(c0 + 3, 0, PA, "XXef")
           .C(c0 + 9, 0, PA, "ij")
           .C(c0 + 7, 0, PA, "ghIJk")
           .C(c0 + 11, 0, PA, "KL"),
       "abcdefghIJkL", ""},
      {"sequence numbers wrap around",
       Conv()
           .C(w, 0, S)
           .S(s0, w + 1, SA)
           .C(w + 1, s0 + 1, PA, "01234")
           .C(w + 6, s0 + 1, PA, "56789")
           .C(w + 16, s0 + 1, PA, "klm")
           .C(w + 11, s0 + 1, PA, "abcde"),
       "0123456789abcdeklm", ""},
      {"handshake seen out of order (SYN+ACK first)",
       Conv()
           .S(s0, c0 + 1, SA)
           .C(c0, 0, S)
           .C(c0 + 1, s0 + 1, A)
           .C(c0 + 1, s0 + 1, PA, "req")
           .S(s0 + 1, c0 + 4, PA, "resp"),
       "req", "resp"},
      {"a hole that never fills is skipped at the end and counted",
       Conv().C(c0, 0, S).C(c0 + 1, 0, PA, "abc").C(c0 + 8, 0, PA, "xyz"), "abcxyz", "", 4, 0},
      {"a zero-length keep-alive and a SYN retransmission add nothing",
       Conv()
           .C(c0, 0, S)
           .S(s0, c0 + 1, SA)
           .C(c0 + 1, s0 + 1, PA, "ab")
           .C(c0 + 2, s0 + 1, A, "b")
           .C(c0, 0, S)
           .C(c0 + 3, s0 + 1, PA, "c"),
       "abc", ""},
      {"payload of a SYN counts after the SYN's own sequence number",
       Conv().C(c0, 0, S, "early").S(s0, c0 + 6, SA).C(c0 + 6, s0 + 1, PA, "late"), "earlylate",
       ""},
      {"IPv6 endpoints",
       Conv("2001:db8::1", "2001:db8::2")
           .C(c0, 0, S)
           .S(s0, c0 + 1, SA)
           .C(c0 + 1, s0 + 1, PA, "six")
           .S(s0 + 1, c0 + 4, PA, "ok"),
       "six", "ok"},
  };
  // A fresh list per case keeps flows from earlier cases out of the count. A failing ASSERT inside
  // this loop ends the whole test, skipping the remaining cases.
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDecoderList flows;
    Rebuild(c.Conv.Frames, flows);
    ASSERT_EQ(flows.Count(), 1u);
    const TDecoderItem& flow = flows[0];
    // The client is the flow's source in every case, including the one where the SYN+ACK is seen
    // first.
    EXPECT_EQ(flow.SAddr(), c.Conv.Client.Addr);
    EXPECT_EQ(flow.SPort(), c.Conv.Client.Port);
    EXPECT_EQ(flow.DAddr(), c.Conv.Server.Addr);
    EXPECT_EQ(flow.DPort(), c.Conv.Server.Port);
    EXPECT_EQ(Stream(flow, fdCTOS), c.Client);
    EXPECT_EQ(Stream(flow, fdSTOC), c.Server);
    EXPECT_EQ(flow.MissingBytes(fdCTOS), c.ClientMissing);
    EXPECT_EQ(flow.MissingBytes(fdSTOC), c.ServerMissing);
    // The total counts only delivered bytes. In the hole case it is 6, not the 10 bytes the
    // sequence numbers span.
    EXPECT_EQ(flow.TotalLen(), c.Client.size() + c.Server.size());
  }
}

TEST(TcpManager, MidStreamRolesFollowThePorts) {
  // No handshake: the first segment seen comes from the server; the lower port is the server.
  TDecoderList flows;
  TConversation c = Conv();
  // "tail of a response" is 18 bytes, so the client's acknowledgement 7018 is just past it.
  c.S(7000, 2000, PA, "tail of a response").C(2000, 7018, PA, "next request");
  Rebuild(c.Frames, flows);
  ASSERT_EQ(flows.Count(), 1u);
  EXPECT_EQ(flows[0].SPort(), 40000);
  EXPECT_EQ(flows[0].DPort(), 80);
  EXPECT_EQ(Stream(flows[0], fdSTOC), "tail of a response");
  EXPECT_EQ(Stream(flows[0], fdCTOS), "next request");

  // A SYN+ACK names its sender the server, whatever the ports.
  TConversation up = Conv();
  // The server's port is now above the client's, so only the SYN+ACK can name the server.
  up.Server.Port = 50000;
  up.S(1, 100, SA).C(100, 2, PA, "x");
  // Same list as above; the expected count is still one.
  Rebuild(up.Frames, flows);
  ASSERT_EQ(flows.Count(), 1u);
  EXPECT_EQ(flows[0].DPort(), 50000);
}

TEST(TcpManager, PortReuseGivesEachSessionItsOwnFlow) {
  TConversation c = Conv();
  // The first session closes with FINs both ways. The new SYN on the same ports, with a distant
  // sequence number, starts a second flow.
  c.C(100, 0, S)
      .S(900, 101, SA)
      .C(101, 901, PA, "first")
      .S(901, 106, PA, "one")
      .C(106, 904, FA)
      .S(904, 107, FA)
      .C(50000, 0, S)
      .S(7000, 50001, SA)
      .C(50001, 7001, PA, "second")
      .S(7001, 50007, PA, "two")
      // A late retransmission of the first session's data stays out of the second flow.
      .C(101, 901, PA, "first");
  TDecoderList flows;
  Rebuild(c.Frames, flows);
  ASSERT_EQ(flows.Count(), 2u);
  EXPECT_EQ(flows[0].N(), 1u);
  EXPECT_EQ(flows[1].N(), 2u);
  EXPECT_EQ(Stream(flows[0], fdCTOS), "first");
  EXPECT_EQ(Stream(flows[0], fdSTOC), "one");
  EXPECT_EQ(Stream(flows[1], fdCTOS), "second");
  EXPECT_EQ(Stream(flows[1], fdSTOC), "two");

  // The new connection may also go the other way round: its SYN names the new client.
  TConversation back = Conv();
  // The client's RST ends the first session. The next SYN comes from the port-80 side, which
  // becomes the client of the second flow; the checks below expect source port 80.
  back.C(100, 0, S)
      .S(900, 101, SA)
      .C(101, 901, R)
      .S(3000, 0, S)
      .C(4000, 3001, SA)
      .S(3001, 4001, PA, "reverse");
  Rebuild(back.Frames, flows);
  ASSERT_EQ(flows.Count(), 2u);
  EXPECT_EQ(flows[1].SPort(), 80);
  // Data from the former server now lands in the client-to-server stream of the new flow.
  EXPECT_EQ(Stream(flows[1], fdCTOS), "reverse");
}

// Server "abc" occupies 2..4 and "ghi" 8..10, so 5..7 are never seen. The client's acknowledgement
// of 11 covers "ghi" and forces its delivery with a gap of 3.
TEST(TcpManager, AckPastAHoleDeliversWithoutWaitingForTheEnd) {
  // Server bytes 4..6 never reach the capture; when the client acknowledges past them, the held
  // segment is delivered before the client's next request, marked with the gap.
  TConversation c = Conv();
  c.C(1, 0, S)
      .S(1, 2, SA)
      .C(2, 2, PA, "q1")
      .S(2, 4, PA, "abc")
      .S(8, 4, PA, "ghi")
      .C(4, 11, PA, "q2");
  TDecoderList flows;
  Rebuild(c.Frames, flows);
  ASSERT_EQ(flows.Count(), 1u);
  const auto& chunks = flows[0].DataList();
  // Expected order of chunks: "q1", "abc", "ghi", then "q2". "ghi" comes before "q2" because it is
  // delivered when that acknowledgement arrives.
  ASSERT_EQ(chunks.size(), 4u);
  std::string ghi(chunks[2].Bytes().begin(), chunks[2].Bytes().end());
  EXPECT_EQ(ghi, "ghi");
  EXPECT_EQ(chunks[2].Direction(), fdSTOC);
  EXPECT_EQ(chunks[2].GapBefore(), 3u);
  EXPECT_EQ(chunks[3].Direction(), fdCTOS);
  EXPECT_EQ(flows[0].MissingBytes(fdSTOC), 3u);
}

// The 10 payload bytes span 2..11 and only 4 were captured. That leaves 6 missing before "abc" at
// 12, which is chunk 1 after "0123".
TEST(TcpManager, FramesCutShortMarkTheMissingTail) {
  TConversation c = Conv();
  c.C(1, 0, S).C(2, 0, PA, "0123456789").C(12, 0, PA, "abc");
  // The payload ends the frame, so trimming the frame's tail removes payload bytes only.
  c.Frames[1].resize(c.Frames[1].size() - 6);  // the capture kept 4 of 10 payload bytes
  TDecoderList flows;
  Rebuild(c.Frames, flows);
  ASSERT_EQ(flows.Count(), 1u);
  EXPECT_EQ(Stream(flows[0], fdCTOS), "0123abc");
  EXPECT_EQ(flows[0].DataList()[1].GapBefore(), 6u);
}

TEST(TcpManager, ChecksumsAreCheckedOnlyWhenAsked) {
  TConversation c = Conv();
  c.C(1, 0, S).C(2, 0, PA, "good").C(6, 0, PA, "bad!");
  std::vector<uint8_t>& bad = c.Frames[2];
  bad[bad.size() - 1] ^= 0x01;  // payload no longer matches the TCP checksum
  // Sequence number 10 directly follows "bad!" (6..9), so this segment would be in order if kept.
  std::vector<uint8_t> badIp = TcpFrame(c.Client, c.Server, 10, 0, PA, "more");
  // Offset 14 skips the Ethernet header; bytes 10 and 11 of the IPv4 header hold its checksum.
  badIp[14 + 10] ^= 0x10;  // IPv4 header checksum
  c.Frames.push_back(badIp);

  // With the TCP check on, "bad " is dropped. With the IP check on, "more" is dropped. Each check
  // removes only its own frame.
  struct {
    bool CheckIp, CheckTcp;
    const char* Expected;
  } rows[] = {
      {false, false, "goodbad more"},
      {false, true, "goodmore"},
      {true, false, "goodbad "},
      {true, true, "good"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.CheckIp << row.CheckTcp);
    TDecoderList flows;
    TFlowBuilder builder(flows, row.CheckIp, row.CheckTcp);
    for (const auto& f : c.Frames) builder.Add(f);
    builder.Finish();
    // Frames that fail a check leave the session itself in place, so a single flow remains.
    ASSERT_EQ(flows.Count(), 1u);
    std::string got = Stream(flows[0], fdCTOS);
    // The flipped bit turns '!' into a space.
    EXPECT_EQ(got, row.Expected);
  }
}

TEST(TcpManager, ReportsEveryFrameBackAndClosesSessions) {
  TConversation c = Conv();
  c.C(1, 0, S).S(1, 2, SA).C(2, 2, FA).S(2, 3, FA);
  // A 60-byte frame whose EtherType bytes are 0x0806 (ARP) and whose other bytes are zero.
  std::vector<uint8_t> arp(60, 0);
  arp[12] = 0x08;
  arp[13] = 0x06;
  // Ten bytes cannot hold an Ethernet header; the manager reports this as Malformed rather than
  // NotTcp.
  std::vector<uint8_t> runt(10, 0);

  TTcpSessionManager manager;
  std::vector<std::pair<uint64_t, TTcpReturnReason>> returned;
  int closed = 0, created = 0;
  std::string data;
  TTcpManagerCallbacks cb;
  // Setting need to false refuses payload for this session. This is why no data reaches OnClient
  // below.
  cb.OnCreate = [&](TTcpSession&, bool& need) {
    ++created;
    need = false;  // this owner wants no payload
  };
  cb.OnClient = [&](TTcpSession&, std::span<const uint8_t> d, uint64_t) {
    data.append(d.begin(), d.end());
  };
  cb.OnClose = [&](TTcpSession& s) {
    ++closed;
    EXPECT_TRUE(s.Closed());
  };
  // Every frame handed in comes back through OnReturn with its tag and a reason: four conversation
  // frames plus three extra gives the seven checked below.
  cb.OnReturn = [&](uint64_t tag, TTcpReturnReason why) { returned.emplace_back(tag, why); };
  manager.SetCallbacks(cb);
  // The frame index serves as the tag, so the first four returns carry tags 0 to 3.
  for (size_t i = 0; i < c.Frames.size(); ++i) manager.ProcessPacket(c.Frames[i], i);
  manager.ProcessPacket(arp, 10);
  manager.ProcessPacket(runt, 11);
  // A data segment after both FINs is still reported as Processed. The created counter shows it
  // starts no new session.
  manager.ProcessPacket(TcpFrame(c.Client, c.Server, 3, 3, PA, "dropped"), 12);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(data, "");
  ASSERT_EQ(returned.size(), 7u);
  EXPECT_EQ(returned[4], std::make_pair(uint64_t(10), TTcpReturnReason::NotTcp));
  EXPECT_EQ(returned[5], std::make_pair(uint64_t(11), TTcpReturnReason::Malformed));
  EXPECT_EQ(returned[6], std::make_pair(uint64_t(12), TTcpReturnReason::Processed));

  // After a reset, the tests expect the next session to get id 1 again.
  manager.ResetSessions();
  EXPECT_EQ(manager.SessionCount(), 0u);
  manager.ProcessPacket(c.Frames[0]);
  EXPECT_EQ(manager.Session(0).Id(), 1u);
}

}  // namespace
}  // namespace tw::test
