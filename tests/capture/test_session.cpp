// The capture session without a live adapter: its texts, the CPU meter, the hardware modes and
// the frame handler fed with hand-made frames.
#include <gtest/gtest.h>

#include <atomic>

#include "core/capture/capture_session.h"
#include "core/capture/cpu_usage.h"
#include "core/capture/hardware_filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "core/shared/settings.h"
#include "tests/common/test_support.h"

using namespace tw;

TEST(LinkSpeedText, LibraryUnitsToText) {
  struct {
    uint64_t Units;
    const char* Text;
  } cases[] = {
      {1000000, "100 Mbps"}, {96, "9 Kbps"}, {100000000, "10000 Mbps"},      {9999, "999 Kbps"},
      {10000, "1 Mbps"},     {0, "0"},       {4000000000ull, "400000 Mbps"},  // 400 Gbit/s does not
                                                                              // overflow
  };
  for (const auto& c : cases) EXPECT_EQ(LinkSpeedText(c.Units), c.Text) << c.Units;
}

TEST(AdapterList, TextsAndOrder) {
  auto make = [](const char* description, std::vector<const char*> ips, THWAddr mac) {
    auto cfg = std::make_shared<THNAdapterConfig>();
    // Name and description are both set to the given text.
    cfg->FName = description;
    cfg->FDescription = description;
    for (const char* ip : ips) {
      TIPAddr a;
      EXPECT_TRUE(TIPAddr::Parse(ip, a));
      cfg->FIPs.push_back(a);
    }
    cfg->FMAC = mac;
    return THNAdapterConfigPtr(cfg);
  };
  const uint8_t macBytes[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  auto items =
      AdapterListItems({make("wlan0", {}, THWAddr::Create(macBytes)),
                        make("eth1", {"10.0.0.7", "fe80::1"}, {}), make("Eth0", {"fe80::2"}, {})});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Text, "Eth0 [fe80::2]");
  EXPECT_EQ(items[1].Text, "eth1 [10.0.0.7]");
  EXPECT_EQ(items[2].Text, "wlan0 [00-1A-2B-3C-4D-5E]");
  EXPECT_EQ(items[1].Config->Name(), "eth1");

  try {
    // An empty adapter list throws TError instead of returning no items.
    AdapterListItems({});
    FAIL() << "an empty list must fail";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "No network adapters found");
  }
}

TEST(CPUUsage, BusyShareSinceLastReading) {
  TCPUUsage meter;
  TSystemTimes t{1000, 3000, 2000};  // idle, kernel (idle included), user
  // The first reading only sets the baseline the next one is measured against.
  meter.Reading(t);
  // 100 ticks kernel of which 50 idle, 100 ticks user: 150 busy of 200
  EXPECT_EQ(meter.Reading({1050, 3100, 2100}), 75);
  EXPECT_EQ(meter.Reading({1050, 3100, 2100}), 0) << "no time passed";
  EXPECT_EQ(meter.Reading({1053, 3103, 2100}), 0) << "all idle";
  // Idle 0, kernel 1, user 2: all 3 ticks busy, 100.
  EXPECT_EQ(meter.Reading({1053, 3104, 2102}), 100);
  // Idle 2, kernel 3, user 0: 1 busy tick of 3 is 33.3, given as 33.
  EXPECT_EQ(meter.Reading({1055, 3107, 2102}), 33) << "truncated, not rounded";
  EXPECT_EQ(meter.Reading({0, 0, 0}), 0) << "counters that went back count as no time";
}

TEST(CPUUsage, ProcStatLine) {
  // user nice system idle iowait irq softirq steal guest guest_nice
  TSystemTimes t =
      ParseProcStat("cpu  100 5 40 800 10 3 2 7 0 0\ncpu0 50 2 20 400 5 1 1 3 0 0\nintr 1\n");
  EXPECT_EQ(t.User, 105u);
  EXPECT_EQ(t.Idle, 810u);
  EXPECT_EQ(t.Kernel, 40u + 3 + 2 + 810);
  // Text without a "cpu" line yields all-zero times.
  TSystemTimes none = ParseProcStat("intr 1\n");
  EXPECT_EQ(none.Kernel + none.User + none.Idle, 0u);
  TSystemTimes live = ReadSystemTimes();
  EXPECT_GT(live.Kernel + live.User, 0u) << "this machine's /proc/stat";
}

