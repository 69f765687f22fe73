// A live capture on the loopback interface (needs root): the notice speaks of this system, a
// full buffer says why capture stopped, and the list follows the newest frame unless the user
// scrolled away from the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>

#include "core/capture/adapter_config.h"
#include "core/capture/capture_session.h"
#include "core/filter/filter.h"
#include "gui/capture/packet_list_model.h"
#include "tests/common/test_support.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {

namespace {

void SendLoopbackDatagrams(int count) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char payload[] = "tarnwick live following test";
  for (int i = 0; i < count; ++i)
    sendto(s, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(s);
}

class LiveFollowingTest : public FormMainTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "live capture test skipped: capturing on lo needs root";
    FormMainTest::SetUp();
    const auto& items = FWindow->Session().AdapterList();
    int loopback = -1;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].Config->Name() == "lo") loopback = static_cast<int>(i);
    if (loopback < 0) GTEST_SKIP() << "live capture test skipped: no lo interface";
    Child<QComboBox>(*FWindow, "cmbIfList")->setCurrentIndex(loopback);
    FWindow->cmbIfListChange(loopback);
  }
  void TearDown() override {
    if (FWindow && FWindow->CaptureActive()) FWindow->acStartStopExecute();
    FormMainTest::TearDown();
  }
  bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 100 && !done(); ++i) QTest::qWait(50);
    return done();
  }
  // Sends frames and lets the timer list them.
  void Arrive(int count) {
    size_t before = CaptureListCount();
    SendLoopbackDatagrams(count);
    ASSERT_TRUE(WaitFor([&] { return CaptureListCount() >= before + count; }));
    Tick();
    QTest::qWait(20);
  }
  QScrollBar* Scroll() { return Child<QTableView>(*FWindow, "lvMainView")->verticalScrollBar(); }
  bool AtEnd() { return Scroll()->value() == Scroll()->maximum(); }
  void SetBuffer(int frames) {
    TBufferPolicy policy = CaptureList().BufferPolicy();
    policy.MemAllocated = frames;
    policy.MemOverflowAction = moStopCapture;
    CaptureList().SetBufferPolicy(policy);
  }
};

TEST_F(LiveFollowingTest, TheNoticeSpeaksOfThisSystem) {
  QString notice;
  FPrompts.OnDialog = [&](QDialog* dialog) {
    notice = qobject_cast<QMessageBox*>(dialog)->text();
    return static_cast<int>(QMessageBox::Ok);
  };
  Trigger(Child(*FWindow, "acStartStop"));
  ASSERT_TRUE(FWindow->CaptureActive());
  EXPECT_TRUE(notice.startsWith("You are about to capture packets")) << notice.toStdString();
  // What is captured and the rights it takes; nothing of modems and monitors that do not exist.
  // The rights are the capture helper's, granted by the install verb, used by the group.
  EXPECT_TRUE(notice.contains("root"));
  EXPECT_TRUE(notice.contains("tarnwick-capture"));
  EXPECT_TRUE(notice.contains("sudo tarnwick /install"));
  EXPECT_TRUE(notice.contains("\"tarnwick\""));
  EXPECT_TRUE(notice.contains("loopback"));
  EXPECT_FALSE(notice.contains("modem", Qt::CaseInsensitive));
  EXPECT_FALSE(notice.contains("WAN"));
}

TEST_F(LiveFollowingTest, TheNoticeAndTheStatusBarNameTheFilterInUse) {
  test::TTempDir dir;
  const std::string web = (dir / "web.xml").string();
  {
    TFilter f;
    f.Ports().Add(9);
    f.SaveToFile(web);
  }
  ASSERT_TRUE(FWindow->ApplyFilterFile(QString::fromStdString(web)));
  QString notice;
  FPrompts.OnDialog = [&](QDialog* dialog) {
    notice = qobject_cast<QMessageBox*>(dialog)->text();
    return static_cast<int>(QMessageBox::Ok);
  };
  Trigger(Child(*FWindow, "acStartStop"));
  ASSERT_TRUE(FWindow->CaptureActive());
  EXPECT_TRUE(notice.contains("The filter web.xml is in use: only the frames it passes are kept"))
      << notice.toStdString();
  EXPECT_TRUE(FWindow->StatusMessage().startsWith("Capturing from lo"));
  EXPECT_TRUE(FWindow->StatusMessage().contains(", keeping the frames the filter web.xml passes"))
      << FWindow->StatusMessage().toStdString();
  Trigger(Child(*FWindow, "acStartStop"));
  // Without a filter, neither speaks of one.
  Trigger(Child(*FWindow, "acClearFilterSet"));
  Settings().FilterWarning = true;
  Trigger(Child(*FWindow, "acStartStop"));
  EXPECT_FALSE(notice.contains("filter web.xml"));
  EXPECT_FALSE(FWindow->StatusMessage().contains("filter"))
      << FWindow->StatusMessage().toStdString();
}

TEST_F(LiveFollowingTest, AFullBufferSaysWhyCaptureStopped) {
  Settings().FilterWarning = false;
  SetBuffer(5);
  Trigger(Child(*FWindow, "acStartStop"));
  ASSERT_TRUE(FWindow->CaptureActive());
  EXPECT_TRUE(FWindow->StatusMessage().startsWith("Capturing from "));
  SendLoopbackDatagrams(40);
  ASSERT_TRUE(WaitFor([&] { return !FWindow->CaptureActive(); }));
  EXPECT_EQ(FWindow->StatusMessage(), "Stopped: the memory buffer is full (5 frames)");
  EXPECT_TRUE(FPrompts.Messages.isEmpty());  // said, not asked

  // A stop by the user says only that.
  ClearCaptureBuffer();
  Trigger(Child(*FWindow, "acStartStop"));
  Trigger(Child(*FWindow, "acStartStop"));
  EXPECT_EQ(FWindow->StatusMessage(), "Stopped");
}

