// The data-flow list: icon rule, sorting, size question, reconstruction from the capture list.
#include <gtest/gtest.h>

#include "core/flows/flow_list.h"
#include "core/flows/flow_reconstruct.h"
#include "core/shared/capture_list.h"
#include "core/shared/formatting.h"
#include "tests/flows/tcp_frames.h"

namespace tw::test {
namespace {

// Either port decides, whichever side holds it (80 as the client's port is still web), and 443
// matches no rule. When both ports match, the rows show file transfer beating both mail kinds, and
// each mail kind beating web.
TEST(FlowList, IconRuleLaterMatchesWin) {
  struct {
    uint16_t Client, Server;
    int16_t Icon;
  } rows[] = {
      {40000, 80, fiWeb},
      {80, 40000, fiWeb},
      {40000, 110, fiMailRetrieval},
      {109, 40000, fiMailRetrieval},
      {40000, 143, fiMailRetrieval},
      {40000, 25, fiMailSubmission},
      {40000, 21, fiFileTransfer},
      {40000, 443, fiOther},
      {25, 80, fiMailSubmission},
      {21, 110, fiFileTransfer},
      {80, 110, fiMailRetrieval},
      {21, 25, fiFileTransfer},
  };
  for (const auto& row : rows)
    EXPECT_EQ(FlowIconIndex(row.Client, row.Server), row.Icon) << row.Client << " " << row.Server;
}

// Only the address of Ep is used, since the ports come separately. A zero payload makes no AddData
// call, so the flow has no chunk; any payload goes client to server as 'x' bytes.
void AddFlow(TDecoderList& list, const char* client, uint16_t cport, const char* server,
             uint16_t sport, size_t payload, const char* shost = "") {
  TDecoderItem& flow = list.Add(Ep(client, 0).Addr, cport, Ep(server, 0).Addr, sport);
  std::vector<uint8_t> bytes(payload, 'x');
  if (payload) list.AddData(flow, fdCTOS, bytes);
  flow.SetSHost(shost);
}

// Flow numbers follow the order of Add, so an unsorted list reads 1, 2, 3.
std::vector<uint32_t> Numbers(const TDecoderList& list) {
  std::vector<uint32_t> n;
  for (size_t i = 0; i < list.Count(); ++i) n.push_back(list[i].N());
  return n;
}

TEST(FlowList, SortingFlipsWithEveryClick) {
  TDecoderList list;
  AddFlow(list, "10.0.0.1", 5000, "10.0.0.9", 80, 300, "beta");
  AddFlow(list, "9.0.0.1", 6000, "10.0.0.8", 25, 20, "Alpha");
  AddFlow(list, "2001:db8::1", 4000, "10.0.0.7", 443, 1000, "alpha");
  int tag = 0;
  SortFlows(list, fcClient, tag);  // first click: descending
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(Numbers(list), (std::vector<uint32_t>{3, 1, 2}));
  SortFlows(list, fcClient, tag);  // second: ascending, IPv4 numerically before IPv6
  EXPECT_EQ(Numbers(list), (std::vector<uint32_t>{2, 1, 3}));
  EXPECT_EQ(FlowColumnText(list[0], fcClient), "9.0.0.1");

  struct {
    int Column;
    std::vector<uint32_t> Order;  // after a click that sorts ascending
  } rows[] = {
      {fcN, {1, 2, 3}},          {fcClientHost, {2, 3, 1}}, {fcServer, {3, 2, 1}},
      {fcClientPort, {3, 1, 2}}, {fcServerPort, {2, 1, 3}}, {fcSessionLen, {2, 1, 3}},
  };
  for (const auto& row : rows) {
    // Each row starts from the same count, whatever the previous row left. Session length, for
    // example, gives 20, 300 and 1000 bytes, which is flows 2, 1, 3.
    tag = 1;  // the next click makes it even: ascending
    SortFlows(list, row.Column, tag);
    EXPECT_EQ(Numbers(list), row.Order) << kFlowColumnCaptions[row.Column];
  }

  TDecoderList empty;
  tag = 4;
  // An empty list counts no click, so tag stays 4.
  SortFlows(empty, fcN, tag);
  EXPECT_EQ(tag, 4);
}

TEST(FlowList, ColumnTextsAndTheSizeQuestion) {
  TDecoderList list;
  AddFlow(list, "192.168.1.2", 51000, "2001:db8::80", 80, 2048);
  const TDecoderItem& flow = list[0];
  std::vector<std::string> texts;
  // Both host columns are empty because no host was set.
  for (int c = 0; c < kFlowColumnCount; ++c) texts.push_back(FlowColumnText(flow, c));
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "192.168.1.2", "", "2001:db8::80", "", "51000",
                                             "80", FormatByteSize(2048)}));

  // Exactly 1048576 bytes needs no question; one byte more does.
  EXPECT_FALSE(FlowNeedsQuestion(1048576));
  EXPECT_TRUE(FlowNeedsQuestion(1048577));
  EXPECT_EQ(FlowSizeQuestion(1048577),
            "This TCP session is longer than a megabyte (" + FormatByteSize(1048577) +
                ").\r\nIts processing may take a few minutes. Do you want to display it anyway?");
}

