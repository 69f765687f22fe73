// Live capture and sending on a veth pair inside a network namespace made for the test. Each
// test runs its body in a child process inside the namespace (its /sys then shows the pair).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "core/capture/adapter.h"
#include "core/capture/capture_session.h"
#include "core/capture/hardware_filter.h"
#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/sdk_result.h"
#include "core/shared/settings.h"
#include "tests/capture/live_support.h"
#include "tests/common/granted_helper.h"
#include "tests/common/test_support.h"

using namespace tw;
using namespace tw::test;

// Defines the test `Name`, which makes a namespace and runs `InNamespace.DISABLED_Name` there.
#define TW_VETH_TEST(Name)                                 \
  TEST(VethLive, Name) {                                   \
    TW_SKIP_WITHOUT_ROOT();                                \
    TVethNamespace ns;                                     \
    RunTestInNamespace(ns, "InNamespace.DISABLED_" #Name); \
  }                                                        \
  TEST(InNamespace, DISABLED_##Name)

// The same, and once more as an ordinary user that holds no capability and captures and sends
// through a capture helper granted the rights: both routes must behave alike.
#define TW_VETH_TEST_BOTH_ROUTES(Name)                                                   \
  TEST(VethLive, Name##ThroughTheHelperAsAUser) {                                        \
    TW_SKIP_WITHOUT_ROOT();                                                              \
    TGrantedHelper helper;                                                               \
    if (!helper.Ready()) GTEST_SKIP() << "live helper test skipped: " << helper.Error(); \
    TVethNamespace ns;                                                                   \
    RunTestInNamespaceAsUser(ns, "InNamespace.DISABLED_" #Name, helper);                 \
  }                                                                                      \
  TW_VETH_TEST(Name)

namespace {

// IsTestFrame compares bytes 12 and 13 with this value in network order, high byte first.
constexpr uint16_t kTestEtherType = 0x88B5;  // local experimental

bool IsTestFrame(const uint8_t* data, uint32_t size) {
  // A frame needs 14 bytes before its EtherType can be read; anything shorter is never a test
  // frame.
  return size >= 14 && data[12] == 0x88 && data[13] == 0xB5;
}

THNAdapterConfigPtr Config(THNPSManager& manager, const std::string& name) {
  // Initializes the manager on first use, when it holds no adapter configs yet; FindAdapter gives
  // null when no adapter has that name.
  if (manager.AdapterConfigs().empty()) manager.Initialize();
  return manager.FindAdapter(name);
}

// A test frame: destination, source, our EtherType, then `tag` and a byte pattern.
std::vector<uint8_t> TestFrame(const THWAddr& dst, const THWAddr& src, size_t size, uint8_t tag) {
  // The frame is never shorter than the 14-byte header, even when a smaller size is asked for; a
  // size of 14 gives a header-only frame.
  std::vector<uint8_t> f(std::max<size_t>(size, 14));
  std::memcpy(f.data(), dst.FValue, 6);
  std::memcpy(f.data() + 6, src.FValue, 6);
  f[12] = kTestEtherType >> 8;
  f[13] = kTestEtherType & 0xFF;
  // Byte i is i*7+tag kept to 8 bits; for size 60 and tag 2, byte 15 is 107, so frames of
  // different tags differ throughout.
  for (size_t i = 14; i < size; ++i) f[i] = static_cast<uint8_t>(i * 7 + tag);
  // Byte 14 carries the tag itself, which the tests read back to tell which frame arrived.
  if (size > 14) f[14] = tag;
  return f;
}

THWAddr Mac(const char* text) {
  unsigned b[6];
  // Parses six colon-separated hexadecimal bytes; each value is cut to 8 bits when copied.
  std::sscanf(text, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
  uint8_t bytes[6];
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(b[i]);
  return THWAddr::Create(bytes);
}

int EntryOf(const std::vector<TAdapterListItem>& items, const std::string& name) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Config->Name() == name) return static_cast<int>(i);
  return -1;
}

// MemAllocated here counts stored frames: with 50 the list stops growing at 50 items in the
// buffer-full test below.
void ResetCaptureList(int memAllocated, int action) {
  CaptureList().SetCallbacks({});
  ClearCaptureBuffer();
  TBufferPolicy policy;
  policy.MemAllocated = memAllocated;
  policy.MemOverflowAction = action;
  CaptureList().SetBufferPolicy(policy);
}

// A tun interface held open by this process: what is written to it arrives on the interface,
// what is sent out of the interface can be read here. Gone when the object goes.
class TTunDevice {
 public:
  // IFF_TUN makes a layer-3 interface and IFF_NO_PI drops the packet-information prefix, so reads
  // and writes carry bare IP packets; the descriptor is non-blocking so Read can poll it.
  explicit TTunDevice(const char* name) {
    FFd = open("/dev/net/tun", O_RDWR | O_NONBLOCK);
    // On any early failure FUp stays false, so Up() reports it and the caller can print errno.
    if (FFd < 0) return;
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    // The request is zero-initialized and at most IFNAMSIZ-1 bytes are copied, so the name stays
    // terminated.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(FFd, TUNSETIFF, &request) != 0) return;
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    // SIOCGIFFLAGS replaces the tun flags in the request with the interface's current flags, so
    // setting IFF_UP below keeps the others; FUp is true only when both calls succeed.
    FUp = ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    FUp = FUp && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    close(s);
  }
  ~TTunDevice() {
    if (FFd >= 0) close(FFd);
  }
  bool Up() const { return FUp; }
  bool Write(const std::vector<uint8_t>& packet) {
    // A short write counts as failure.
    return write(FFd, packet.data(), packet.size()) == static_cast<ssize_t>(packet.size());
  }
  // The next packet sent out of the interface that `keep` accepts, or nothing within a second.
  std::vector<uint8_t> Read(const std::function<bool(const std::vector<uint8_t>&)>& keep) {
    // Each poll reads at most one packet; with the non-blocking descriptor read returns at once
    // when nothing is queued, and packets that `keep` rejects are dropped while polling goes on.
    std::vector<uint8_t> packet;
    WaitFor(
        [&] {
          uint8_t buffer[2048];
          const ssize_t n = read(FFd, buffer, sizeof buffer);
          if (n <= 0) return false;
          packet.assign(buffer, buffer + n);
          return keep(packet);
        },
        std::chrono::seconds(1));
    return packet;
  }

 private:
  int FFd = -1;
  bool FUp = false;
};

// An IPv4/UDP packet from 10.9.0.2 to 10.9.0.1 port 9 with `payload` (checksums left 0).
std::vector<uint8_t> IPv4Udp(const std::string& payload) {
  const uint8_t header[28] = {0x45, 0, 0,  0, 0, 0, 0x40, 0,    64, 17, 0, 0, 10, 9,
                              0,    2, 10, 9, 0, 1, 0x30, 0x39, 0,  9,  0, 0, 0,  0};
  std::vector<uint8_t> p(sizeof header + payload.size());
  std::memcpy(p.data(), header, sizeof header);
  std::memcpy(p.data() + sizeof header, payload.data(), payload.size());
  // Bytes 2-3 are the IPv4 total length, high byte first; for the 12-byte payload "into the tun"
  // the packet is 40 bytes.
  p[2] = static_cast<uint8_t>(p.size() >> 8);
  p[3] = static_cast<uint8_t>(p.size());
  // Bytes 24-25 are the UDP length: total minus the 20-byte IPv4 header, so 20 for a 12-byte
  // payload.
  p[24] = static_cast<uint8_t>((p.size() - 20) >> 8);
  p[25] = static_cast<uint8_t>(p.size() - 20);
  return p;
}

}  // namespace

TW_VETH_TEST_BOTH_ROUTES(SentFramesArriveByteForByte) {
  THNPSManager manager;
  auto va = Config(manager, "va");
  auto vb = Config(manager, "vb");
  ASSERT_TRUE(va && vb);

  THNAdapter sender;
  sender.SetConfig(va);
  // Sending on an adapter that is not open yet is refused with HNERR_ADAPTER_STATE rather than
  // attempted.
  const std::vector<uint8_t> probe = TestFrame(vb->MACAddress(), va->MACAddress(), 60, 0);
  EXPECT_EQ(sender.SyncSend(probe.data(), probe.size()), HNERR_ADAPTER_STATE) << "not open yet";
  ASSERT_EQ(sender.OpenAdapter(), HNERR_OK) << sender.LastError();

  // The collector keeps only frames with the test EtherType, so other traffic on vb stays out of
  // the comparison.
  TFrameCollector collected(IsTestFrame);
  THNAdapter receiver;
  receiver.SetConfig(vb);
  receiver.SetOnPacketRecv(collected.Handler());
  ASSERT_EQ(receiver.OpenAdapter(), HNERR_OK) << receiver.LastError();
  // One library unit is 100 bit/s (LinkSpeedText maps 100000000 units to "10000 Mbps"), so 10
  // Gbit/s is 100000000 units.
  EXPECT_EQ(receiver.GetLinkSpeed(), 100000000u) << "veth reports 10 Gbit/s";

  ASSERT_EQ(sender.UpdateAdapterStatistics(), HNERR_OK);
  // Counters are read before sending so the later differences count only this test's frames; other
  // traffic can only raise them, hence the >= checks.
  const uint64_t sentBefore = sender.TranWithoutErr();
  ASSERT_EQ(receiver.UpdateAdapterStatistics(), HNERR_OK);
  const uint64_t receivedBefore = receiver.RecvWithoutErr();

  std::vector<std::vector<uint8_t>> frames;
  uint8_t tag = 0;
  // Sizes cover a header-only frame, one payload byte, 60 bytes and one above it, a middle size
  // and the 1514-byte Ethernet maximum, tagged 0 to 5.
  for (size_t size : {14, 15, 60, 61, 1000, 1514})
    frames.push_back(TestFrame(vb->MACAddress(), va->MACAddress(), size, tag++));
  for (const auto& f : frames)
    ASSERT_EQ(sender.SyncSend(f.data(), f.size()), HNERR_OK) << sender.LastError();
  EXPECT_TRUE(WaitFor([&] { return collected.Count() >= frames.size(); }));
  // Equality means every frame arrived once, in sending order and with its exact length, so the
  // 14- and 15-byte frames were not padded.
  EXPECT_EQ(collected.Frames(), frames);

  // Too big for the link: refused with the system's reason, and the adapter carries on.
  std::vector<uint8_t> huge = TestFrame(vb->MACAddress(), va->MACAddress(), 9000, 9);
  // The refused frame must leave the adapter usable, and the error text names the interface it was
  // sent on.
  EXPECT_EQ(sender.SyncSend(huge.data(), huge.size()), HNERR_ADAPTER_REQUEST);
  EXPECT_NE(sender.LastError().find("va"), std::string::npos) << sender.LastError();
  ASSERT_EQ(sender.SyncSend(frames[2].data(), frames[2].size()), HNERR_OK);
  // Exactly one more frame: the refused 9000-byte frame never arrived, only the resent 60-byte
  // one.
  EXPECT_TRUE(WaitFor([&] { return collected.Count() == frames.size() + 1; }));

  ASSERT_EQ(sender.UpdateAdapterStatistics(), HNERR_OK);
  ASSERT_EQ(receiver.UpdateAdapterStatistics(), HNERR_OK);
  EXPECT_GE(sender.TranWithoutErr() - sentBefore, frames.size() + 1);
  EXPECT_GE(receiver.RecvWithoutErr() - receivedBefore, frames.size() + 1);
  // Missed counts frames the capture dropped; none may be lost at this rate.
  EXPECT_EQ(receiver.Missed(), 0u);
  EXPECT_EQ(receiver.CloseAdapter(), HNERR_OK);
  EXPECT_EQ(sender.CloseAdapter(), HNERR_OK);
}

TW_VETH_TEST_BOTH_ROUTES(HardwareModesKeepAndDropWhatTheyShould) {
  THNPSManager manager;
  auto va = Config(manager, "va");
  auto vb = Config(manager, "vb");
  ASSERT_TRUE(va && vb);
  // Frames from peer enter vb from outside, so they test what vb's receiving side keeps.
  THNAdapter peer;  // sends towards vb
  peer.SetConfig(va);
  ASSERT_EQ(peer.OpenAdapter(), HNERR_OK) << peer.LastError();

  // Frames a socket sends never come back to the same socket: the own frames leave vb through
  // an adapter of their own.
  THNAdapter ownSender;
  ownSender.SetConfig(vb);
  ASSERT_EQ(ownSender.OpenAdapter(), HNERR_OK) << ownSender.LastError();

  TFrameCollector collected(IsTestFrame);
  THNAdapter adapter;  // captures on vb
  adapter.SetConfig(vb);
  adapter.SetOnPacketRecv(collected.Handler());
  ASSERT_EQ(adapter.OpenAdapter(), HNERR_OK) << adapter.LastError();

  const THWAddr own = vb->MACAddress();
  // A locally administered unicast address that belongs to neither interface, so only promiscuous
  // capture sees frames sent to it.
  const THWAddr other = Mac("02:00:00:00:00:99");
  // tag -> what the frame is
  const std::map<uint8_t, std::string> kinds = {
      {1, "to own"}, {2, "to other"}, {3, "broadcast"}, {4, "multicast"}, {5, "sent by own"}};
  // Each case pairs a hardware mode with the tags it must keep; tag 5 is sent from vb's own
  // address by ownSender, so only modes that keep own traffic show it.
  struct {
    int HardwareMode;
    std::set<uint8_t> Kept;
  } cases[] = {
      {0, {1, 2, 3, 4, 5}},  // promiscuous
      {1, {1, 5}},           // owner all
      {2, {1}},              // owner received
      {3, {3, 4}},           // broadcast
      {0, {1, 2, 3, 4, 5}},  // and back, while still capturing
  };
  for (const auto& c : cases) {
    // Switched while the adapter captures, as the filter editor does.
    ASSERT_EQ(SetupHardware(c.HardwareMode, adapter), HNERR_OK) << adapter.LastError();
    // The MAC filter is applied asynchronously; waiting makes the frames sent next meet the new
    // mode, and an empty MacFilterError confirms it took.
    ASSERT_TRUE(adapter.WaitMacFilterApplied(std::chrono::seconds(5)));
    ASSERT_EQ(adapter.MacFilterError(), "");
    // Cleared after the switch so frames caught under the previous mode do not count for this one.
    collected.Clear();
    auto send = [](THNAdapter& from, const std::vector<uint8_t>& f) {
      ASSERT_EQ(from.SyncSend(f.data(), f.size()), HNERR_OK) << from.LastError();
    };
    send(peer, TestFrame(own, va->MACAddress(), 60, 1));
    send(peer, TestFrame(other, va->MACAddress(), 60, 2));
    send(peer, TestFrame(Mac("ff:ff:ff:ff:ff:ff"), va->MACAddress(), 60, 3));
    send(peer, TestFrame(Mac("01:00:5e:00:00:fb"), va->MACAddress(), 60, 4));
    send(ownSender, TestFrame(other, own, 60, 5));
    // WaitFor stops once enough frames arrived; the sleep gives frames that should have been
    // dropped time to show up as well.
    WaitFor([&] { return collected.Count() >= c.Kept.size(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // anything more would show now
    std::set<uint8_t> kept;
    // Byte 14 is the tag TestFrame wrote; a set is compared, so only which kinds were kept
    // matters.
    for (const auto& f : collected.Frames()) kept.insert(f[14]);
    std::string got;
    // Names the kept kinds for the failure message.
    for (uint8_t t : kept) got += kinds.at(t) + "; ";
    EXPECT_EQ(kept, c.Kept) << "hardware mode " << c.HardwareMode << " kept: " << got;
  }
}

TW_VETH_TEST_BOTH_ROUTES(SessionCountsShortFramesWithoutStoringThem) {
  // Room for 1000 frames with the stop policy, far more than this test sends.
  ResetCaptureList(1000, moStopCapture);
  THNPSManager manager;
  ASSERT_EQ(manager.Initialize(), HNERR_OK);
  THNAdapter peer;
  peer.SetConfig(manager.FindAdapter("va"));
  ASSERT_EQ(peer.OpenAdapter(), HNERR_OK) << peer.LastError();
  auto vb = manager.FindAdapter("vb");

  TCaptureSession session(manager);
  const auto& items = session.BuildAdapterList();
  session.AdapterChanged(EntryOf(items, "vb"));
  session.SetFrameFilter(
      [](const uint8_t* data, uint16_t size) { return IsTestFrame(data, size); });
  // The kernel refuses to send frames shorter than an Ethernet header; cutting the frames at
  // 13 bytes makes them arrive that short.
  for (uint32_t keep : {13u, 14u}) {
    ClearCaptureBuffer();
    // The first argument is the length frames are cut at; 13 is one byte short of an Ethernet
    // header, 14 is exactly one.
    session.ConfigureQueue(keep, 1000);
    ASSERT_EQ(session.Start(0), TCaptureSession::srStarted);
    // While the session runs LinkSpeed shows vb's 10 Gbit/s; after Stop it is "0".
    EXPECT_EQ(session.LinkSpeed(), "10000 Mbps");
    for (uint8_t i = 0; i < 5; ++i) {
      auto f = TestFrame(vb->MACAddress(), Mac("02:00:00:00:00:01"), 60, i);
      ASSERT_EQ(peer.SyncSend(f.data(), f.size()), HNERR_OK);
    }
    EXPECT_TRUE(WaitFor([&] { return session.SessionCaptured() >= 5; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session.Stop();
    EXPECT_EQ(session.LinkSpeed(), "0");
    // Both lengths count all five frames as captured; only the stored count differs.
    EXPECT_EQ(CaptureCounters().Captured, 5u) << keep;
    if (keep == 13) {
      // At 13 bytes every frame is shorter than an Ethernet header, so each is counted but none
      // stored.
      EXPECT_EQ(CaptureListCount(), 0u);
    } else {
      ASSERT_EQ(CaptureListCount(), 5u);
      TListLock<TCaptureList> lock(CaptureList());
      // At 14 bytes each stored frame holds just the header, cut from its 60 bytes.
      EXPECT_EQ(CaptureList()[4].BytesLength(), 14);
    }
  }
}

TW_VETH_TEST_BOTH_ROUTES(BufferFullPoliciesStopOrResetAtMemAllocated) {
  THNPSManager manager;
  ASSERT_EQ(manager.Initialize(), HNERR_OK);
  THNAdapter peer;
  peer.SetConfig(manager.FindAdapter("va"));
  ASSERT_EQ(peer.OpenAdapter(), HNERR_OK) << peer.LastError();
  const THWAddr to = manager.FindAdapter("vb")->MACAddress();

  // Each policy gets a fresh session and a list with room for 50 frames, then 80 frames are sent:
  // 30 more than fit.
  for (int action : {moStopCapture, moResetBuffer}) {
    ResetCaptureList(50, action);
    TCaptureSession session(manager);
    // Installs the session's handling for list events, so a full buffer reaches the stop callback
    // counted below.
    session.InstallStoreCallbacks();
    std::atomic<int> stops{0};
    session.SetCallbacks({[&](const std::string&) { ++stops; }});
    const auto& items = session.BuildAdapterList();
    session.AdapterChanged(EntryOf(items, "vb"));
    session.SetFrameFilter(
        [](const uint8_t* data, uint16_t size) { return IsTestFrame(data, size); });
    ASSERT_EQ(session.Start(0), TCaptureSession::srStarted);
    for (int i = 0; i < 80; ++i) {
      auto f = TestFrame(to, Mac("02:00:00:00:00:01"), 60, static_cast<uint8_t>(i));
      ASSERT_EQ(peer.SyncSend(f.data(), f.size()), HNERR_OK);
    }
    if (action == moStopCapture) {
      EXPECT_TRUE(WaitFor([&] { return stops > 0; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // The callback only asks for a stop; the session keeps running until Stop is called.
      EXPECT_TRUE(session.Active()) << "the program stops the session, on its own thread";
      session.Stop();
      // The full buffer asks for a stop exactly once, and the first 50 frames, tags 0 to 49, are
      // kept in order.
      EXPECT_EQ(stops, 1);
      ASSERT_EQ(CaptureListCount(), 50u);
      TListLock<TCaptureList> lock(CaptureList());
      for (int i = 0; i < 50; ++i) EXPECT_EQ(CaptureList()[i].BytesPointer()[14], i);
    } else {
      // SessionStored reaching 80 means every frame went through the store, including those after
      // the reset.
      EXPECT_TRUE(WaitFor([&] { return session.SessionStored() >= 80; }));
      session.Stop();
      EXPECT_EQ(stops, 0);
      // The reset empties the list when frame 50 arrives and numbering restarts: frame 50 becomes
      // item 0 with N 0, so 30 items with tags 50 to 79 remain.
      ASSERT_EQ(CaptureListCount(), 30u);
      TListLock<TCaptureList> lock(CaptureList());
      for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(CaptureList()[i].N(), static_cast<uint32_t>(i));
        EXPECT_EQ(CaptureList()[i].BytesPointer()[14], 50 + i);
      }
    }
    if (action == moStopCapture) {
      // Only the stop policy refuses a start while full; the reset policy has no full state that
      // blocks a start.
      EXPECT_EQ(session.Start(0), TCaptureSession::srBufferFull) << "a full buffer refuses a start";
    }
  }
  // Leaves the shared list with a roomy stop policy for whatever runs next in this process.
  ResetCaptureList(1000, moStopCapture);
}

TW_VETH_TEST_BOTH_ROUTES(AnyDeviceFramesGetAnEthernetHeader) {
  ResetCaptureList(1000, moStopCapture);
  THNPSManager manager;
  ASSERT_EQ(manager.Initialize(), HNERR_OK);
  // "any" is listed only after the WAN monitor is on and the list is refreshed.
  EXPECT_EQ(manager.FindAdapter("any"), nullptr) << "offered only with the WAN monitor on";
  manager.SetWanMonitorState(true);
  ASSERT_EQ(manager.RefreshAdapterList(), HNERR_OK);
  ASSERT_NE(manager.FindAdapter("any"), nullptr);
  // Its frames carry no Ethernet header, so the program adds one.
  EXPECT_FALSE(manager.FindAdapter("any")->IsEthernet());

  TCaptureSession session(manager);
  const auto& items = session.BuildAdapterList();
  const int any = EntryOf(items, "any");
  ASSERT_GE(any, 0);
  // With no address of its own, the entry shows the description and an all-zero MAC.
  EXPECT_EQ(items[any].Text,
            "any (Pseudo-device that captures on all interfaces) [00-00-00-00-00-00]");
  session.AdapterChanged(any);
  TUdpReceiver receiver;
  const uint16_t port = receiver.Port();
  session.SetFrameFilter([port](const uint8_t* data, uint16_t size) {
    return UdpDestinationPort(data, size) == port;
  });
  ASSERT_EQ(session.Start(0), TCaptureSession::srStarted);
  TUdpSender sender;
  ASSERT_TRUE(sender.Send(port, "through any"));
  EXPECT_TRUE(WaitFor([&] { return CaptureListCount() >= 1; }));
  session.Stop();
  TListLock<TCaptureList> lock(CaptureList());
  ASSERT_GE(CaptureList().Count(), 1u);
  const TCaptureItem& item = CaptureList()[0];
  // The added header has zero MAC addresses and the IPv4 EtherType 0x0800, and the UDP payload
  // sits where an Ethernet frame would put it.
  EXPECT_TRUE(item.MacSrc().IsZero());
  EXPECT_TRUE(item.MacDst().IsZero());
  EXPECT_EQ(item.Frame(), 0x0800);
  EXPECT_EQ(UdpPayload(item.BytesPointer(), item.BytesLength()), "through any");
}

TW_VETH_TEST_BOTH_ROUTES(HardwareModeChangesUnderTheFilterLockWhileFramesArrive) {
  // The filter hands its hardware mode to the adapter while holding its lock, and the capture
  // thread needs that lock for every frame: the change must not wait for the capture thread.
  ResetCaptureList(100000, moResetBuffer);
  THNPSManager manager;
  ASSERT_EQ(manager.Initialize(), HNERR_OK);
  THNAdapter peer;
  peer.SetConfig(manager.FindAdapter("va"));
  ASSERT_EQ(peer.OpenAdapter(), HNERR_OK) << peer.LastError();
  const THWAddr to = manager.FindAdapter("vb")->MACAddress();

  TCaptureSession session(manager);
  const auto& items = session.BuildAdapterList();
  session.AdapterChanged(EntryOf(items, "vb"));
  session.SetFrameFilter(
      [](const uint8_t* data, uint16_t size) { return GlobalFilter().Match(data, size); });
  ASSERT_EQ(session.Start(0), TCaptureSession::srStarted);

  std::atomic<bool> stop{false};
  // Sends one frame about every millisecond until `stop` is set, so the capture thread keeps
  // asking for the filter lock.
  std::thread traffic([&] {
    auto f = TestFrame(to, Mac("02:00:00:00:00:01"), 60, 1);
    while (!stop) {
      peer.SyncSend(f.data(), f.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Waits until the capture thread is busy with frames before the lock is taken.
  ASSERT_TRUE(WaitFor([&] { return session.SessionCaptured() > 10; }));
  std::future<int> changed;  // outlives the lock: a waiting change can finish once it is gone
  bool returned = false;
  {
    TFilterLock lock(GlobalFilter());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // frames now wait for the lock
    // Runs the change on its own thread: if it waited for the capture thread, which waits for the
    // lock held here, it could not finish within the 5 seconds.
    changed = std::async(std::launch::async, [&] { return session.SetupHardware(hmOwnerAll); });
    returned = changed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  }
  EXPECT_TRUE(returned) << "the change waited for the capture thread, which waits for the lock";
  // get() is called after the lock is released, so even a change that timed out completes.
  EXPECT_EQ(changed.get(), HNERR_OK);
  EXPECT_TRUE(session.Adapter().WaitMacFilterApplied(std::chrono::seconds(5)));
  // Traffic stops before the session does, and the thread is joined while `peer` is still alive.
  stop = true;
  traffic.join();
  session.Stop();
}

// Not a TW_VETH_TEST: containers may have no tun device, which is a reason to skip.
TEST(VethLive, TunPacketsGainAnEthernetHeaderAndLoseItWhenSent) {
  TW_SKIP_WITHOUT_ROOT();
  // Without read and write access to /dev/net/tun the tun interface cannot be made, so the test is
  // skipped.
  if (access("/dev/net/tun", R_OK | W_OK) != 0)
    GTEST_SKIP() << "live tun test skipped: this system has no /dev/net/tun";
  TVethNamespace ns;
  RunTestInNamespace(ns, "InNamespace.DISABLED_TunPacketsGainAnEthernetHeaderAndLoseItWhenSent");
}
TEST(InNamespace, DISABLED_TunPacketsGainAnEthernetHeaderAndLoseItWhenSent) {
  ResetCaptureList(1000, moStopCapture);
  // Made inside the test's namespace; the interface goes away when `tun` is destroyed.
  TTunDevice tun("twtun0");
  ASSERT_TRUE(tun.Up()) << "cannot make the tun interface: " << std::strerror(errno);
  THNPSManager manager;
  ASSERT_EQ(manager.Initialize(), HNERR_OK);
  // Like "any", a tun interface is offered only with the WAN monitor on, and it is not Ethernet.
  EXPECT_EQ(manager.FindAdapter("twtun0"), nullptr) << "offered only with the WAN monitor on";
  manager.SetWanMonitorState(true);
  ASSERT_EQ(manager.RefreshAdapterList(), HNERR_OK);
  ASSERT_NE(manager.FindAdapter("twtun0"), nullptr);
  EXPECT_FALSE(manager.FindAdapter("twtun0")->IsEthernet());

  TCaptureSession session(manager);
  const auto& items = session.BuildAdapterList();
  const int entry = EntryOf(items, "twtun0");
  ASSERT_GE(entry, 0);
  session.AdapterChanged(entry);
  session.SetFrameFilter(
      [](const uint8_t* data, uint16_t size) { return UdpDestinationPort(data, size) == 9; });
  ASSERT_EQ(session.Start(0), TCaptureSession::srStarted);
  const std::vector<uint8_t> packet = IPv4Udp("into the tun");
  ASSERT_TRUE(tun.Write(packet));
  EXPECT_TRUE(WaitFor([&] { return CaptureListCount() >= 1; }));

  // Sending through the session's adapter: the Ethernet header the program shows goes away.
  std::vector<uint8_t> frame(14, 0);
  frame[12] = 0x08;
  const std::vector<uint8_t> outgoing = IPv4Udp("out of the tun");
  frame.insert(frame.end(), outgoing.begin(), outgoing.end());
  EXPECT_EQ(session.Adapter().SyncSend(frame.data(), frame.size()), HNERR_OK)
      << session.Adapter().LastError();
  // Thirteen bytes is less than the 14-byte header the adapter strips, so the send is refused with
  // HNERR_ADAPTER_REQUEST.
  EXPECT_EQ(session.Adapter().SyncSend(frame.data(), 13), HNERR_ADAPTER_REQUEST)
      << "shorter than the header it would lose";
  // What leaves the tun interface is the bare IP packet; `keep` skips any other packet the kernel
  // sends out of it.
  EXPECT_EQ(tun.Read([&](const auto& p) { return p == outgoing; }), outgoing);
  session.Stop();

  TListLock<TCaptureList> lock(CaptureList());
  ASSERT_GE(CaptureList().Count(), 1u);
  const TCaptureItem& item = CaptureList()[0];
  // The stored frame must be the written packet behind a zero header with EtherType 0x0800, byte
  // for byte.
  std::vector<uint8_t> expected(14, 0);
  expected[12] = 0x08;
  expected.insert(expected.end(), packet.begin(), packet.end());
  EXPECT_EQ(std::vector<uint8_t>(item.BytesPointer(), item.BytesPointer() + item.BytesLength()),
            expected);
  EXPECT_EQ(item.Frame(), 0x0800);
  // Port 9 is read at the offset after the added header, so the header length is what the parser
  // expects.
  EXPECT_EQ(item.PortDst(), 9);
}

TW_VETH_TEST(InterfaceThatDisappearsStopsTheSessionWithTheReason) {
  ResetCaptureList(1000, moStopCapture);
  THNPSManager manager;
  ASSERT_EQ(manager.Initialize(), HNERR_OK);
  TCaptureSession session(manager);
  const auto& items = session.BuildAdapterList();
  session.AdapterChanged(EntryOf(items, "vb"));
  std::mutex lock;
  // The stop callback runs on another thread, so `reason` is only touched under the mutex.
  std::string reason;
  std::atomic<int> stops{0};
  session.SetCallbacks({[&](const std::string& why) {
    std::lock_guard<std::mutex> guard(lock);
    reason = why;
    ++stops;
  }});
  ASSERT_EQ(session.Start(0), TCaptureSession::srStarted);
  int status = -1;
  // Deleting one end of a veth pair deletes its peer, so vb vanishes under the running capture.
  RunCommand("ip link del va 2>&1", &status);  // takes its peer vb along
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(WaitFor([&] { return stops > 0; }));
  {
    std::lock_guard<std::mutex> guard(lock);
    // The reason starts with the interface name and a colon.
    EXPECT_EQ(reason.rfind("vb: ", 0), 0u) << reason;
  }
  EXPECT_EQ(session.Adapter().CaptureError(), reason);
  // The queue handler is detached when the capture fails, so nothing more is stored.
  EXPECT_FALSE(session.Queue().HasHandler()) << "no frame may reach the list any more";
  EXPECT_NO_THROW(session.Stop());
  EXPECT_FALSE(session.Active());
  // Stop after the failure does not call the stop callback a second time.
  EXPECT_EQ(stops, 1);
}
