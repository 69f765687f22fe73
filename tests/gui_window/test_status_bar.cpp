// The status bar at the first start's window size: every caption and value whole, room left for
// the messages.
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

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

}  // namespace

}  // namespace tw::test