TEST(FlowList, HostNamesGoToEveryFlowOfTheAddress) {
  TDecoderList list;
  AddFlow(list, "10.0.0.1", 1, "10.0.0.2", 80, 0);
  AddFlow(list, "10.0.0.3", 2, "10.0.0.1", 80, 0);
  AddFlow(list, "10.0.0.2", 3, "10.0.0.3", 80, 0);
  std::vector<TIPAddr> order = list.DistinctAddresses();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].Text(), "10.0.0.1");
  EXPECT_EQ(order[1].Text(), "10.0.0.2");
  EXPECT_EQ(order[2].Text(), "10.0.0.3");
  // The indices are the flows touched. Flow 0 has the address as client, so its SHost changes, and
  // flow 1 has it as server, so its DHost changes. Flow 2 never uses 10.0.0.1.
  EXPECT_EQ(list.ApplyHostName(order[0], "one.example"), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(list[0].SHost(), "one.example");
  EXPECT_EQ(list[1].DHost(), "one.example");
  EXPECT_EQ(list[2].SHost(), "");
}

TEST(FlowList, ReconstructionReadsTheCaptureList) {
  TConversation c;
  c.Client = Ep("10.1.1.1", 40000);
  c.Server = Ep("10.1.1.2", 21);
  c.C(1, 0, kTcpSyn)
      .S(1, 2, kTcpSyn | kTcpAck)
      .C(2, 2, kTcpAck, "USER x\r\n")
      .S(2, 10, kTcpAck, "331\r\n");
  // The shared capture list is cleared first so no other frames are read, and it is cleared again
  // at the end.
  TCaptureList& frames = CaptureList();
  frames.Clear();
  // A zero frame with EtherType 0x0806 in bytes 12 and 13 is not TCP and must yield no flow.
  std::vector<uint8_t> arp(60, 0);
  arp[12] = 0x08;
  arp[13] = 0x06;
  frames.Append(arp.data(), uint16_t(arp.size()), 0);
  for (const auto& f : c.Frames) frames.Append(f.data(), uint16_t(f.size()), 0);

  TDecoderList flows;
  size_t progressCalls = 0;
  TReconstructOptions options;
  options.Progress = [&](size_t, size_t) { ++progressCalls; };
  for (int pass = 0; pass < 2; ++pass) {  // a second pass gives the same flows, numbered anew
    ReconstructFlows(frames, flows, options);
    ASSERT_EQ(flows.Count(), 1u);
    EXPECT_EQ(flows[0].N(), 1u);
    EXPECT_EQ(flows[0].ImgIdx(), fiFileTransfer);
    // The 8 bytes of "USER x" with CR LF plus the 5 of "331" with CR LF give 13 bytes in two
    // chunks; the handshake frames carry none.
    EXPECT_EQ(flows[0].TotalLen(), 13u);
    EXPECT_EQ(flows.PayloadBytes(), 13u);
    EXPECT_EQ(flows[0].DataList().size(), 2u);
  }
  // Neither pass leaves a lock on the capture list.
  EXPECT_EQ(frames.LockCount(), 0);

  // No TCP at all: no flows.
  frames.Clear();
  frames.Append(arp.data(), uint16_t(arp.size()), 0);
  ReconstructFlows(frames, flows, options);
  EXPECT_TRUE(flows.Empty());
  frames.Clear();
  EXPECT_EQ(FlowProgressText(7, 9), "7 of 9 packets processed");
}

}  // namespace
}  // namespace tw::test
