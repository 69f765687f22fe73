// Live capture on the loopback interface: real datagrams through the whole session.
#include <gtest/gtest.h>

#include "core/capture/capture_session.h"
#include "core/shared/capture_list.h"
#include "core/shared/settings.h"
#include "tests/capture/live_support.h"

using namespace tw;
using namespace tw::test;

namespace {

// Returns the index of the first entry whose adapter config is named `name`, or -1 when no entry
// is; with a duplicate name the earlier index wins.
int EntryOf(const std::vector<TAdapterListItem>& items, const std::string& name) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Config->Name() == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

TEST(LiveLoopback, DatagramsArriveInOrderWithTheirBytesAndTimes) {
  TW_SKIP_WITHOUT_ROOT();
  // The capture list and its counters are process-wide, so each test empties them, drops any
  // callbacks and restores the default buffer policy before capturing.
  ClearCaptureBuffer();
  CaptureList().SetCallbacks({});
  CaptureList().SetBufferPolicy(TBufferPolicy{});

  THNPSManager manager;
  ASSERT_EQ(manager.Initialize(), 0) << manager.LastError();
  TCaptureSession session(manager);
  const auto& items = session.BuildAdapterList();
  const int lo = EntryOf(items, "lo");
  ASSERT_GE(lo, 0);
  // An entry's text is the adapter name followed by one address in brackets; lo shows its IPv4
  // address.
  EXPECT_EQ(items[lo].Text, "lo [127.0.0.1]");
  // Start captures on the entry chosen here, so the adapter must be selected first.
  session.AdapterChanged(lo);

  TUdpReceiver receiver;
  // A port of 0 means the receiver holds no bound socket, and the filter below would then match
  // nothing useful.
  ASSERT_NE(receiver.Port(), 0);
  const uint16_t port = receiver.Port();
  // Other programs may use the loopback interface at the same time: keep only our datagrams.
  session.SetFrameFilter([port](const uint8_t* data, uint16_t size) {
    return UdpDestinationPort(data, size) == port;
  });
  ASSERT_EQ(session.Start(0), TCaptureSession::srStarted);
  EXPECT_TRUE(session.Active());
  // LinkSpeedText turns 0 library units into "0", so an interface that reports no speed shows that
  // text.
  EXPECT_EQ(session.LinkSpeed(), "0") << "the loopback interface has no link speed";

  // Taken before the first send and after the last arrival, so every stored timestamp must lie
  // between the two, give or take the slack.
  const TDateTime before = NowDateTime();
  TUdpSender sender;
  const int count = 20;
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(sender.Send(port, "datagram " + std::to_string(i) + std::string(i * 37, 'x')));
  EXPECT_TRUE(WaitFor([&] { return CaptureListCount() >= count; }));
  const TDateTime after = NowDateTime();
  session.Stop();
  EXPECT_FALSE(session.Active());
  EXPECT_GE(session.SessionCaptured(), static_cast<uint64_t>(count));

  TListLock<TCaptureList> lock(CaptureList());
  // Exactly `count`, because the filter let no other loopback traffic into the list.
  ASSERT_EQ(CaptureList().Count(), static_cast<size_t>(count));
  // TDateTime counts in days, so one second is 1/86400 of a unit.
  const double slack = 1.0 / 86400;  // one second
  for (int i = 0; i < count; ++i) {
    const TCaptureItem& item = CaptureList()[i];
    // N numbers the stored items from 0 in the order they were stored.
    EXPECT_EQ(item.N(), static_cast<uint32_t>(i));
    EXPECT_EQ(UdpPayload(item.BytesPointer(), item.BytesLength()),
              "datagram " + std::to_string(i) + std::string(i * 37, 'x'));
    // The IPv4 header starts after the 14-byte Ethernet header; its source address begins at byte
    // 12 and its destination at byte 16, and both start with 127 on loopback.
    const uint8_t* ip = item.BytesPointer() + 14;
    EXPECT_EQ(ip[12], 127);
    EXPECT_EQ(ip[16], 127);
    EXPECT_GE(item.TimeStamp(), before - slack);
    EXPECT_LE(item.TimeStamp(), after + slack);
    if (i > 0) {
      // Timestamps never go backwards from one item to the next.
      EXPECT_GE(item.TimeStamp(), CaptureList()[i - 1].TimeStamp());
    }
  }
}

TEST(LiveLoopback, FramesAboveTheEthernetMaximumAreKeptWhole) {
  TW_SKIP_WITHOUT_ROOT();
  ClearCaptureBuffer();
  CaptureList().SetCallbacks({});
  CaptureList().SetBufferPolicy(TBufferPolicy{});
  THNPSManager manager;
  ASSERT_EQ(manager.Initialize(), 0) << manager.LastError();
  TCaptureSession session(manager);
  const auto& items = session.BuildAdapterList();
  ASSERT_GE(EntryOf(items, "lo"), 0);
  session.AdapterChanged(EntryOf(items, "lo"));
  TUdpReceiver receiver;
  const uint16_t port = receiver.Port();
  session.SetFrameFilter([port](const uint8_t* data, uint16_t size) {
    return UdpDestinationPort(data, size) == port;
  });
  ASSERT_EQ(session.Start(0), TCaptureSession::srStarted);
  TUdpSender sender;
  // 30000 bytes is far above the 1514-byte Ethernet frame maximum, so a capture that cut frames at
  // that size would fail the payload comparison.
  const std::string payload(30000, 'z');
  ASSERT_TRUE(sender.Send(port, payload));
  EXPECT_TRUE(WaitFor([&] { return CaptureListCount() >= 1; }));
  session.Stop();
  TListLock<TCaptureList> lock(CaptureList());
  // One datagram gives one stored frame holding the whole payload.
  ASSERT_EQ(CaptureList().Count(), 1u);
  EXPECT_EQ(UdpPayload(CaptureList()[0].BytesPointer(), CaptureList()[0].BytesLength()), payload);
}