TEST_F(LiveFollowingTest, TheListFollowsTheNewestFrameUntilTheUserScrollsAway) {
  Settings().FilterWarning = false;
  Settings().AutoScroll = false;
  SetBuffer(100000);
  Trigger(Child(*FWindow, "acStartStop"));
  ASSERT_TRUE(FWindow->CaptureActive());
  Arrive(80);
  ASSERT_GT(Scroll()->maximum(), 0);
  EXPECT_TRUE(AtEnd());
  Arrive(40);
  EXPECT_TRUE(AtEnd());

  // Scrolled up to read: the list stays where the user put it.
  Scroll()->setValue(3);
  Arrive(40);
  EXPECT_EQ(Scroll()->value(), 3);
  // Back at the end: it follows again.
  Scroll()->setValue(Scroll()->maximum());
  Arrive(40);
  EXPECT_TRUE(AtEnd());

  // With "AutoScroll" on, it follows whatever the user did; stopped, it rests.
  Settings().AutoScroll = true;
  Scroll()->setValue(0);
  Arrive(40);
  EXPECT_TRUE(AtEnd());
  Trigger(Child(*FWindow, "acStartStop"));
  Scroll()->setValue(0);
  Store(ArpFrame());
  Tick();
  EXPECT_EQ(Scroll()->value(), 0);
}

TEST_F(LiveFollowingTest, AStopListsTheLastFramesAndShowsTheNewest) {
  Settings().FilterWarning = false;
  Settings().AutoScroll = false;
  // Only the test's ticks list frames: what a stop between two ticks leaves is what is shown.
  Child<QTimer>(*FWindow, "RefreshTimer")->stop();
  auto* list = Child<QTableView>(*FWindow, "lvMainView");
  for (bool byUser : {false, true}) {
    SCOPED_TRACE(byUser ? "stopped by the user" : "stopped by a full buffer");
    ClearCaptureBuffer();
    Tick();
    SetBuffer(byUser ? 100000 : 300);
    Trigger(Child(*FWindow, "acStartStop"));
    ASSERT_TRUE(FWindow->CaptureActive());
    Arrive(80);
    ASSERT_TRUE(AtEnd());
    // More frames than the buffer holds arrive between two ticks.
    SendLoopbackDatagrams(byUser ? 150 : 400);
    if (byUser) {
      ASSERT_TRUE(WaitFor([&] { return CaptureListCount() >= 230; }));
      Trigger(Child(*FWindow, "acStartStop"));
    }
    ASSERT_TRUE(WaitFor([&] { return !FWindow->CaptureActive(); }));
    QTest::qWait(20);
    const int count = static_cast<int>(CaptureListCount());
    if (!byUser) {
      EXPECT_EQ(count, 300);
    }
    EXPECT_EQ(Model().rowCount(), count);
    EXPECT_TRUE(AtEnd());
    // The newest frame is in sight.
    const QRect last = list->visualRect(Model().index(count - 1, 0));
    EXPECT_TRUE(list->viewport()->rect().contains(last.center()));
  }

  // Scrolled away, a stop leaves the list where the user put it.
  ClearCaptureBuffer();
  Tick();
  SetBuffer(300);
  Trigger(Child(*FWindow, "acStartStop"));
  Arrive(80);
  Scroll()->setValue(3);
  SendLoopbackDatagrams(400);
  ASSERT_TRUE(WaitFor([&] { return !FWindow->CaptureActive(); }));
  QTest::qWait(20);
  EXPECT_EQ(Model().rowCount(), 300);
  EXPECT_EQ(Scroll()->value(), 3);
}

TEST_F(LiveFollowingTest, TheProcessColumnNamesTheSenderWhileTheOptionIsOn) {
  Settings().FilterWarning = false;
  SetBuffer(100000);
  auto* list = Child<QTableView>(*FWindow, "lvMainView");
  // Off by default: no column.
  Settings().CaptureProcess = false;
  FWindow->SettingsChanged();
  EXPECT_TRUE(list->isColumnHidden(gui::colProcess));
  Settings().CaptureProcess = true;
  FWindow->SettingsChanged();
  EXPECT_FALSE(list->isColumnHidden(gui::colProcess));
  Trigger(Child(*FWindow, "acStartStop"));
  ASSERT_TRUE(FWindow->CaptureActive());
  EXPECT_TRUE(FWindow->StatusMessage().contains("processes from the"))
      << FWindow->StatusMessage().toStdString();
  Arrive(5);
  // This process sent them: its name and number, a moment after the frames.
  const QString self = QStringLiteral("%1 (%2)")
                           .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                           .arg(::getpid());
  int row = -1;
  ASSERT_TRUE(WaitFor([&] {
    Tick();
    for (int r = 0; r < Model().rowCount(); ++r)
      if (Model().CellText(r, gui::colProcess) == self) row = r;
    return row >= 0;
  }));
  Trigger(Child(*FWindow, "acStartStop"));
  // The option off again: the column stays while the list holds frames with processes.
  Settings().CaptureProcess = false;
  FWindow->SettingsChanged();
  EXPECT_FALSE(list->isColumnHidden(gui::colProcess));
  ClearCaptureBuffer();
  Tick();
  EXPECT_TRUE(list->isColumnHidden(gui::colProcess));
}

}  // namespace

}  // namespace tw::test
