// A main window over a fresh capture list, with scripted dialogs.
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QTableView>
#include <QTest>
#include <memory>

#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/date_time.h"
#include "core/shared/settings.h"
#include "gui/capture/packet_list_model.h"
#include "gui/mainwindow/form_main.h"
#include "gui/widgets/decode_tree_view.h"
#include "gui/widgets/hex_view.h"
#include "tests/gui/frames.h"
#include "tests/gui/gui_test_support.h"

namespace tw::test {

// Each test gets default settings, an empty global filter and an empty capture buffer before its
// own window is built.
class FormMainTest : public ::testing::Test {
 protected:
  // Settings are reset before the buffer policy is read from them. Both happen before the window
  // exists, so the window starts from this state.
  void SetUp() override {
    Settings() = TSettings();
    GlobalFilter().Clear();
    CaptureList().SetBufferPolicy(TBufferPolicy::FromSettings(Settings()));
    ClearCaptureBuffer();
    FWindow = std::make_unique<gui::TFormMain>();
    FWindow->show();
    // If the window never becomes exposed, the test stops here instead of driving a hidden window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
  }
  // The window is destroyed before the buffer is cleared, so it never sees the buffer emptied
  // under it.
  void TearDown() override {
    FWindow.reset();
    ClearCaptureBuffer();
  }

  // The frame size is narrowed to 16 bits. Unless a time is given, every stored frame gets the
  // same timestamp.
  void Store(const std::vector<uint8_t>& frame, TDateTime time = 45000.5) {
    StorePacket(frame.data(), static_cast<uint16_t>(frame.size()), time);
  }
  // Frames appear in the list on the timer's next tick.
  void Tick() { FWindow->TimerTimer(); }
  gui::TPacketListModel& Model() { return *FWindow->ListModel(); }
  // Cell text comes from the model, so the checks don't depend on what the view paints.
  QString Cell(int row, int column) { return Model().CellText(row, column); }
  // The "N" column of every row, top to bottom.
  QStringList Numbers() {
    QStringList n;
    for (int r = 0; r < Model().rowCount(); ++r) n << Cell(r, colN);
    return n;
  }
  // The ASSERT leaves only this helper, but it marks the test failed and names the action, instead
  // of triggering a disabled one with no effect.
  void Trigger(QAction* action) {
    ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
    action->trigger();
  }

  // Declared before FWindow, so it is installed before the window is built and removed only after
  // the window is destroyed.
  TScriptedPrompts FPrompts;
  std::unique_ptr<gui::TFormMain> FWindow;
};

}  // namespace tw::test
