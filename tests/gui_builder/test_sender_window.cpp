// The packet sender window: its controls and messages, and live runs on a veth pair inside a
// namespace made for the test, where the frames must arrive byte for byte at the other end
// while the window keeps answering.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "core/builder/packet_sender.h"
#include "core/capture/capture_session.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "gui/builder/sender_main.h"
#include "tests/common/veth_pair.h"
#include "tests/gui/gui_test_support.h"

namespace tw::test {

namespace {

using gui::TSenderForm;
using TFrameBytes = std::vector<uint8_t>;

#define TW_SENDER_WINDOW_TEST(Name) TW_VETH_PAIR_TEST(SenderWindowLive, Name, "i16")

TFrameBytes TaggedFrame(size_t size, uint8_t tag) {
  TFrameBytes f(size);
  for (size_t i = 0; i < size; ++i) f[i] = static_cast<uint8_t>(i * 11 + tag);
  std::memset(f.data(), 0xFF, 6);
  f[6] = 0x02;
  f[12] = 0x88;
  f[13] = 0xB5;
  return f;
}

// The namespace's adapters as the main window lists them, with "i16a" chosen.
void UseNamespaceAdapters(TSenderForm& form) {
  THNPSManager manager;
  ASSERT_EQ(manager.Initialize(), 0);
  const std::vector<TAdapterListItem> items = AdapterListItems(manager.AdapterConfigs());
  int chosen = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Config->Name() == "i16a") chosen = static_cast<int>(i);
  ASSERT_GE(chosen, 0);
  form.SetInterfaces(items, chosen);
}

// Runs the event loop until `done` or the timeout; records the longest pause between two ticks
// of a 20 ms timer meanwhile (how long the window would not have answered).
struct TResponsiveness {
  qint64 LongestGapMs = 0;
};
bool ProcessUntil(const std::function<bool()>& done, int timeoutMs,
                  TResponsiveness* watch = nullptr) {
  QTimer ticker;
  QElapsedTimer sinceTick;
  sinceTick.start();
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (watch) watch->LongestGapMs = std::max(watch->LongestGapMs, sinceTick.restart());
  });
  ticker.start(20);
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

}  // namespace

