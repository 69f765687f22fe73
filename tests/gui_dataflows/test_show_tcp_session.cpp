// "Show the TCP Session of This Frame" from the packet list: the sessions are built when the
// frames changed since the last pass (only then), the page comes forward with the frame's flow
// selected and its bytes marked at the top of the payload view.
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>

#include "core/flows/flow_list.h"
#include "gui/dataflows/flow_list_model.h"
#include "tests/gui_dataflows/tcp_builder.h"
#include "tests/gui_window/shell_fixture.h"

namespace tw::test {

namespace {

class ShowTcpSessionTest : public ShellWindowTest {
 protected:
  void SetUp() override {
    ShellWindowTest::SetUp();
    std::vector<uint8_t> arp = ArpFrame();
    Store(arp);  // 0
    StoreFrames(TTcpTalk("10.0.0.1", 41000, "10.0.0.2", 80)
                    .Open()                                 // 1-3
                    .Client("GET /a HTTP/1.1\r\n\r\n")      // 4
                    .Server("HTTP/1.1 200 OK\r\n\r\nbody")  // 5
                    .Frames());
    StoreFrames(TTcpTalk("10.0.0.3", 50000, "10.0.0.4", 25).Open().Client("HELO x\r\n").Frames());
    Tick();  // 6-8 handshake, 9 "HELO"
    ASSERT_EQ(Model().rowCount(), 10);
  }
  // Picks the row and runs the action from the list's menu, as a user does.
  void ShowSessionOf(int row) {
    ASSERT_TRUE(FWindow->SelectRow(row));
    ASSERT_TRUE(Child<QMenu>(*FWindow, "ListContextMenu")
                    ->actions()
                    .contains(Child(*FWindow, "acShowTcpSession")));
    Trigger(Child(*FWindow, "acShowTcpSession"));
  }
  const TDecoderItem* ShownFlow() { return Flows()->ShownFlow(); }
  QString MarkedText() {
    QTextBlock block =
        Flows()->DecViewRTF->document()->findBlockByNumber(Flows()->MarkedParagraph());
    return block.isValid() ? block.text().replace(QChar::LineSeparator, u'\n') : QString();
  }
  bool OnFlowsPage() { return FWindow->CurrentPage() == gui::TMainPage::DataFlows; }
};

TEST_F(ShowTcpSessionTest, TheFramesFlowIsShownWithItsBytesMarked) {
  EXPECT_FALSE(Child(*FWindow, "acShowTcpSession")->isEnabled());  // no row selected yet
  QSignalSpy passes(Flows()->Model(), &QAbstractItemModel::modelReset);

  ShowSessionOf(5);
  EXPECT_TRUE(OnFlowsPage());
  ASSERT_NE(ShownFlow(), nullptr);
  EXPECT_EQ(ShownFlow()->N(), 1u);
  EXPECT_EQ(Flows()->SelectedFlow(), 0);
  EXPECT_EQ(MarkedText(), "HTTP/1.1 200 OK\n\nbody");
  EXPECT_EQ(FWindow->StatusMessage(), "Frame 5 is in data flow 1");
  EXPECT_TRUE(Flows()->FlowsCurrent());
  EXPECT_FALSE(Flows()->DecViewRTF->textCursor().hasSelection());  // saving still saves it all
  const int built = passes.count();

  // Frames of the same capture: no new pass. A handshake frame marks the first payload.
  struct TCase {
    int Row;
    uint32_t Flow;
    const char* Marked;
  };
  const TCase cases[] = {
      {9, 2, "HELO x\n"}, {1, 1, "GET /a HTTP/1.1\n\n"}, {4, 1, "GET /a HTTP/1.1\n\n"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Row);
    FWindow->ShowPage(gui::TMainPage::Capture);
    ShowSessionOf(c.Row);
    EXPECT_TRUE(OnFlowsPage());
    ASSERT_NE(ShownFlow(), nullptr);
    EXPECT_EQ(ShownFlow()->N(), c.Flow);
    EXPECT_EQ(MarkedText(), c.Marked);
  }
  EXPECT_EQ(passes.count(), built);

  // The flow list sorted another way: the flow is found by its number all the same.
  Flows()->lvDecoderColumnClick(fcClient);
  ShowSessionOf(9);
  EXPECT_EQ(ShownFlow()->N(), 2u);
  EXPECT_EQ(Flows()->Model()->index(Flows()->SelectedFlow(), fcN).data().toString(), "2");
}

TEST_F(ShowTcpSessionTest, ChangedFramesAreBuiltAgainAndOtherFramesAreToldSo) {
  QSignalSpy passes(Flows()->Model(), &QAbstractItemModel::modelReset);
  ShowSessionOf(9);
  const int built = passes.count();
  ASSERT_GT(built, 0);

  // Not TCP: said so, and the page stays where it was.
  FWindow->ShowPage(gui::TMainPage::Capture);
  ShowSessionOf(0);
  EXPECT_EQ(FPrompts.LastText(), "This frame is not part of a TCP session");
  EXPECT_FALSE(OnFlowsPage());
  EXPECT_EQ(passes.count(), built);

  // The capture changed (a frame cut): the sessions are built again from what is held now.
  FWindow->SelectRow(0);
  Trigger(Child(*FWindow, "acCut"));
  EXPECT_FALSE(Flows()->FlowsCurrent());
  ShowSessionOf(8);  // "HELO", one row up now
  EXPECT_GT(passes.count(), built);
  ASSERT_NE(ShownFlow(), nullptr);
  EXPECT_EQ(ShownFlow()->N(), 2u);
  EXPECT_EQ(MarkedText(), "HELO x\n");
  // And so after frames were added.
  Store(ArpFrame());
  Tick();
  EXPECT_FALSE(Flows()->FlowsCurrent());
}

}  // namespace

}  // namespace tw::test
