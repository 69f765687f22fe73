// The "Time" column after the time stamp format changes, and the tooltips of cells cut short.
#include <QCheckBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QRadioButton>
#include <QToolTip>

#include "gui/widgets/elided_tip_delegate.h"
#include "tests/gui_window/shell_fixture.h"

namespace tw::test {

namespace {

using gui::TElidedTipDelegate;

class TimeColumnTest : public ShellWindowTest {
 protected:
  QModelIndex Index(int row, int column) { return Model().index(row, column); }
  bool Elided(int row, int column) {
    return TElidedTipDelegate::TextElided(Child<QTableView>(*FWindow, "lvMainView"),
                                          Index(row, column));
  }
  // The tooltip a user gets when the mouse rests on the cell.
  QString TipAt(int row, int column) {
    QToolTip::hideText();
    for (int i = 0; i < 50 && QToolTip::isVisible(); ++i) QTest::qWait(20);
    QTableView* view = Child<QTableView>(*FWindow, "lvMainView");
    QPoint pos = view->visualRect(Index(row, column)).center();
    QHelpEvent event(QEvent::ToolTip, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }
};

TEST_F(TimeColumnTest, ChangingTheFormatFitsTheColumnToTheNewStamps) {
  Store(ArpFrame(), 45000.5);
  Tick();
  ASSERT_FALSE(Elided(0, colTime));  // "hh:nn:ss.zzz" fits the design width

  for (int format : {1, 2, 0, 1}) {
    SCOPED_TRACE(format);
    ChangeOptions([&](gui::TOptionsForm& form) { form.rbTimestamp[format]->setChecked(true); });
    ASSERT_EQ(Settings().TimestampFormat, format);
    EXPECT_FALSE(Elided(0, colTime)) << Cell(0, colTime).toStdString();
    EXPECT_EQ(Settings().Columns[colTime].Width,
              Child<QTableView>(*FWindow, "lvMainView")->columnWidth(colTime));
  }
  // Only a change of the format touches the column: the user's own width stays otherwise.
  Child<QTableView>(*FWindow, "lvMainView")->setColumnWidth(colTime, 300);
  ChangeOptions([](gui::TOptionsForm& form) { form.cbAutoScroll->setChecked(true); });
  EXPECT_EQ(Child<QTableView>(*FWindow, "lvMainView")->columnWidth(colTime), 300);
}

TEST_F(TimeColumnTest, MacColumnsShowWholeAddressesAtTheirDefaultWidth) {
  Store(ArpFrame(), 45000.5);
  Tick();
  ASSERT_EQ(Cell(0, colMacSource).size(), 17) << Cell(0, colMacSource).toStdString();
  EXPECT_FALSE(Elided(0, colMacSource)) << Cell(0, colMacSource).toStdString();
  EXPECT_FALSE(Elided(0, colMacDestination)) << Cell(0, colMacDestination).toStdString();
}

TEST_F(TimeColumnTest, CellsCutShortShowTheirWholeTextAsTooltip) {
  Store(TcpFrame(51234, 80, 123456789, 987654321, "x"), 45000.5);
  Tick();
  FWindow->SelectRow(0);
  Child<QTableView>(*FWindow, "lvMainView")->setColumnWidth(colTime, 40);
  Child<QTableView>(*FWindow, "lvMainView")->setColumnWidth(colSEQ, 30);
  ASSERT_TRUE(Elided(0, colTime));
  EXPECT_EQ(TipAt(0, colTime), Cell(0, colTime));
  EXPECT_EQ(TipAt(0, colSEQ), "123456789");
  // A cell that fits has no tooltip.
  EXPECT_FALSE(Elided(0, colSize));
  EXPECT_EQ(TipAt(0, colSize), "");
}

}  // namespace

}  // namespace tw::test