TEST(HardwareMode, MacFilterValues) {
  EXPECT_EQ(MacFilterOfHardwareMode(0, false), kMacFilterPromiscuous);
  EXPECT_EQ(MacFilterOfHardwareMode(1, false), kMacFilterOwnAll);
  EXPECT_EQ(MacFilterOfHardwareMode(2, false), kMacFilterOwnReceived);
  EXPECT_EQ(MacFilterOfHardwareMode(3, false), kMacFilterBroadcast);
  // A wireless adapter gets the own-all filter whatever mode is asked for.
  for (int mode = 0; mode < 4; ++mode)
    EXPECT_EQ(MacFilterOfHardwareMode(mode, true), kMacFilterOwnAll) << "wireless, mode " << mode;
}

TEST(HardwareMode, LinksWithoutOwnAddressKeepOwnTraffic) {
  THWAddr none;
  // With no own address on the link, own-all becomes an empty expression, which keeps everything;
  // own-received on a cooked link keeps inbound traffic only.
  EXPECT_EQ(MacFilterExpression(kMacFilterOwnAll, TMediumType::Ethernet, none), "") << "loopback";
  EXPECT_EQ(MacFilterExpression(kMacFilterOwnAll, TMediumType::RawIP, none), "");
  EXPECT_EQ(MacFilterExpression(kMacFilterOwnReceived, TMediumType::LinuxCooked, none),
            "(inbound)");
  EXPECT_EQ(MacFilterExpression(0, TMediumType::Ethernet, none), "less 0")
      << "no mode keeps nothing";
}

namespace {

// The tag goes into byte 0, and the test EtherType is written only when all 14 header bytes fit.
std::vector<uint8_t> Frame(size_t size, uint8_t tag) {
  std::vector<uint8_t> f(size, 0);
  if (size > 0) f[0] = tag;
  if (size >= 14) {
    f[12] = 0x88;
    f[13] = 0xB5;
  }
  return f;
}

class FrameHandler : public ::testing::Test {
 protected:
  // Each test starts with an empty list holding up to 1000 frames under the stop policy, and a
  // stop callback that counts requests and keeps the last reason.
  void SetUp() override {
    ClearCaptureBuffer();
    CaptureList().SetCallbacks({});
    SetPolicy(1000, moStopCapture);
    FSession.SetCallbacks({[this](const std::string& reason) {
      ++FStopRequests;
      FStopReason = reason;
    }});
    FSession.InstallStoreCallbacks();
  }
  void TearDown() override {
    CaptureList().SetCallbacks({});
    ClearCaptureBuffer();
  }
  static void SetPolicy(int size, int action) {
    TBufferPolicy p;
    p.MemAllocated = size;
    p.MemOverflowAction = action;
    CaptureList().SetBufferPolicy(p);
  }
  void Deliver(const std::vector<uint8_t>& frame, int64_t seconds = 1700000000,
               uint32_t nanoseconds = 0) {
    // Fills the packet as the capture thread would, with captured and original lengths equal to
    // the frame size, then calls the session's handler directly, bypassing any adapter.
    FPacket.Assign(frame.data(), static_cast<uint32_t>(frame.size()),
                   static_cast<uint32_t>(frame.size()), seconds, nanoseconds,
                   TMediumType::Ethernet);
    FSession.HNQueuePacketReceive(FPacket, frame.data(), static_cast<uint32_t>(frame.size()));
  }
  static uint8_t Tag(size_t index) {
    TListLock<TCaptureList> lock(CaptureList());
    // The list is read under its lock, since the handler may write to it.
    return CaptureList()[index].BytesPointer()[0];
  }

  THNPSManager FManager;
  TCaptureSession FSession{FManager};
  THNPacket FPacket;
  int FStopRequests = 0;
  std::string FStopReason = "unset";
};

}  // namespace

