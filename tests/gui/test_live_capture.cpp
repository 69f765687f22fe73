// Live capture from the window on the loopback interface (needs root).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>

#include "core/capture/adapter_config.h"
#include "core/capture/capture_session.h"
#include "core/shared/sdk_result.h"
#include "tests/common/granted_helper.h"
#include "tests/common/veth_pair.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {

namespace {

// Sends `count` UDP datagrams to 127.0.0.1:9 (discard).
void SendLoopbackDatagrams(int count) {
  // The datagrams go to the discard port, so the test only needs the capture to see them, not a
  // reply. sendto results are not checked.
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char payload[] = "tarnwick live test";
  for (int i = 0; i < count; ++i)
    sendto(s, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(s);
}

// Each test in this fixture captures on the loopback adapter. SetUp skips unless the process runs
// as root and the adapter list has "lo".
class LiveCaptureTest : public FormMainTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "live capture test skipped: capturing on lo needs root";
    FormMainTest::SetUp();
    const auto& items = FWindow->Session().AdapterList();
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].Config->Name() == "lo") FLoopback = static_cast<int>(i);
    if (FLoopback < 0) GTEST_SKIP() << "live capture test skipped: no lo interface";
    Child<QComboBox>(*FWindow, "cmbIfList")->setCurrentIndex(FLoopback);
    // The handler is also called directly, so the window's session takes up the loopback adapter.
    FWindow->cmbIfListChange(FLoopback);
  }
  void TearDown() override {
    // Stops a running capture before the base TearDown, so capture does not run past the test's
    // own teardown.
    if (FWindow && FWindow->CaptureActive()) FWindow->acStartStopExecute();
    FormMainTest::TearDown();
  }
  // Waits until `done` holds, letting queued calls run.
  bool WaitFor(const std::function<bool()>& done) {
    // Polls up to 100 times at 50 ms each, about five seconds. qWait lets queued calls and timers
    // run. The final check decides the result.
    for (int i = 0; i < 100 && !done(); ++i) QTest::qWait(50);
    return done();
  }
  int FLoopback = -1;
};

TEST_F(LiveCaptureTest, StartShowsTheNoticeOnceAndFramesArriveOnTheTimer) {
  // The notice's box ticked: not shown again.
  int notices = 0;
  // Ticking the notice's box turns off Settings().FilterWarning, so a later start does not show
  // the notice.
  FPrompts.OnDialog = [&](QDialog* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ++notices;
    EXPECT_EQ(box->windowTitle(), "Tarnwick");
    EXPECT_TRUE(box->text().startsWith("You are about to capture packets"));
    box->checkBox()->setChecked(true);
    return static_cast<int>(QMessageBox::Ok);
  };
  Trigger(Child(*FWindow, "acStartStop"));
  ASSERT_TRUE(FWindow->CaptureActive());
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(Settings().FilterWarning);
  EXPECT_EQ(Child(*FWindow, "acStartStop")->text(), "&Stop Capture");
  EXPECT_FALSE(Child<QComboBox>(*FWindow, "cmbIfList")->isEnabled());
  EXPECT_FALSE(FWindow->SessionSaved());

  SendLoopbackDatagrams(10);
  // Frames reach the capture list first and only appear in the model on Tick. The checks use at
  // least 10 because other loopback traffic may be captured too.
  ASSERT_TRUE(WaitFor([&] { return CaptureListCount() >= 10; }));
  Tick();
  EXPECT_GE(Model().rowCount(), 10);
  EXPECT_GE(FWindow->CapturedText().toInt(), 10);
  EXPECT_TRUE(FWindow->CpuUsageText().endsWith('%'));

  Trigger(Child(*FWindow, "acStartStop"));
  EXPECT_FALSE(FWindow->CaptureActive());
  EXPECT_EQ(Child(*FWindow, "acStartStop")->text(), "&Start Capture");
  EXPECT_EQ(FWindow->LinkSpeedText(), "0");
  EXPECT_TRUE(Child<QComboBox>(*FWindow, "cmbIfList")->isEnabled());
  // The restart shows no notice because FilterWarning was cleared by the first notice.
  Trigger(Child(*FWindow, "acStartStop"));
  EXPECT_EQ(notices, 1);
  // Closing the window stops a running capture (its frames not saved: "No").
  ASSERT_TRUE(FWindow->CaptureActive());
  FPrompts.Answers = {QMessageBox::No};
  FWindow->close();
  EXPECT_FALSE(FWindow->CaptureActive());
}

