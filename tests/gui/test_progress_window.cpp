/*
 * Checks that a shown progress window disables every other visible top-level window for as long as
 * it exists and re-enables them when it is destroyed. While shown, it refuses window-manager close
 * events, clips its value to the maximum, and runs pending events when updated. The pacer reports
 * a due time only once its interval has passed since it last fired.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include "gui/widgets/progress_window.h"
#include "tests/gui/gui_test_support.h"

using tw::gui::TProgressWindow;

namespace {

TEST(ProgressWindow, DisablesTheOtherWindowsWhileShown) {
  QMainWindow main;
  auto* edit = new QLineEdit(&main);
  main.setCentralWidget(edit);
  main.show();
  QWidget tool;
  tool.show();
  // Only windows that are shown get disabled, so this one must stay enabled.
  QWidget hiddenTool;  // not shown: left alone
  edit->setFocus();
  {
    TProgressWindow progress(100, &main);
    EXPECT_TRUE(progress.isVisible());
    EXPECT_TRUE(TProgressWindow::Active());
    EXPECT_EQ(progress.windowTitle(), "Please wait...");
    EXPECT_FALSE(main.isEnabled());
    EXPECT_FALSE(tool.isEnabled());
    EXPECT_TRUE(hiddenTool.isEnabled());
    // Input to a disabled window goes nowhere even while messages run.
    QTest::keyClicks(edit, "abc");
    // Update runs queued events, including the typed keys, but the disabled edit must not take
    // them.
    progress.Update();
    EXPECT_EQ(edit->text(), "");
    // Alt+F4 / the window manager's close is ignored.
    QCloseEvent close;
    QApplication::sendEvent(&progress, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(progress.isVisible());

    progress.SetLabelText("Processing, 5 of 10 packets loaded");
    progress.SetValue(50);
    progress.Increase(60);
    // 50 plus 60 would be 110; the value stops at the maximum of 100.
    EXPECT_EQ(progress.Value(), 100);  // clipped to the maximum
    EXPECT_EQ(progress.LabelText(), "Processing, 5 of 10 packets loaded");
  }
  // The destructor at the end of the block is what clears the active flag and re-enables the
  // windows.
  EXPECT_FALSE(TProgressWindow::Active());
  EXPECT_TRUE(main.isEnabled());
  EXPECT_TRUE(tool.isEnabled());
}

TEST(ProgressWindow, PendingMessagesRunWhileShown) {
  QMainWindow main;
  main.show();
  bool fired = false;
  TProgressWindow progress(10, &main);
  // A zero-delay timer fires only when events are processed, so firing proves Update processed
  // them.
  QTimer::singleShot(0, [&] { fired = true; });
  progress.Update();
  EXPECT_TRUE(fired);
}

TEST(Pacer, IsDueOnlyAfterTheInterval) {
  tw::gui::TPacer pacer;
  // Almost no time has passed, so a 10-second interval is not yet due.
  EXPECT_FALSE(pacer.Due(10000));
  QTest::qWait(30);
  EXPECT_TRUE(pacer.Due(20));
  // A true result restarts the interval, so an immediate second call is not due.
  EXPECT_FALSE(pacer.Due(20));
}

}  // namespace
