// The Data Flows page's actions follow the flow the view shows, whichever way it was chosen.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "core/shared/capture_list.h"
#include "core/shared/settings.h"
#include "gui/dataflows/data_flows_page.h"
#include "gui/dataflows/flow_list_model.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui_dataflows/tcp_builder.h"

namespace tw::gui {
namespace {

using test::TTcpTalk;

class FlowActions : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings() = TSettings{};
    ClearCaptureBuffer();
    FPage = std::make_unique<TDataFlowsPage>(nullptr,
                                             [](const TIPAddr&, std::string&) { return false; });
    FPage->resize(900, 600);
    FPage->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FPage.get()));
  }
  void TearDown() override {
    FPage.reset();
    ClearCaptureBuffer();
  }
  // The actions that need a shown flow, with their states.
  std::vector<bool> States() const {
    return {FPage->actDecViewSave->isEnabled(), FPage->actDecViewSaveSelAs->isEnabled(),
            FPage->actDecViewViewWb->isEnabled(), FPage->tbSaveFlow->isEnabled()};
  }
  void ClickRow(int row) {
    QRect cell = FPage->lvDecoder->visualRect(FPage->Model()->index(row, 1));
    QTest::mouseClick(FPage->lvDecoder->viewport(), Qt::LeftButton, {}, cell.center());
  }

  test::TScriptedPrompts FPrompts;
  std::unique_ptr<TDataFlowsPage> FPage;
};

const std::vector<bool> kEnabled{true, true, true, true};
const std::vector<bool> kDisabled{false, false, false, false};

TEST_F(FlowActions, AOneFlowCaptureIsSavedRightAfterTheClick) {
  test::StoreFrames(
      TTcpTalk("10.0.0.1", 41000, "10.0.0.2", 80).Open().Client("GET / HTTP/1.1\r\n\r\n").Frames());
  FPage->acDecodeNowExecute();
  ASSERT_EQ(FPage->Model()->rowCount(), 1);
  EXPECT_EQ(States(), kDisabled);

  ClickRow(0);
  ASSERT_EQ(FPage->ShownFlow(), &FPage->Flows()[0]);
  EXPECT_EQ(States(), kEnabled);
  // Clicking into the payload does not change them; a new pass takes the flow away.
  QTest::mouseClick(FPage->DecViewRTF->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(States(), kEnabled);
  FPage->acDecodeNowExecute();
  EXPECT_EQ(States(), kDisabled);
}

TEST_F(FlowActions, AFlowWithoutPayloadShowsNothingAndOffersNothing) {
  test::StoreFrames(TTcpTalk("10.0.0.1", 41000, "10.0.0.2", 80).Open().Client("first").Frames());
  test::StoreFrames(TTcpTalk("10.0.0.3", 41000, "10.0.0.4", 80).Open().Frames());
  FPage->acDecodeNowExecute();
  ASSERT_EQ(FPage->Model()->rowCount(), 2);
  ClickRow(0);
  EXPECT_EQ(FPage->DecViewRTF->toPlainText(), "first");
  // The handshake-only flow: the first flow's payload does not stay under its name.
  QTest::keyClick(FPage->lvDecoder, Qt::Key_Down);
  EXPECT_EQ(FPage->SelectedFlow(), 1);
  EXPECT_EQ(FPage->DecViewRTF->toPlainText(), "");
  EXPECT_EQ(FPage->ShownFlow(), nullptr);
  EXPECT_EQ(States(), kDisabled);
}

}  // namespace
}  // namespace tw::gui