TEST_F(LiveCaptureTest, AFullBufferStopsCaptureThroughAQueuedCall) {
  // With FilterWarning off, no notice is shown, so no dialog callback is needed.
  Settings().FilterWarning = false;
  TBufferPolicy policy = CaptureList().BufferPolicy();
  policy.MemAllocated = 5;
  policy.MemOverflowAction = moStopCapture;
  CaptureList().SetBufferPolicy(policy);
  Trigger(Child(*FWindow, "acStartStop"));
  ASSERT_TRUE(FWindow->CaptureActive());
  SendLoopbackDatagrams(40);
  // The stop comes from the capture thread and runs on the window's thread.
  ASSERT_TRUE(WaitFor([&] { return !FWindow->CaptureActive(); }));
  // 40 datagrams are sent, but the five-frame buffer under moStopCapture holds exactly 5 when
  // capture stops.
  EXPECT_EQ(CaptureListCount(), 5u);
  EXPECT_EQ(Child(*FWindow, "acStartStop")->text(), "&Start Capture");
  // A start is refused while the buffer is full under the "stop capture" policy.
  Trigger(Child(*FWindow, "acStartStop"));
  EXPECT_FALSE(FWindow->CaptureActive());
  EXPECT_EQ(FPrompts.LastText(),
            "Cannot start capture because the memory buffer is full.\nClear the buffer or "
            "increase its size in Options");
}

}  // namespace

// The window's capture path as an ordinary user in a network namespace: the program holds no
// capability, and the frames sent into the veth pair arrive through the capture helper.
TEST(WindowCaptureAsUser, FramesArriveThroughTheHelperWithoutAnyCapability) {
  // The real check runs the disabled test below as an ordinary user, against the veth pair
  // i33a/i33b. The DISABLED_ prefix keeps gtest from running it directly in a normal run.
  if (!CanMakeNamespaces()) GTEST_SKIP() << "live test skipped: it needs root (namespaces)";
  TGrantedHelper helper;
  if (!helper.Ready()) GTEST_SKIP() << "live helper test skipped: " << helper.Error();
  TVethPair pair("i33");
  pair.RunTestAsUser("WindowCaptureInNamespace.DISABLED_AsAUser", helper);
}

class WindowCaptureInNamespace : public FormMainTest {};

// Frames sent into i33a must be captured on i33b through the helper while the process holds no
// capabilities.
TEST_F(WindowCaptureInNamespace, DISABLED_AsAUser) {
  ASSERT_EQ(EffectiveCapabilitiesOf("self"), 0u) << "the window runs as an ordinary user";
  Settings().FilterWarning = false;
  auto* adapters = Child<QComboBox>(*FWindow, "cmbIfList");
  // The adapter's entry begins with "i33b". Its caption can carry more text, so a prefix match is
  // used.
  const int vb = adapters->findText("i33b", Qt::MatchStartsWith);
  ASSERT_GE(vb, 0);
  adapters->setCurrentIndex(vb);
  FWindow->cmbIfListChange(vb);
  Trigger(Child(*FWindow, "acStartStop"));
  ASSERT_TRUE(FWindow->CaptureActive()) << FPrompts.LastText().toStdString();
  EXPECT_TRUE(FWindow->Session().Adapter().ThroughHelper());

  // Sent into the other end, through a helper too.
  THNAdapter sender;
  sender.SetConfig(NamespaceAdapter("i33a"));
  ASSERT_EQ(sender.OpenAdapter(), HNERR_OK) << sender.LastError();
  // The 60-byte frame starts with an all-ones (broadcast) destination, then a fixed two-byte
  // EtherType at bytes 12..13.
  std::vector<uint8_t> frame(60, 0);
  std::memset(frame.data(), 0xFF, 6);
  frame[12] = 0x88;
  frame[13] = 0xB5;
  for (uint8_t i = 0; i < 25; ++i) {
    // Byte 14 carries the loop index, so each of the 25 frames differs.
    frame[14] = i;
    ASSERT_EQ(sender.SyncSend(frame.data(), frame.size()), HNERR_OK) << sender.LastError();
  }
  // Waits up to about five seconds for all 25 frames. Then exactly 25 are expected, since nothing
  // else is sent on this pair.
  for (int i = 0; i < 100 && CaptureListCount() < 25; ++i) QTest::qWait(50);
  EXPECT_EQ(CaptureListCount(), 25u);
  Tick();
  EXPECT_EQ(Model().rowCount(), 25);
  EXPECT_EQ(FWindow->CapturedText(), "25");
  Trigger(Child(*FWindow, "acStartStop"));
  EXPECT_FALSE(FWindow->CaptureActive());
  // Stopping the capture also ends its helper, so the adapter no longer goes through one.
  EXPECT_FALSE(FWindow->Session().Adapter().ThroughHelper()) << "its helper ended with it";
}

}  // namespace tw::test
