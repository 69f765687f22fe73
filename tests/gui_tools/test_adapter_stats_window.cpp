// The adapter statistics window: counters shown in full, the refresh by button and timer, one
// window at a time; and from the main window, the action that follows the capture (live, as root).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/capture/adapter_config.h"
#include "core/capture/capture_session.h"
#include "gui/tools/adapter_stats_form.h"
#include "tests/gui/form_main_fixture.h"
#include "tests/gui_tools/tool_prompts.h"

namespace tw::test {
namespace {

using gui::TFormAdapterStats;

// The counters include 2^32, 2^32 - 1 and the largest 64-bit value, so any narrowing to 32 bits or
// to a signed type shows in the text.
TEST(AdapterStatsWindow, ShowsEveryCounterInFullAndRefreshes) {
  TAdapterStatistics stats;
  stats.Valid = true;
  stats.SentWithErrors = 0;
  stats.SentWithoutErrors = 4294967296ull;  // one above 32 bits
  stats.RecvWithErrors = 7;
  stats.RecvWithoutErrors = 18446744073709551615ull;
  stats.DroppedFrames = 4294967295ull;
  int reads = 0;
  // ShowInstance calls the reader once when it opens; reads counts every call, so each refresh can
  // be checked.
  TFormAdapterStats* form = TFormAdapterStats::ShowInstance(nullptr, [&] {
    ++reads;
    return stats;
  });
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  EXPECT_EQ(form->windowTitle(), "Statistics");
  EXPECT_EQ(reads, 1);
  const QStringList expected = {"0", "4294967296", "7", "18446744073709551615", "4294967295"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(form->ValueText(i), expected[i]) << i;
  // Every caption of the group is there, in order.
  QStringList captions;
  // Value labels start with a digit and are skipped, so only the captions are collected, in the
  // order findChildren returns them.
  for (QLabel* label : form->findChildren<QLabel*>())
    if (!label->text().isEmpty() && !label->text()[0].isDigit()) captions << label->text();
  EXPECT_EQ(captions, QStringList({"Sent With Errors", "Sent Without Errors", "Recv With Errors",
                                   "Recv Without Errors", "Dropped Frames"}));

  stats.RecvWithErrors = 8;
  // The button reads the statistics again at once: the second read picks up the changed
  // RecvWithErrors.
  QTest::mouseClick(form->btnUpdate, Qt::LeftButton);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(form->ValueText(2), "8");
  EXPECT_EQ(form->Timer()->interval(), 1000);
  // The timer refreshes every second; waiting up to 3000 ms for a third read checks that it runs.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads >= 3; }, 3000));

  // Opened again: the same window.
  EXPECT_EQ(TFormAdapterStats::ShowInstance(nullptr, {}), form);
  QTest::mouseClick(form->btnOK, Qt::LeftButton);
  // processEvents lets the close take effect; after that Instance() is null.
  QApplication::processEvents();
  EXPECT_EQ(TFormAdapterStats::Instance(), nullptr);
}

class AdapterStatsAction : public FormMainTest {};

TEST_F(AdapterStatsAction, EnabledOnlyWhileTheCaptureRuns) {
  EXPECT_EQ(Child(*FWindow, "acAdapterStats")->text(), "Adapter Statistics");
  EXPECT_EQ(Child(*FWindow, "acAdapterStats")->toolTip(), "Adapter Statistics");
  EXPECT_EQ(Child(*FWindow, "acHostActivity")->text(), "&Host Activity");
  EXPECT_FALSE(Child(*FWindow, "acAdapterStats")->isEnabled());
  EXPECT_TRUE(Child(*FWindow, "acNetStat")->isEnabled());
  EXPECT_TRUE(Child(*FWindow, "acMergeSplitCapture")->isEnabled());
  // The checks above run for every user; the live part needs root to capture on lo.
  if (::geteuid() != 0) GTEST_SKIP() << "live part skipped: capturing on lo needs root";

  int lo = -1;
  const auto& items = FWindow->Session().AdapterList();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Config->Name() == "lo") lo = static_cast<int>(i);
  if (lo < 0) GTEST_SKIP() << "no lo interface";
  Child<QComboBox>(*FWindow, "cmbIfList")->setCurrentIndex(lo);
  // The handler is called directly with the lo index after the combo box is set to it.
  FWindow->cmbIfListChange(lo);
  // Any dialog shown while starting the capture is answered with Ok.
  FPrompts.OnDialog = [](QDialog*) { return static_cast<int>(QMessageBox::Ok); };
  Child(*FWindow, "acStartStop")->trigger();
  ASSERT_TRUE(FWindow->CaptureActive());
  ASSERT_TRUE(Child(*FWindow, "acAdapterStats")->isEnabled());
  Child(*FWindow, "acAdapterStats")->trigger();
  // Triggering the action twice still gives one window, counted among the top-level widgets.
  Child(*FWindow, "acAdapterStats")->trigger();
  TFormAdapterStats* form = TFormAdapterStats::Instance();
  ASSERT_TRUE(form);
  EXPECT_EQ(QApplication::topLevelWidgets().count(form), 1);
  // lo's own counters.
  const uint64_t sent = form->ValueText(1).toULongLong();
  EXPECT_GT(sent, 0u);
  EXPECT_GT(form->ValueText(3).toULongLong(), 0u);

  // Stopped: the action is off, the open window stays and goes on counting.
  Child(*FWindow, "acStartStop")->trigger();
  EXPECT_FALSE(Child(*FWindow, "acAdapterStats")->isEnabled());
  EXPECT_EQ(TFormAdapterStats::Instance(), form);
  // After the capture stops the window still reads the counters; they never go down, so the new
  // value is at least the earlier one.
  form->UpdateStatistics();
  EXPECT_GE(form->ValueText(1).toULongLong(), sent);
  form->close();
  QApplication::processEvents();
}

}  // namespace
}  // namespace tw::test
