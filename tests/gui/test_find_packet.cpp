// "&Find Packet", "Find &Next" and "&Go to Packet".
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "gui/widgets/find_packet.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {

namespace {

using gui::TFindPacketForm;

// Mirrors the find dialog's controls. The defaults are a text search with match case off,
// searching down, at offset 0.
struct TSearch {
  QString Text;
  bool Hex = false;
  bool MatchCase = false;
  bool Up = false;
  int Offset = 0;
};

// Answer sets how the faked dialog is filled in. FDialogs counts how many times the dialog
// actually opened.
class FindPacketTest : public FormMainTest {
 protected:
  // Fills the dialog as a user would and presses "&Find next".
  void Answer(const TSearch& s) {
    // Captures s by value so the callback still has the search after Answer returns. Each call
    // replaces the previous callback.
    FPrompts.OnDialog = [s, this](QDialog* dialog) {
      auto* form = qobject_cast<TFindPacketForm*>(dialog);
      ++FDialogs;
      (s.Hex ? form->HexButton() : form->AsciiButton())->setChecked(true);
      form->FindWhat()->setEditText(s.Text);
      form->MatchCaseBox()->setChecked(s.MatchCase);
      form->OffsetBox()->setValue(s.Offset);
      (s.Up ? form->UpButton() : form->DownButton())->setChecked(true);
      // The form checks the input first and only accepts if it is valid. Its result is returned as
      // the dialog's outcome.
      form->FindNextClicked();
      return form->result();
    };
  }
  int FDialogs = 0;
};

TEST_F(FindPacketTest, HexSearchSelectsTheBytesAndFindNextGoesToTheNextFrame) {
  Store(ArpFrame());
  Store(TcpFrame(1, 2, 3, 4, "\xDE\xAD"));  // DE AD at byte 54
  Store(ArpFrame());
  Store(TcpFrame(1, 2, 3, 4, "\xDE\xAD\xDE\xAD"));  // at 54 and 56
  Tick();
  // The hex text may be lower case. The first match is frame 1 (row 1), at bytes 54..55 inclusive.
  Answer({"dead", true});
  Trigger(Child(*FWindow, "acFindPkt"));
  EXPECT_EQ(FWindow->SelectedRow(), 1);
  EXPECT_EQ(Child<gui::THexView>(*FWindow, "FHexView")->SelStart(), 54);
  EXPECT_EQ(Child<gui::THexView>(*FWindow, "FHexView")->SelEnd(), 55);
  // The next frame, not the next occurrence in the same frame.
  Trigger(Child(*FWindow, "acFindPktNext"));
  EXPECT_EQ(FWindow->SelectedRow(), 3);
  EXPECT_EQ(Child<gui::THexView>(*FWindow, "FHexView")->SelStart(), 54);
  Trigger(Child(*FWindow, "acFindPktNext"));
  EXPECT_EQ(FPrompts.LastText(), "Hex sequence not found");
  EXPECT_EQ(FPrompts.Messages.last().Caption, "Tarnwick");
  // Find Next reuses the stored search without reopening the dialog. It gives the same "not found"
  // message, so there are two messages but still one dialog.
  Trigger(Child(*FWindow, "acFindPktNext"));
  EXPECT_EQ(FPrompts.Messages.size(), 2);  // the same answer again
  EXPECT_EQ(FDialogs, 1);

  // With an offset (1-based), occurrences that begin before it do not count.
  Answer({"DEAD", true, false, false, 56});
  // The 1-based offset 56 is byte 55. Frame 1's only match begins at 54, so it is skipped and
  // frame 3's match at 56 is found.
  Trigger(Child(*FWindow, "acFindPkt"));
  EXPECT_EQ(FWindow->SelectedRow(), 3);
  EXPECT_EQ(Child<gui::THexView>(*FWindow, "FHexView")->SelStart(), 56);
  // Upwards from the end.
  Answer({"0806", true, false, true});
  // Searching up from row 3, the nearest ARP frame is row 2, not row 0. The match is at its byte
  // 12.
  Trigger(Child(*FWindow, "acFindPkt"));
  EXPECT_EQ(FWindow->SelectedRow(), 2);
  EXPECT_EQ(Child<gui::THexView>(*FWindow, "FHexView")->SelStart(), 12);
}

TEST_F(FindPacketTest, TextSearchHonoursMatchCaseAndFindNextFirstOpensTheDialog) {
  Store(TcpFrame(1, 2, 3, 4, "GET / HTTP/1.1"));
  Tick();
  Answer({"get"});
  // With no search made yet, Find Next opens the dialog. With match case off, "get" finds "GET".
  Trigger(Child(*FWindow, "acFindPktNext"));  // no search yet: the dialog
  EXPECT_EQ(FDialogs, 1);
  EXPECT_EQ(FWindow->SelectedRow(), 0);
  EXPECT_EQ(Child<gui::THexView>(*FWindow, "FHexView")->SelectionAsText(), "GET");
  Answer({"get", false, true});
  Trigger(Child(*FWindow, "acFindPkt"));
  EXPECT_EQ(FPrompts.LastText(), "Text not found");
  // The history keeps both searches once, newest first.
  EXPECT_EQ(Settings().SearchHistory, "get");
}

TEST_F(FindPacketTest, DialogRefusesEmptyAndBadHexAndKeepsTenHistoryEntries) {
  QStringList history;
  for (int i = 0; i < 10; ++i) history << QString("t%1").arg(i);
  // Ten history entries at the start, so the accepted search below must push one out to keep ten.
  TFindPacketForm form({}, history, nullptr);
  form.FindWhat()->setEditText("   ");
  form.FindNextClicked();
  EXPECT_EQ(form.result(), QDialog::Rejected);  // still open
  form.HexButton()->setChecked(true);
  EXPECT_FALSE(form.MatchCaseBox()->isVisibleTo(&form));
  EXPECT_TRUE(form.OffsetBox()->isVisibleTo(&form));
  form.FindWhat()->setEditText("ABC");
  form.FindNextClicked();
  EXPECT_EQ(FPrompts.LastText(), "The hexadecimal sequence is incorrect");
  EXPECT_EQ(form.result(), QDialog::Rejected);
  // Typing in hex mode: upper case, hex digits only.
  form.FindWhat()->lineEdit()->clear();
  // Typed keys are filtered: ':' and 'z' are dropped and the hex letters upper-cased, giving
  // "0AF".
  QTest::keyClicks(form.FindWhat()->lineEdit(), "0a:zf");
  EXPECT_EQ(form.FindWhat()->currentText(), "0AF");
  form.FindWhat()->setEditText("0a0b");
  form.FindNextClicked();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.History().size(), 10);
  EXPECT_EQ(form.History().first(), "0a0b");
  // The history survives being turned into its setting form and read back.
  EXPECT_EQ(gui::SearchHistoryFromSetting(gui::SearchHistoryToSetting(form.History())),
            form.History());
}