TEST(SenderWindow, ControlsAndMessagesBeforeARun) {
  TScriptedPrompts prompts;
  TSenderForm form;
  EXPECT_EQ(form.windowTitle(), "Tarnwick Packet Sender");
  EXPECT_EQ(form.lePktDelay->minimum(), 0);
  EXPECT_EQ(form.lePktDelay->maximum(), 32767);
  EXPECT_EQ(form.lePktDelay->singleStep(), 500);
  EXPECT_EQ(form.lePktDelay->value(), 0);
  EXPECT_EQ(form.leNot->minimum(), 0);
  EXPECT_EQ(form.leNot->maximum(), 32767);
  EXPECT_EQ(form.leNot->value(), 1);
  EXPECT_EQ(form.btnSend->text(), "&Send Now");
  EXPECT_EQ(form.btnClose->text(), "&Close");
  EXPECT_EQ(form.Timer->interval(), 1000);

  // No adapter to choose: the window does not open.
  try {
    form.Execute();
    ADD_FAILURE() << "opened without adapters";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "No network interfaces found");
  }
  EXPECT_EQ(form.lblInfo->text(), "Send 0 frame(s) through the interface");

  // With an adapter, but nothing to send.
  auto config = std::make_shared<THNAdapterConfig>();
  config->FName = "i16-none";
  form.SetInterfaces({{"i16-none [none]", config}, {"second", config}}, 7);
  form.Prepare();
  EXPECT_EQ(form.cmbIfs->currentIndex(), 0) << "a choice beyond the list falls back to the first";
  EXPECT_EQ(form.SentLabel->text(), "0");
  EXPECT_EQ(form.SentErrorLabel->text(), "0");
  EXPECT_EQ(form.SentTotalLabel->text(), QString::fromStdString(FormatByteSize(0)));
  form.btnSend->click();
  ASSERT_EQ(prompts.Messages.size(), 1);
  EXPECT_EQ(prompts.Messages[0].Text, "There is nothing to send");
  EXPECT_EQ(prompts.Messages[0].Icon, QMessageBox::Warning);
  EXPECT_EQ(prompts.Messages[0].Caption, "Tarnwick");

  // An adapter that cannot be opened: the message, and no run.
  const TFrameBytes frame = TaggedFrame(60, 1);
  form.AppendSession(frame.data(), frame.size());
  form.Prepare();
  EXPECT_EQ(form.lblInfo->text(), "Send 1 frame(s) through the interface");
  form.btnSend->click();
  ASSERT_EQ(prompts.Messages.size(), 2);
  EXPECT_EQ(prompts.Messages[1].Icon, QMessageBox::Critical);
  EXPECT_TRUE(prompts.Messages[1].Text.contains("i16-none"))
      << prompts.Messages[1].Text.toStdString();
  EXPECT_FALSE(form.Working());
  EXPECT_TRUE(form.btnSend->isEnabled());

  // Idle, Escape closes the window.
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TW_SENDER_WINDOW_TEST(ThreePassesArriveIntactWhileTheWindowAnswers) {
  TScriptedPrompts prompts;
  TFrameReceiver receiver("i16b");
  ASSERT_EQ(receiver.OpenResult(), 0) << receiver.Error();
  const std::vector<TFrameBytes> frames = {TaggedFrame(60, 1), TaggedFrame(60, 2)};
  TSenderForm form;
  for (const TFrameBytes& f : frames) form.AppendSession(f.data(), f.size());
  UseNamespaceAdapters(form);
  form.Prepare();
  EXPECT_EQ(form.cmbIfs->currentText().toStdString().rfind("i16a", 0), 0u);
  form.leNot->setValue(3);
  form.lePktDelay->setValue(500);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  QElapsedTimer clock;
  clock.start();
  form.btnSend->click();
  EXPECT_TRUE(form.Working());
  EXPECT_FALSE(form.btnSend->isEnabled()) << "one run at a time";
  EXPECT_FALSE(form.cmbIfs->isEnabled());
  TResponsiveness watch;
  ASSERT_TRUE(ProcessUntil([&] { return !form.Working(); }, 10000, &watch));
  const qint64 ms = clock.elapsed();
  EXPECT_GE(ms, 3000);
  EXPECT_LT(ms, 5000);
  EXPECT_LT(watch.LongestGapMs, 400) << "the window stopped answering for a delay";
  // The end of the run shows the totals; the window stays open for another run.
  ProcessUntil([&] { return form.btnSend->isEnabled(); }, 2000);
  EXPECT_EQ(form.SentLabel->text(), "6");
  EXPECT_EQ(form.SentErrorLabel->text(), "0");
  EXPECT_EQ(form.SentTotalLabel->text(), QString::fromStdString(FormatByteSize(360)));
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(prompts.Messages.isEmpty());
  const std::vector<TFrameBytes> got = receiver.WaitFrames(6);
  ASSERT_EQ(got.size(), 6u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], frames[i % 2]) << i;
}

TW_SENDER_WINDOW_TEST(CloseStopsAContinuousRunAfterThePassAndClosesTheWindow) {
  TScriptedPrompts prompts;
  TFrameReceiver receiver("i16b");
  ASSERT_EQ(receiver.OpenResult(), 0) << receiver.Error();
  TSenderForm form;
  for (uint8_t tag = 0; tag < 3; ++tag) {
    const TFrameBytes f = TaggedFrame(70, tag);
    form.AppendSession(f.data(), f.size());
  }
  UseNamespaceAdapters(form);
  form.Prepare();
  form.leNot->setValue(0);
  form.lePktDelay->setValue(30);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.btnSend->click();
  ASSERT_TRUE(form.Working());
  // The counters come with the one-second timer while the run goes on.
  ASSERT_TRUE(ProcessUntil([&] { return form.SentLabel->text().toInt() >= 4; }, 5000));
  ProcessUntil([&] { return form.Sender().SentOkay() % 3 == 1; }, 2000);
  form.btnClose->click();
  EXPECT_TRUE(form.isVisible()) << "the pass under way is finished first";
  EXPECT_TRUE(form.Working());
  TResponsiveness watch;
  ASSERT_TRUE(ProcessUntil([&] { return !form.isVisible(); }, 5000, &watch));
  EXPECT_LT(watch.LongestGapMs, 400);
  EXPECT_FALSE(form.Working());
  EXPECT_EQ(form.result(), QDialog::Rejected);
  const uint32_t sent = form.Sender().SentOkay();
  EXPECT_EQ(sent % 3, 0u) << sent;
  EXPECT_EQ(receiver.WaitFrames(sent).size(), sent);
  EXPECT_TRUE(prompts.Messages.isEmpty());

  // Closing the window itself during a run does the same.
  form.show();
  form.btnSend->click();
  ASSERT_TRUE(form.Working());
  form.close();
  EXPECT_TRUE(form.Working());
  ASSERT_TRUE(ProcessUntil([&] { return !form.isVisible(); }, 5000));
  EXPECT_EQ(form.Sender().SentOkay() % 3, 0u);
}

}  // namespace tw::test