TEST_F(FrameHandler, ShortFramesAreCountedNotStored) {
  // Frames of 0, 1 and 13 bytes are counted as captured but none is stored.
  for (size_t size : {0, 1, 13}) Deliver(Frame(size, 1));
  EXPECT_EQ(CaptureCounters().Captured, 3u);
  EXPECT_EQ(CaptureListCount(), 0u);
  Deliver(Frame(14, 2));
  EXPECT_EQ(CaptureCounters().Captured, 4u);
  // With no frame filter set, the 14-byte frame passes and is stored, counted both captured and
  // filtered.
  EXPECT_EQ(CaptureCounters().Filtered, 1u);
  ASSERT_EQ(CaptureListCount(), 1u);
  TListLock<TCaptureList> lock(CaptureList());
  EXPECT_EQ(CaptureList()[0].BytesLength(), 14);
}

TEST_F(FrameHandler, FilterDecidesAndTimeStampIsTheKernels) {
  FSession.SetFrameFilter([](const uint8_t* data, uint16_t size) {
    return size >= 14 && data[0] % 2 == 0;  // keep even tags
  });
  Deliver(Frame(60, 1));
  Deliver(Frame(60, 2), 1700000000, 250000000);
  Deliver(Frame(60, 3));
  EXPECT_EQ(CaptureCounters().Captured, 3u);
  ASSERT_EQ(CaptureListCount(), 1u);
  EXPECT_EQ(Tag(0), 2);
  TListLock<TCaptureList> lock(CaptureList());
  // The stored time is the packet's own timestamp converted from Unix seconds and nanoseconds, not
  // the moment of delivery.
  EXPECT_DOUBLE_EQ(CaptureList()[0].TimeStamp(), DateTimeFromUnix(1700000000, 250000000));
}

TEST_F(FrameHandler, StoreErrorsStayInsideTheHandler) {
  FSession.SetFrameFilter([](const uint8_t*, uint16_t) -> bool { throw TError("broken"); });
  // An exception from the filter is caught inside the handler; the frame still counts as captured
  // but is not stored.
  EXPECT_NO_THROW(Deliver(Frame(60, 1)));
  EXPECT_EQ(CaptureCounters().Captured, 1u);
  EXPECT_EQ(CaptureListCount(), 0u);
}

TEST_F(FrameHandler, BufferFullOutsideACaptureRequestsNoStop) {
  // Files loaded into a full buffer reach the same stop callback; no capture runs then.
  SetPolicy(5, moStopCapture);
  // Eight frames into room for five: five are kept, and with no capture running the stop callback
  // is not called.
  for (uint8_t i = 0; i < 8; ++i) Deliver(Frame(60, i));
  EXPECT_EQ(CaptureListCount(), 5u);
  EXPECT_EQ(FStopRequests, 0) << "no capture runs, so nobody is asked to stop";
}

TEST_F(FrameHandler, FrameLimitRequestsOneStop) {
  FSession.SetFrameLimit(3);
  for (uint8_t i = 0; i < 5; ++i) Deliver(Frame(60, i));
  // The limit of 3 asks for one stop with an empty reason and detaches the queue's handler, yet
  // all five directly delivered frames are stored.
  EXPECT_EQ(CaptureListCount(), 5u) << "frames delivered directly still reach the handler";
  EXPECT_EQ(FStopRequests, 1);
  EXPECT_EQ(FStopReason, "");
  EXPECT_FALSE(FSession.Queue().HasHandler()) << "the handler is detached first";
}

TEST_F(FrameHandler, StartRefusedWhileBufferIsFull) {
  SetPolicy(2, moStopCapture);
  Deliver(Frame(60, 1));
  Deliver(Frame(60, 2));
  // Two frames fill the two-frame buffer, so the stop policy refuses a start and the session stays
  // inactive.
  EXPECT_EQ(FSession.Start(0), TCaptureSession::srBufferFull);
  EXPECT_FALSE(FSession.Active());
  SetPolicy(2, moResetBuffer);
  // With the reset policy a full buffer is no reason to refuse; without adapters the start
  // fails with the layer's message instead.
  try {
    // With the reset policy the start goes on to the adapter and fails, since FManager was never
    // initialized and no adapter was chosen.
    FSession.Start(0);
    FAIL() << "no adapter was chosen";
  } catch (const TSdkError& e) {
    EXPECT_STREQ(e.what(), "Internal error: Adapter config was not defined");
  }
  EXPECT_FALSE(FSession.Active());
}