TEST_F(FindPacketTest, GoToPacketFindsTheNumberAfterCutsAndMoves) {
  Trigger(Child(*FWindow, "acGotoPacket"));
  EXPECT_EQ(FPrompts.LastText(), "There is no data in the current capture");
  for (int i = 0; i < 5; ++i) Store(ArpFrame());
  Tick();
  FWindow->SelectRow(1);
  // Cutting row 1 leaves frames numbered 0, 2, 3 and 4. "3" is then on row 2, and "1" no longer
  // exists.
  Trigger(Child(*FWindow, "acCut"));  // numbers 0 2 3 4 remain
  // Each Go to packet trigger takes the next input in order.
  FPrompts.Inputs = {QString("3"), QString("1"), QString("x3"), QString("-1"), QString("0")};
  Trigger(Child(*FWindow, "acGotoPacket"));
  EXPECT_EQ(FPrompts.InputTitles.last(), "Go to packet");
  EXPECT_EQ(FWindow->SelectedRow(), 2);
  Trigger(Child(*FWindow, "acGotoPacket"));
  EXPECT_EQ(FPrompts.LastText(), "Packet not found");
  Trigger(Child(*FWindow, "acGotoPacket"));
  EXPECT_EQ(FPrompts.LastText(), "Please enter a valid number");
  Trigger(Child(*FWindow, "acGotoPacket"));
  EXPECT_EQ(FPrompts.LastText(), "Out of range. Please enter a valid number");
  Trigger(Child(*FWindow, "acGotoPacket"));  // 0, the first frame's number, can be reached
  EXPECT_EQ(FWindow->SelectedRow(), 0);
}

}  // namespace

}  // namespace tw::test
