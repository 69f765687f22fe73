// The status bar at the first start's window size: every caption and value whole, room left for
// the messages; each message goes when what it describes changes; the filter in use is named.
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>

#include "core/filter/filter_editor.h"
#include "tests/common/test_support.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {

namespace {

TEST_F(FormMainTest, TheStatusBarShowsItsTextsWholeAtTheFirstStartsSize) {
  FWindow->resize(695, 480);
  QTest::qWait(50);
  ASSERT_EQ(FWindow->width(), 695);
  QStatusBar* bar = FWindow->statusBar();
  auto geometry = [&] {
    std::string all;
    for (QLabel* label : bar->findChildren<QLabel*>())
      all += label->text().toStdString() + " @" + std::to_string(label->mapTo(bar, QPoint()).x()) +
             "+" + std::to_string(label->width()) + "\n";
    return all;
  };
  QStringList texts;
  for (QLabel* label : bar->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    texts << label->text();
    // The text fits in what the label has, frame and margins taken off.
    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
        << label->text().toStdString() << "\n"
        << geometry();
  }
  for (const char* caption : {"Captured", "Filtered", "Link Speed", "Memory", "CPU usage"})
    EXPECT_TRUE(texts.contains(caption)) << caption;
  QProgressBar* meter = Child<QProgressBar>(*FWindow, "MemoryMeter");
  EXPECT_GE(meter->width(), meter->fontMetrics().horizontalAdvance("100%"));
  // A message such as a stop's reason has room to be read, and its whole text as tooltip.
  const QString message = "Stopped: the memory buffer is full (1000 frames)";
  FWindow->ShowStatusMessage(message);
  auto* panel = bar->findChild<QLabel*>("MessagePanel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->text(), message);
  EXPECT_EQ(panel->toolTip(), message);
  EXPECT_GE(panel->width(), 130) << geometry();
}

class StatusMessageTest : public FormMainTest {
 protected:
  QString Path(const char* name) { return QString::fromStdString((FDir / name).string()); }
  // Six frames, two of them to port 80, saved as six.cap and loaded from it; a filter file
  // web.xml that keeps port 80.
  void LoadSix() {
    if (!QFile::exists(Path("six.cap"))) {
      for (int i = 0; i < 6; ++i) Store(TcpFrame(i < 2 ? 80 : 1000 + i, 5000, 0, 0, "x"));
      Tick();
      FPrompts.Files = {{Path("six.cap")}};
      Trigger(Child(*FWindow, "acSaveCapture"));
      TFilter web;
      web.Ports().Add(80);
      web.SaveToFile(Path("web.xml").toStdString());
    }
    FPrompts.Files = {{Path("six.cap")}};
    FPrompts.Answers = {QMessageBox::No};
    Trigger(Child(*FWindow, "acLoadCapture"));
    FPrompts.Answers.clear();
    ASSERT_EQ(FWindow->StatusMessage(), "six.cap: 6 frames loaded");
  }
  void LoadWebFilter() {
    FPrompts.Files = {{Path("web.xml")}};
    Trigger(Child(*FWindow, "acLoadFilterSet"));
  }
  QLabel* FilterPanel() { return Child<QLabel>(*FWindow, "FilterPanel"); }
  test::TTempDir FDir;
};

TEST_F(StatusMessageTest, AMessageGoesWhenTheListItDescribesChanges) {
  struct TCase {
    const char* What;
    std::function<void()> Act;
    QString After;
  };
  const TCase cases[] = {
      {"sorted: the same frames", [&] { FWindow->lvMainViewColumnClick(colSize); },
       "six.cap: 6 frames loaded"},
      {"refiltered",
       [&] {
         LoadWebFilter();
         Trigger(Child(*FWindow, "acApplyFilter"));
       },
       "Refiltered by web.xml: 2 of 6 frames kept"},
      {"a frame cut",
       [&] {
         FWindow->SelectRow(0);
         Trigger(Child(*FWindow, "acCut"));
       },
       ""},
      {"a frame pasted",
       [&] {
         FWindow->SelectRow(0);
         Trigger(Child(*FWindow, "acCopy"));
         Trigger(Child(*FWindow, "acPaste"));
       },
       ""},
      {"a new capture", [&] { Trigger(Child(*FWindow, "acNewCapture")); }, ""},
  };
  for (const TCase& c : cases) {
    GlobalFilter().Clear();
    LoadSix();
    c.Act();
    EXPECT_EQ(FWindow->StatusMessage(), c.After) << c.What;
    // The next tick keeps what is still true.
    Tick();
    EXPECT_EQ(FWindow->StatusMessage(), c.After) << c.What;
  }

  // A full buffer's stop: said while the list is full, gone once the meter reads less.
  TBufferPolicy policy = CaptureList().BufferPolicy();
  policy.MemAllocated = 6;
  policy.MemOverflowAction = moStopCapture;
  CaptureList().SetBufferPolicy(policy);
  LoadSix();
  FWindow->StopRequested({});
  EXPECT_EQ(FWindow->StatusMessage(), "Stopped: the memory buffer is full (6 frames)");
  Tick();
  EXPECT_EQ(FWindow->StatusMessage(), "Stopped: the memory buffer is full (6 frames)");
  LoadWebFilter();
  Trigger(Child(*FWindow, "acApplyFilter"));
  EXPECT_EQ(Child<QProgressBar>(*FWindow, "MemoryMeter")->value(), 2);
  EXPECT_EQ(FWindow->StatusMessage(), "Refiltered by web.xml: 2 of 6 frames kept");
  // The buffer made larger (the Options dialog's way): the buffer-full message goes too.
  GlobalFilter().Clear();
  LoadSix();
  FWindow->StopRequested({});
  policy.MemAllocated = 75;
  CaptureList().SetBufferPolicy(policy);
  FWindow->SettingsChanged();
  Tick();
  EXPECT_EQ(Child<QProgressBar>(*FWindow, "MemoryMeter")->maximum(), 75);
  EXPECT_EQ(FWindow->StatusMessage(), "");
}

TEST_F(StatusMessageTest, AMessageAboutAFrameGoesWithItsSelection) {
  LoadSix();
  FWindow->SetSessionOfFrame([](int row) { return static_cast<uint32_t>(row + 10); });
  ASSERT_TRUE(FWindow->SelectRow(2));
  Trigger(Child(*FWindow, "acShowTcpSession"));
  EXPECT_EQ(FWindow->StatusMessage(), "Frame 2 is in data flow 12");
  Tick();
  EXPECT_EQ(FWindow->StatusMessage(), "Frame 2 is in data flow 12");
  ASSERT_TRUE(FWindow->SelectRow(4));
  EXPECT_EQ(FWindow->StatusMessage(), "");
}

TEST_F(StatusMessageTest, TheFilterInUseIsNamed) {
  FWindow->resize(695, 480);
  LoadSix();
  EXPECT_TRUE(FilterPanel()->isHidden());
  EXPECT_EQ(FWindow->windowTitle(), "Tarnwick");

  LoadWebFilter();
  EXPECT_FALSE(FilterPanel()->isHidden());
  EXPECT_EQ(FilterPanel()->text(), "Filter: web.xml");
  EXPECT_EQ(FWindow->windowTitle(), "Tarnwick - Filter: web.xml");
  EXPECT_TRUE(Child(*FWindow, "acFilter")->toolTip().contains("web.xml"));
  // Whole at the first start's size; a wider window leaves the messages their room.
  QTest::qWait(50);
  EXPECT_GE(FilterPanel()->contentsRect().width(),
            FilterPanel()->fontMetrics().horizontalAdvance(FilterPanel()->text()));
  FWindow->resize(820, 480);
  QTest::qWait(50);
  EXPECT_GE(FWindow->statusBar()->findChild<QLabel*>("MessagePanel")->width(), 130);

  // Changed in another window's editor: no longer the file's, still a filter.
  TFilterEditorValues values = FilterEditorValues(GlobalFilter());
  values.Ports.push_back("443");
  ApplyFilterEditor(GlobalFilter(), values);
  Tick();
  EXPECT_EQ(FilterPanel()->text(), "Filter: on");
  EXPECT_EQ(FWindow->windowTitle(), "Tarnwick - Filter: on");

  // Cleared: every frame is kept, and nothing says otherwise.
  Trigger(Child(*FWindow, "acClearFilterSet"));
  EXPECT_TRUE(FilterPanel()->isHidden());
  EXPECT_EQ(FWindow->windowTitle(), "Tarnwick");
  EXPECT_FALSE(Child(*FWindow, "acFilter")->toolTip().contains("use"));
}

}  // namespace

}  // namespace tw::test
