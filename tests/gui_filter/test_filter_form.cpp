// "Filter Settings" as a user works it: the protocol lists, the rule dialogs, the ports with
// drag and drop, the data page's input rules, the script page, and the way from the dialog to a
// filter file and back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "core/filter/filter.h"
#include "core/filter/filter_editor.h"
#include "core/filter/filter_ip.h"
#include "core/filter/filter_samples.h"
#include "core/tools/address_book.h"
#include "gui/filter/filter_form.h"
#include "gui/filter/filter_rule_forms.h"
#include "gui/tools/address_book_form.h"
#include "gui/widgets/ipv4_edit.h"
#include "gui/widgets/radio_group.h"
#include "gui/widgets/script_editor.h"
#include "tests/cli/cli_fixture.h"
#include "tests/gui/gui_test_support.h"

namespace tw::gui {
namespace {

using test::TScriptedPrompts;

class FilterForm : public ::testing::Test {
 protected:
  void SetUp() override {
    FForm.show();
    FForm.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FForm));
  }
  QStringList PortTexts() {
    QStringList ports;
    for (int i = 0; i < FForm.lbPorts->count(); ++i) ports << FForm.lbPorts->item(i)->text();
    return ports;
  }
  QStringList DataRow(int row) {
    return {FForm.lvDataFilter->item(row, 0)->text(), FForm.lvDataFilter->item(row, 1)->text(),
            FForm.lvDataFilter->item(row, 2)->text()};
  }
  TScriptedPrompts FPrompts;
  TFilterForm FForm;
};

TEST_F(FilterForm, ShowsSevenPagesByName) {
  EXPECT_EQ(FForm.windowTitle(), "Filter Settings");
  ASSERT_EQ(FForm.lvFilters->count(), 7);
  const char* captions[] = {"Hardware Filter", "Protocols",   "MAC Addresses",  "IP Addresses",
                            "Ports",           "Data Filter", "Advanced Filter"};
  const char* names[] = {"FILTER_HW",   "FILTER_PR",   "FILTER_MAC", "FILTER_IP",
                         "FILTER_PORT", "FILTER_DATA", "FILTER_BPF"};
  for (int p = 0; p < 7; ++p) {
    EXPECT_EQ(FForm.lvFilters->item(p)->text(), captions[p]);
    EXPECT_FALSE(FForm.lvFilters->item(p)->icon().isNull()) << p;
    FForm.lvFilters->setCurrentRow(p);
    EXPECT_EQ(FForm.CurrentPageName(), names[p]);
  }
  // The protocol lists in the filter's member order, captioned as the decoders name them.
  ASSERT_EQ(FForm.lvEthProto->count(), 8);
  EXPECT_EQ(FForm.lvEthProto->item(0)->text(), "ARP");
  EXPECT_EQ(FForm.lvEthProto->item(1)->text(), "IP");
  EXPECT_EQ(FForm.lvEthProto->item(3)->text(), "IEEE 802.3");
  EXPECT_EQ(FForm.lvEthProto->item(3)->toolTip(), "IEEE 802.3 CSMA/CD Ethernet");
  ASSERT_EQ(FForm.lvIpProto->count(), 28);
  EXPECT_EQ(FForm.lvIpProto->item(0)->text(), "TCP");
  EXPECT_EQ(FForm.lvIpProto->item(2)->text(), "ICMP");
}

// Checking an IP-level protocol also checks the "IP" frame, but unchecking it leaves "IP" checked,
// so the coupling only ever adds the frame.
TEST_F(FilterForm, CheckingAnIPProtocolChecksIPFrames) {
  QListWidgetItem* ip = FForm.lvEthProto->item(1);
  QListWidgetItem* tcp = FForm.lvIpProto->item(0);
  EXPECT_EQ(ip->checkState(), Qt::Unchecked);
  tcp->setCheckState(Qt::Checked);
  EXPECT_EQ(ip->checkState(), Qt::Checked);
  tcp->setCheckState(Qt::Unchecked);
  EXPECT_EQ(ip->checkState(), Qt::Checked);  // stays
  ip->setCheckState(Qt::Unchecked);
  // Every frame entry is now unchecked (TCP, then IP were unchecked, the others never checked), so
  // the frame mask holds no bits at all.
  EXPECT_EQ(FForm.Values().ProtoFrame, 0);
  // Filling from a filter shows it as it is, even IP-level protocols without IP frames.
  TFilterEditorValues v;
  // Only the UDP bit is set in the IP-layer mask and no frame bit; SetValues does not apply the
  // coupling, so "IP" stays unchecked and the mask comes back unchanged.
  v.ProtoIPLayer = 1u << piUDP;
  FForm.SetValues(v);
  EXPECT_EQ(FForm.lvEthProto->item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(FForm.Values().ProtoIPLayer, 1u << piUDP);
}

// The edit and PortAdd together decide what reaches the "Filtered" list; a refused text adds
// nothing and raises one message.
TEST_F(FilterForm, CustomPortsAreNumbersOfSixteenBits) {
  FForm.ShowPage(TFilterForm::pgPorts);
  struct TCase {
    const char* Text;
    bool Added;
  } cases[] = {{"0", true}, {"", false}, {"65535", true}, {"65536", false}, {"080", true}};
  for (const TCase& c : cases) {
    FPrompts.Messages.clear();
    FForm.edCustomPort->setText(c.Text);
    FForm.PortAdd();
    // A message appears exactly when the port is refused, so an empty message list means the port
    // went in.
    EXPECT_EQ(FPrompts.Messages.isEmpty(), c.Added) << c.Text;
    if (!c.Added) {
      EXPECT_EQ(FPrompts.LastText(), "Please enter a valid port number") << c.Text;
    }
  }
  // Traced through the cases: "0", then "65535", then "080" as "80"; the two refused texts leave
  // no gap in the list.
  EXPECT_EQ(PortTexts(), (QStringList{"0", "65535", "80"}));
  // The edit takes digits only.
  FForm.edCustomPort->clear();
  // keyClicks goes through the edit's input rule one character at a time, so 'a' and '-' are
  // dropped and "8" and "0" join as "80".
  QTest::keyClicks(FForm.edCustomPort, "8a0-");
  EXPECT_EQ(FForm.edCustomPort->text(), "80");
}

TEST_F(FilterForm, WellKnownPortsComeByButtonDoubleClickAndDrop) {
  FForm.ShowPage(TFilterForm::pgPorts);
  QListWidget* known = FForm.lbWellKnownPorts;
  // The list has one row per entry of WellKnownPorts(), sorted by caption; sorting a copy and
  // comparing checks the order, and dropping duplicates from that copy checks that no caption
  // repeats.
  EXPECT_EQ(known->count(), static_cast<int>(WellKnownPorts().size()));
  QStringList captions;
  for (int i = 0; i < known->count(); ++i) captions << known->item(i)->text();
  QStringList sorted = captions;
  sorted.sort();
  EXPECT_EQ(captions, sorted);
  sorted.removeDuplicates();
  EXPECT_EQ(sorted.size(), captions.size());  // each port once
  // indexOf gives -1 for a missing caption; the ASSERTs stop the test there, before item(-1) or a
  // row -1 is used.
  const int http = static_cast<int>(captions.indexOf("HTTP"));
  const int smtp = static_cast<int>(captions.indexOf("SMTP"));
  ASSERT_GE(http, 0);
  ASSERT_GE(smtp, 0);

  // Entering the list makes "Add" take its selection instead of the edit's number.
  known->setFocus();
  // Focus changes arrive through events, so the test waits for them; only once the list has focus
  // does ActiveControlCustom turn false.
  ASSERT_TRUE(QTest::qWaitFor([&] { return known->hasFocus(); }));
  EXPECT_FALSE(FForm.ActiveControlCustom);
  FForm.PortAdd();  // nothing selected: nothing added, no message
  known->setCurrentRow(http);
  // HTTP comes in by the button as "80", then SMTP by the double-click signal as "25".
  FForm.PortAdd();
  emit known->itemDoubleClicked(known->item(smtp));
  // A drag from the list carries the entries; dropped on "Filtered" they are added.
  auto drag = [&](const QMimeData* mime) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(FForm.lbPorts->viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(FForm.lbPorts->viewport(), &drop);
    return enter.isAccepted() && drop.isAccepted();
  };
  // The mime data is built by the well-known list's own model for the HTTP row, so it has the same
  // form as a real drag from that list; the unique_ptr frees it after the drop.
  std::unique_ptr<QMimeData> dragged(known->model()->mimeData({known->model()->index(http, 0)}));
  EXPECT_TRUE(drag(dragged.get()));
  // Something else dragged there is refused.
  QMimeData text;
  text.setText("80");
  // Plain text is refused even though "80" reads as a port, so only drags from the well-known list
  // are taken.
  EXPECT_FALSE(drag(&text));
  // The button, the double click and the drop give "80", "25", "80", in that order.
  EXPECT_EQ(PortTexts(), (QStringList{"80", "25", "80"}));  // duplicates are allowed
  FForm.edCustomPort->setFocus();
  // Giving the edit focus turns ActiveControlCustom back on, so "Add" takes the typed number
  // again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return FForm.ActiveControlCustom; }));
  EXPECT_TRUE(FPrompts.Messages.isEmpty());

  // "&Delete" takes every selected port; without one it says why.
  FForm.lbPorts->clearSelection();
  // A list that has rows but no selection gives one message, and an empty list (below) gives
  // another.
  FForm.PortDelete();
  EXPECT_EQ(FPrompts.LastText(), "Please select an item to delete");
  FForm.lbPorts->item(0)->setSelected(true);
  FForm.lbPorts->item(2)->setSelected(true);
  // Rows 0 and 2 are both "80"; deleting them together leaves only SMTP's "25".
  FForm.PortDelete();
  EXPECT_EQ(PortTexts(), QStringList{"25"});
  FForm.lbPorts->clear();
  FForm.PortDelete();
  EXPECT_EQ(FPrompts.LastText(), "There is nothing to delete");
  EXPECT_EQ(FPrompts.Messages.last().Caption, "Tarnwick");
}

// The type is chosen first, then the offset and text, then DataAdd; each case either adds exactly
// one row or adds none and gives its message.
TEST_F(FilterForm, DataItemsFollowTheirType) {
  FForm.ShowPage(TFilterForm::pgData);
  struct TCase {
    int Type;  // the "Add value as" entry
    const char* Text;
    int Offset;
    QStringList Row;  // empty: nothing added
    const char* Message;
  } cases[] = {
      {0, "  GET / ", 0, {"  GET / ", "TXT", "0"}, nullptr},  // blanks kept as typed
      {0, "   ", 0, {}, nullptr},                             // blanks only: nothing
      {1, "Host:", 12, {"Host:", "STR", "12"}, nullptr},
      {2, "0a1", 0, {}, "The hexadecimal sequence is incorrect"},
      {2, "0a1b", 3, {"0A1B", "HEX", "3"}, nullptr},
      {0, "日本", 0, {}, "Only Windows-1252 characters can be searched for as text"},
      {1, "Café", 0, {"Café", "STR", "0"}, nullptr},
  };
  // rows counts the table rows expected so far: only accepted cases raise it, so refused cases can
  // check that nothing was added.
  int rows = 0;
  for (const TCase& c : cases) {
    FPrompts.Messages.clear();
    // The type is set before the text because a change of type converts the text already in the
    // box; in the reverse order the typed text would be changed.
    FForm.cbValueType->setCurrentIndex(c.Type);
    FForm.edOffset->setValue(c.Offset);
    FForm.edSearchWhat->setText(c.Text);
    FForm.DataAdd();
    // A refused item adds no row and sends focus back to the search edit; text made only of blanks
    // is refused without a message, which shows up as an empty LastText.
    if (c.Row.isEmpty()) {
      EXPECT_EQ(FForm.lvDataFilter->rowCount(), rows) << c.Text;
      EXPECT_EQ(FPrompts.LastText(), c.Message ? c.Message : "") << c.Text;
      EXPECT_TRUE(QTest::qWaitFor([&] { return FForm.edSearchWhat->hasFocus(); })) << c.Text;
    } else {
      ASSERT_EQ(FForm.lvDataFilter->rowCount(), ++rows) << c.Text;
      EXPECT_EQ(DataRow(rows - 1), c.Row);
      EXPECT_TRUE(FPrompts.Messages.isEmpty()) << c.Text;
    }
  }
  // While "HEX sequence" is chosen only hexadecimal digits can be typed, up to 128 of them.
  FForm.cbValueType->setCurrentIndex(2);
  FForm.edSearchWhat->clear();
  // The hexadecimal rule drops 'g', '-', 'Z' and the blank and keeps the case of what is typed
  // ("01fA"); upper case comes only when the item is added, as with "0A1B" above.
  QTest::keyClicks(FForm.edSearchWhat, "0g-1Z fA");
  EXPECT_EQ(FForm.edSearchWhat->text(), "01fA");
  EXPECT_EQ(FForm.edSearchWhat->maxLength(), 128);
  FForm.cbValueType->setCurrentIndex(0);
  // Text types take 64 characters and hex 128 digits, two digits per byte; the offset goes up to
  // 100.
  EXPECT_EQ(FForm.edSearchWhat->maxLength(), 64);
  EXPECT_EQ(FForm.edOffset->maximum(), 100);
}

TEST_F(FilterForm, SwitchingToHexConvertsTheSearchText) {
  // The text typed goes with the switch as the bytes it stands for, as in Find Packet.
  FForm.ShowPage(TFilterForm::pgData);
  struct TCase {
    int Type;
    const char* Text;  // shown after the switch
  } steps[] = {
      {0, "GET /"},      {2, "474554202F"}, {1, "GET /"},      {0, "GET /"},
      {2, "474554202F"}, {0, "GET /"},      {2, "474554202F"},
  };
  // The box starts as text with "GET /" so each switch in the table below starts from a known
  // state.
  FForm.cbValueType->setCurrentIndex(0);
  FForm.edSearchWhat->setText("GET /");
  // Switching to HEX gives the bytes 47 45 54 20 2F; switching between the two text types leaves
  // the text as it is, and going back from HEX restores "GET /".
  for (const TCase& c : steps) {
    FForm.cbValueType->setCurrentIndex(c.Type);
    EXPECT_EQ(FForm.edSearchWhat->text(), c.Text) << c.Type;
  }
  // Added at once, without a complaint.
  FForm.DataAdd();
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
  ASSERT_EQ(FForm.lvDataFilter->rowCount(), 1);
  EXPECT_EQ(DataRow(0), (QStringList{"474554202F", "HEX", "0"}));
  // Accented letters go as their Windows-1252 bytes and come back; bytes that are no text
  // leave the box empty.
  FForm.cbValueType->setCurrentIndex(0);
  FForm.edSearchWhat->setText("Café");
  FForm.cbValueType->setCurrentIndex(2);
  // "Café" in Windows-1252 is four bytes, 43 61 66 E9, with é as the single byte E9, and it
  // converts back to the same text.
  EXPECT_EQ(FForm.edSearchWhat->text(), "436166E9");
  FForm.cbValueType->setCurrentIndex(1);
  EXPECT_EQ(FForm.edSearchWhat->text(), "Café");
  FForm.cbValueType->setCurrentIndex(2);
  FForm.edSearchWhat->setText("000D0A");
  FForm.cbValueType->setCurrentIndex(0);
  // The bytes 00 0D 0A have no text form, so the box is emptied rather than filled with control
  // characters.
  EXPECT_EQ(FForm.edSearchWhat->text(), "");
  // A text of 64 characters fits as 128 digits.
  const QString longest(64, u'x');
  FForm.edSearchWhat->setText(longest);
  FForm.cbValueType->setCurrentIndex(2);
  EXPECT_EQ(FForm.edSearchWhat->text(), QString("78").repeated(64));
  FForm.cbValueType->setCurrentIndex(0);
  EXPECT_EQ(FForm.edSearchWhat->text(), longest);
}

TEST_F(FilterForm, EditingAHexItemInPlaceChecksIt) {
  FForm.ShowPage(TFilterForm::pgData);
  TFilterEditorValues v;
  // Row 0 holds a HEX item and row 1 a TXT item, so the in-place check can be seen for both types.
  v.DataRows = {{"0D0A", "HEX", "0"}, {"GET", "TXT", "4"}};
  FForm.SetValues(v);
  QTableWidget* list = FForm.lvDataFilter;
  // editTo opens the editor on the Data column, finds the QLineEdit the view creates, types the
  // new text and commits it with Return.
  auto editTo = [&](int row, const QString& text) {
    list->setCurrentCell(row, 0);
    list->editItem(list->item(row, 0));
    // A QPointer becomes null when the editor is deleted, so it can be used to wait for the editor
    // to close without touching a deleted object.
    QPointer<QLineEdit> editor = list->viewport()->findChild<QLineEdit*>();
    EXPECT_TRUE(editor) << row;
    // Without an editor nothing can be typed; the EXPECT above has already recorded the failure.
    if (!editor) return;
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits and closes the editor in a queued call.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); })) << row;
  };
  // "0d0" has an odd number of digits: a message is shown and the cell keeps "0D0A".
  editTo(0, "0d0");
  EXPECT_EQ(FPrompts.LastText(), "The HEX sequence is incorrect");
  EXPECT_EQ(list->item(0, 0)->text(), "0D0A");
  // Valid hex typed in lower case is stored in upper case.
  editTo(0, "ff00ab");
  EXPECT_EQ(list->item(0, 0)->text(), "FF00AB");
  // A text item is stored as typed, including its trailing blank.
  editTo(1, "POST ");
  EXPECT_EQ(list->item(1, 0)->text(), "POST ");
  // Only the Data column is edited in place.
  EXPECT_FALSE(list->item(1, 1)->flags() & Qt::ItemIsEditable);

  FPrompts.Messages.clear();
  list->clearSelection();
  // As for ports, no selection and an empty table give two different messages; selectAll then
  // removes both rows at once.
  FForm.DataDelete();
  EXPECT_EQ(FPrompts.LastText(), "Please select an entry to delete");
  list->selectAll();
  FForm.DataDelete();
  EXPECT_EQ(list->rowCount(), 0);
  FForm.DataDelete();
  EXPECT_EQ(FPrompts.LastText(), "There is nothing to delete");
}

// Compile, Examples and the script text are all enabled only while "Enable script" is checked.
TEST_F(FilterForm, ScriptControlsFollowTheCheckBox) {
  FForm.ShowPage(TFilterForm::pgScript);
  EXPECT_FALSE(FForm.btCompile->isEnabled());
  EXPECT_FALSE(FForm.btExamples->isEnabled());
  EXPECT_FALSE(FForm.ScriptText->isEnabled());
  FForm.cbEnableScript->setChecked(true);
  EXPECT_TRUE(FForm.btCompile->isEnabled());
  EXPECT_TRUE(FForm.btExamples->isEnabled());
  EXPECT_TRUE(FForm.ScriptText->isEnabled());
  // Filling with an enabled script enables them too.
  TFilterEditorValues v;
  // SetValues drives the same state as clicking the box: default values turn the controls off
  // again, and EnableScript turns them on.
  FForm.SetValues(v);
  EXPECT_FALSE(FForm.btCompile->isEnabled());
  v.EnableScript = true;
  FForm.SetValues(v);
  EXPECT_TRUE(FForm.btCompile->isEnabled());

  // Each example replaces the script with its sample, which compiles.
  QStringList names;
  for (QAction* a : FForm.ExamplesMenu()->actions()) names << a->text();
  EXPECT_EQ(names, (QStringList{"ARP", "ICMP", "SMTP"}));
  for (const TFilterSample& sample : FilterSamples()) {
    // The action index comes from the sample's position in FilterSamples(), so this relies on the
    // menu listing the samples in that order.
    FForm.ExamplesMenu()->actions()[&sample - &FilterSamples()[0]]->trigger();
    EXPECT_EQ(FForm.ScriptText->Text().toStdString(), FilterSampleText(sample));
    EXPECT_TRUE(FForm.CompileScript()) << sample.Name;
    EXPECT_EQ(FForm.ScriptText->Message(), "Compilation successful");
  }
}

TEST_F(FilterForm, CompilePointsAtEveryReportedLineAndColumn) {
  FForm.ShowPage(TFilterForm::pgScript);
  FForm.cbEnableScript->setChecked(true);
  // The script uses CRLF line ends and leading blanks and a tab, and is built with two faults: a
  // jump to the label "Nowhere", which is never defined, and the instruction "bogus".
  FForm.ScriptText->SetText(
      "ld P[12:2]\r\n"
      "  jeq 0x800, 0, Nowhere\r\n"
      "ret -1\r\n"
      "\tbogus 5\r\n"
      "ret 0");
  EXPECT_FALSE(FForm.CompileScript());
  EXPECT_EQ(FForm.ScriptText->Message(), "Unable to compile program");
  // The expected reports come from the core assembler run on the same text, sorted by line and
  // then column; stable_sort keeps the assembler's order for reports at the same position, the
  // order the list is checked in.
  TBpfAsmResult expected = CompileScript(FForm.ScriptText->Text().toStdString());
  std::stable_sort(expected.Messages.begin(), expected.Messages.end(),
                   [](const TBpfAsmMessage& a, const TBpfAsmMessage& b) {
                     return std::pair(a.Line, a.Column) < std::pair(b.Line, b.Column);
                   });
  ASSERT_GE(expected.Messages.size(), 2u);
  QListWidget* reports = FForm.ScriptText->Reports();
  ASSERT_EQ(reports->count(), static_cast<int>(expected.Messages.size()));
  EXPECT_TRUE(reports->isVisible());
  // The cursor is on the first error; choosing a report moves it there.
  EXPECT_EQ(FForm.ScriptText->CursorLine(), expected.Messages[0].Line);
  EXPECT_EQ(FForm.ScriptText->CursorColumn(), expected.Messages[0].Column);
  EXPECT_TRUE(FForm.ScriptText->Editor()->hasFocus());
  for (int i = 0; i < reports->count(); ++i) {
    const TBpfAsmMessage& m = expected.Messages[static_cast<size_t>(i)];
    EXPECT_TRUE(reports->item(i)->text().endsWith(QString::fromStdString(BpfAsmMessageText(m))))
        << reports->item(i)->text().toStdString();
    EXPECT_TRUE(reports->item(i)->text().startsWith(
        QStringLiteral("Line %1, column %2: ").arg(m.Line + 1).arg(m.Column + 1)));
    // Choosing a report moves the cursor to its position and the line keeps its error mark.
    reports->setCurrentRow(i);
    EXPECT_EQ(FForm.ScriptText->CursorLine(), m.Line);
    EXPECT_EQ(FForm.ScriptText->CursorColumn(), m.Column);
    EXPECT_TRUE(FForm.ScriptText->Editor()->IsErrorLine(m.Line));
  }
  // The lines the assembler pointed at, listed in line order: "Nowhere" on line 2 and "bogus"
  // on line 4.
  EXPECT_EQ(expected.Messages[0].Line, 1);
  EXPECT_EQ(expected.Messages[0].Column, 16);
  EXPECT_EQ(expected.Messages.back().Line, 3);
  EXPECT_EQ(expected.Messages.back().Column, 1);
  // Editing a reported line takes its mark away.
  FForm.ScriptText->SetCursorAt(3, 0);
  QTest::keyClicks(FForm.ScriptText->Editor(), "x");
  EXPECT_FALSE(FForm.ScriptText->Editor()->IsErrorLine(3));
  EXPECT_TRUE(FForm.ScriptText->Editor()->IsErrorLine(1));
}

// Each case builds its own form, so checkbox, script and page state never carry over from one case
// to the next.
TEST_F(FilterForm, OKIsRefusedWhileAnEnabledScriptDoesNotCompile) {
  struct TCase {
    bool Enabled;
    const char* Script;
    bool Accepted;
  } cases[] = {
      {true, "", false},
      {true, "ld P[12:2]\r\njeq 0x806, 0, Exit\r\nret -1", false},
      {true, "ret -1", true},
      {false, "not a program", true},  // a script that is off is not compiled
  };
  for (const TCase& c : cases) {
    FPrompts.Messages.clear();
    TFilterForm form;
    form.show();
    // The form starts on the Ports page so a refusal can be seen switching the dialog to the
    // script page.
    form.ShowPage(TFilterForm::pgPorts);
    form.cbEnableScript->setChecked(c.Enabled);
    form.ScriptText->SetText(c.Script);
    // A refused accept() leaves the dialog open on the script page, with a critical message and
    // the compile status shown in the editor.
    form.accept();
    EXPECT_EQ(form.result() == QDialog::Accepted, c.Accepted) << c.Script;
    if (c.Accepted) {
      EXPECT_TRUE(FPrompts.Messages.isEmpty());
      continue;
    }
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.CurrentPageName(), "FILTER_BPF") << c.Script;
    EXPECT_EQ(FPrompts.LastText(), "The script must be compiled before use");
    EXPECT_EQ(FPrompts.Messages.last().Icon, QMessageBox::Critical);
    EXPECT_EQ(form.ScriptText->Message(), "Unable to compile program");
  }
}

// Refused holds 1 or 2 for the field that was reported; accepted cases compare the stored
// addresses with Taken1 and Taken2.
TEST(FilterRuleForms, MacAddressesMustBeTwelveDigits) {
  TScriptedPrompts prompts;
  struct TCase {
    const char* Address1;
    const char* Address2;
    int Refused;  // 0 accepted, else the field reported
    const char* Taken1 = "";
    const char* Taken2 = "";
  } cases[] = {
      {"00112233445", "000000000000", 1},  // eleven digits
      {"001122334455", "00-11-22-33-44", 2},
      {"00112233445G", "000000000000", 1},
      {"00:11:22:AA:bb:cc", "00-11-22-33-44-55", 0, "001122AABBCC", "001122334455"},
      // An empty field shows the zero placeholder and means any address.
      {"001122334455", "", 0, "001122334455", "000000000000"},
      {"", "  ", 0, "000000000000", "000000000000"},
  };
  for (const TCase& c : cases) {
    prompts.Messages.clear();
    TFilterMacAddressesForm form;
    form.show();
    form.edAddress1->setText(c.Address1);
    form.edAddress2->setText(c.Address2);
    form.accept();
    if (c.Refused) {
      EXPECT_NE(form.result(), QDialog::Accepted) << c.Address1;
      EXPECT_EQ(prompts.LastText(), InvalidMacText(c.Refused)) << c.Address1;
      // After a refusal, focus goes back to the field that was reported.
      QLineEdit* focused = c.Refused == 1 ? form.edAddress1 : form.edAddress2;
      EXPECT_TRUE(QTest::qWaitFor([&] { return focused->hasFocus(); })) << c.Address1;
    } else {
      EXPECT_EQ(form.result(), QDialog::Accepted) << c.Address1;
      EXPECT_EQ(prompts.Messages.size(), 0) << c.Address1;
      EXPECT_EQ(form.Address1(), c.Taken1);
      EXPECT_EQ(form.Address2(), c.Taken2);
    }
  }
  EXPECT_EQ(InvalidMacText(1), "Address 1 is an invalid MAC address");
  // Letters typed become upper case; the direction starts at "<=>".
  TFilterMacAddressesForm form;
  // Letters are changed to upper case as they are typed, not only at OK.
  QTest::keyClicks(form.edAddress1, "00aabb");
  EXPECT_EQ(form.edAddress1->text(), "00AABB");
  EXPECT_EQ(form.Direction(), "<=>");
}

TEST(FilterRuleForms, AnIpOctetAbove255IsShownInvalidAndRefusedAtOk) {
  TScriptedPrompts prompts;
  TFilterIpAddressesForm form;
  form.show();
  form.edAddress1->setFocus();
  // keyClicks sends its keys straight to the widget given, so the second field is filled without
  // moving focus.
  QTest::keyClicks(form.edAddress1, "300.1.2.3");
  QTest::keyClicks(form.edAddress2, "10.0.0.1");
  EXPECT_EQ(form.edAddress1->text(), "300.1.2.3");
  // The field marks an octet above 255 while typing: the "invalid" property is set and its text
  // colour differs from that of a valid field.
  EXPECT_TRUE(form.edAddress1->property("invalid").toBool());
  EXPECT_FALSE(form.edAddress2->property("invalid").toBool());
  EXPECT_NE(form.edAddress1->palette().color(QPalette::Text),
            form.edAddress2->palette().color(QPalette::Text));
  form.accept();
  EXPECT_NE(form.result(), QDialog::Accepted);
  ASSERT_EQ(prompts.Messages.size(), 1);
  EXPECT_EQ(prompts.LastText(),
            "IP Address 1 is invalid: 300 is not between 0 and 255: each "
            "of the four numbers of an IPv4 address is 0 to 255");
  EXPECT_EQ(prompts.Messages.last().Icon, QMessageBox::Critical);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.edAddress1->hasFocus(); }));
  // The user corrects the octet: the field is valid again and OK takes the address.
  form.edAddress1->setCursorPosition(2);
  QTest::keyClick(form.edAddress1, Qt::Key_Backspace);
  EXPECT_EQ(form.edAddress1->text(), "30.1.2.3");
  EXPECT_FALSE(form.edAddress1->property("invalid").toBool());
  EXPECT_EQ(form.edAddress1->palette().color(QPalette::Text),
            form.edAddress2->palette().color(QPalette::Text));
  form.accept();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.Address1(), "30.1.2.3");
  EXPECT_EQ(form.Address2(), "10.0.0.1");
}

TEST(FilterRuleForms, DoubleClickTakesAnAddressFromTheBook) {
  TScriptedPrompts prompts;
  // Row 1 of the book is "printer", the entry the scripted dialog picks below.
  AddressBook().Assign({{"gateway", InetAddr("192.168.1.254"), BookMacFromText("001A2B3C4D5E")},
                        {"printer", InetAddr("10.0.0.7"), BookMacFromText("AABBCCDDEEFF")}});
  // The book opens in pick mode; the user chooses the second entry.
  int opened = 0;
  // OnDialog stands in for running the dialog: it checks that the book was opened in pick mode,
  // chooses row 1 and returns the result of accept.
  prompts.OnDialog = [&](QDialog* dialog) {
    auto* book = qobject_cast<TFormAddressBook*>(dialog);
    EXPECT_TRUE(book && book->PopUp());
    if (!book) return int(QDialog::Rejected);
    ++opened;
    book->SelectRow(1);
    book->accept();
    return book->result();
  };
  TFilterMacAddressesForm mac;
  mac.show();
  // A double-click fills only the field that was clicked, here with the printer's MAC.
  QTest::mouseDClick(mac.edAddress2, Qt::LeftButton);
  EXPECT_EQ(mac.edAddress2->text(), "AABBCCDDEEFF");
  EXPECT_EQ(mac.edAddress1->text(), "");
  TFilterIpAddressesForm ip;
  ip.show();
  QTest::mouseDClick(ip.edAddress1, Qt::LeftButton);
  EXPECT_EQ(ip.Address1(), "10.0.0.7");
  EXPECT_EQ(ip.Address2(), "0.0.0.0");  // an empty field is any address
  EXPECT_EQ(opened, 2);
  // Closed without a choice: the field keeps its text.
  prompts.OnDialog = [](QDialog*) { return int(QDialog::Rejected); };
  QTest::mouseDClick(mac.edAddress2, Qt::LeftButton);
  EXPECT_EQ(mac.edAddress2->text(), "AABBCCDDEEFF");
  // The book is cleared here so its entries do not stay behind after this test.
  AddressBook().Clear();
}

// The rule pages' buttons, with the rule dialogs answered by the test.
TEST_F(FilterForm, RuleListsAreEditedThroughTheirDialogs) {
  QStringList titles;
  // fill is replaced before each action; the OnDialog lambda captures it by reference, so each
  // dialog runs the fill set most recently.
  std::function<void(QDialog*)> fill;
  FPrompts.OnDialog = [&](QDialog* dialog) {
    titles << dialog->windowTitle();
    fill(dialog);
    dialog->accept();
    return dialog->result();
  };
  fill = [](QDialog* d) {
    auto* f = qobject_cast<TFilterMacAddressesForm*>(d);
    // The address is typed with dashes and stored as twelve digits, as the edit step below checks.
    f->edAddress1->setText("00-11-22-33-44-55");
    f->edAddress2->setText("000000000000");
    f->cbDirection->setCurrentText("=>");
  };
  FForm.MacAdd();
  fill = [](QDialog* d) {
    auto* f = qobject_cast<TFilterIpAddressesForm*>(d);
    f->edAddress1->setText("10.0.0.0");
    f->cbDirection->setCurrentText("<=");
  };
  FForm.IpAdd();
  // Edit without a selected row: a message each.
  FForm.MacEdit();
  FForm.IpEdit();
  ASSERT_EQ(FPrompts.Messages.size(), 2);
  EXPECT_EQ(FPrompts.Messages[0].Text, "Please select an item to edit");
  EXPECT_EQ(FPrompts.Messages[1].Text, "Please select a filter to edit");
  EXPECT_EQ(FPrompts.Messages[1].Caption, "Tarnwick");
  // Edit opens filled from the row.
  FForm.lvMacFilter->topLevelItem(0)->setSelected(true);
  fill = [](QDialog* d) {
    auto* f = qobject_cast<TFilterMacAddressesForm*>(d);
    EXPECT_EQ(f->edAddress1->text(), "001122334455");
    EXPECT_EQ(f->Direction(), "=>");
    f->cbDirection->setCurrentText("<=>");
  };
  FForm.MacEdit();
  FForm.lvIpFilter->topLevelItem(0)->setSelected(true);
  fill = [](QDialog* d) {
    auto* f = qobject_cast<TFilterIpAddressesForm*>(d);
    EXPECT_EQ(f->Address1(), "10.0.0.0");
    EXPECT_EQ(f->Direction(), "<=");
    f->edAddress2->setText("192.168.1.1");
  };
  FForm.IpEdit();
  EXPECT_EQ(titles,
            (QStringList{"Add MAC Filter", "Add IP Filter", "Edit MAC Filter", "Edit IP Filter"}));
  const TFilterEditorValues v = FForm.Values();
  // The edits change the MAC row's direction to "<=>" and give the IP row a second address; the
  // fields that were not edited keep their values.
  EXPECT_EQ(v.MacRows, (std::vector<TFilterAddrRow>{{"001122334455", "<=>", "000000000000"}}));
  EXPECT_EQ(v.IpRows, (std::vector<TFilterAddrRow>{{"10.0.0.0", "<=", "192.168.1.1"}}));

  FPrompts.Messages.clear();
  FForm.lvMacFilter->clearSelection();
  FForm.MacDelete();
  EXPECT_EQ(FPrompts.LastText(), "Please select an item to delete");
  FForm.lvMacFilter->topLevelItem(0)->setSelected(true);
  FForm.MacDelete();
  EXPECT_EQ(FForm.lvMacFilter->topLevelItemCount(), 0);
  FForm.MacDelete();
  EXPECT_EQ(FPrompts.LastText(), "There is nothing to delete");
}

// Every field of the dialog goes into a filter, a filter file, and back into the dialog; the
// command line reads the same filter from the file.
TEST_F(FilterForm, EveryFieldSurvivesTheWayThroughAFilterFile) {
  // Every page is set away from its default, so a field that is lost on the way through the file
  // shows as a difference.
  TFilterEditorValues v;
  v.HardwareMode = hmOwnerRecv;
  v.FilterModeProto = fmExclusive;
  v.FilterModeMAC = fmExclusive;
  v.FilterModeIP = fmInclusive;
  v.FilterModePorts = fmExclusive;
  v.ProtoFrame = 1 << pfARP | 1 << pfIPv6 | 1 << pfVLAN;
  v.ProtoIPLayer = 1u << piICMP | 1u << piRAW;
  v.MacRows = {{"001122334455", "=>", "000000000000"}, {"AABBCCDDEEFF", "<=>", "001122334455"}};
  v.IpRows = {{"10.0.0.0", "<=", "0.0.0.0"}, {"192.168.1.1", "<=>", "10.0.0.5"}};
  // The ports include both bounds and a duplicate, which must all survive in this order.
  v.Ports = {"80", "0", "65535", "80"};
  // The data rows cover leading and trailing blanks, an accented STR item and a HEX item at the
  // largest offset, 100.
  v.DataRows = {{"  GET ", "TXT", "0"}, {"Café", "STR", "12"}, {"0D0A", "HEX", "100"}};
  v.DataFilterMode = dmAllWords;
  v.EnableScript = true;
  v.ScriptText = FilterSampleText(FilterSamples()[2]);

  // Through the dialog's controls: the page values set by hand, the lists filled by filling.
  FForm.SetValues(v);
  EXPECT_EQ(FForm.rgHardware->ItemIndex(), hmOwnerRecv);
  EXPECT_EQ(FForm.Values(), v);
  // OK is accepted because the enabled script is a sample, and the samples compile.
  FForm.accept();
  ASSERT_EQ(FForm.result(), QDialog::Accepted);

  TFilter filter;
  // The editor values go into a TFilter, which is saved to a temporary file, loaded into a second
  // TFilter and shown in a new form; each step is expected to report no problems, and the last
  // form must give back exactly v.
  EXPECT_TRUE(ApplyFilterEditor(filter, FForm.Values()).empty());
  test::TTempDir dir;
  const std::string file = (dir / "f.xml").string();
  filter.SaveToFile(file);
  TFilter loaded;
  EXPECT_TRUE(loaded.LoadFromFile(file).empty());
  TFilterForm again;
  again.SetValues(FilterEditorValues(loaded));
  EXPECT_EQ(again.Values(), v);

  int status = -1;
  // The command line reads the same file; each fragment below must appear in its JSON output, and
  // a failure prints the fragment with the whole output.
  const std::string json = test::RunCli("filter show --json " + file, &status);
  EXPECT_EQ(status, 0);
  for (const char* part :
       {"\"hardwareFilter\":\"Owner Received\"", "\"protocolMode\":\"exclusive\"",
        "\"ethernetFrames\":[\"ARP\",\"IPv6\",\"VLAN\"]", "\"ipProtocols\":[\"ICMP\",\"RAW\"]",
        "\"portMode\":\"exclusive\"", "\"ports\":[80,0,65535,80]",
        "\"contentMode\":\"all of them\"",
        "{\"address1\":\"192.168.1.1\",\"direction\":\"<=>\",\"address2\":\"10.0.0.5\"}",
        "{\"type\":\"STR\",\"data\":\"Café\",\"offset\":12}", "\"enabled\":true,\"compiles\":true"})
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
}

// For each case the text is typed, editingFinished is emitted as when leaving the field, and then
// the shown text, the address and the validity are checked.
TEST(IPv4Edit, TakesOnlyDottedAddresses) {
  struct TCase {
    const char* Typed;
    const char* Text;  // after leaving the field
    uint32_t Address;
  } cases[] = {
      {"192.168.1.10", "192.168.1.10", 0xC0A8010A},
      {"192168110", "192.168.110.0", 0xC0A86E00},  // a third digit moves on
      {"10.1", "10.1.0.0", 0x0A010000},
      // An octet above 255 stays as typed (never re-split) and the field holds no address.
      {"256.1.1.1", "256.1.1.1", 0},
      {"300.1.2.3", "300.1.2.3", 0},
      {"1.2.3.999", "1.2.3.999", 0},
      {"1a.2b.3c.4d", "1.2.3.4", 0x01020304},
      {"1.2.3.4.5", "1.2.3.45", 0x0102032D},
      {"", "", 0},
  };
  for (const TCase& c : cases) {
    TIPv4Edit edit;
    edit.show();
    edit.setFocus();
    QTest::keyClicks(&edit, c.Typed);
    emit edit.editingFinished();
    EXPECT_EQ(edit.text(), c.Text) << c.Typed;
    EXPECT_EQ(edit.Address(), c.Address) << c.Typed;
    // The field is valid when it holds an address or is empty; its tooltip always shows the
    // current Problem() text.
    EXPECT_EQ(edit.IsValid(), c.Address || !*c.Typed) << c.Typed;
    EXPECT_EQ(edit.toolTip(), edit.Problem()) << c.Typed;
  }
  TIPv4Edit edit;
  edit.SetAddress(0x0A000001);
  EXPECT_EQ(edit.text(), "10.0.0.1");
  EXPECT_EQ(edit.AddressText(), "10.0.0.1");
  uint32_t value = 0;
  // ParseIPv4Text refuses an octet above 255, a fifth part, an empty part with a stray letter, and
  // a sign.
  for (const char* bad : {"300.1.1.1", "1.2.3.4.5", "1..2.3x", "-1.2.3.4"})
    EXPECT_FALSE(ParseIPv4Text(bad, value)) << bad;
}

TEST(ScriptEditor, ColoursKeywordsCommentsNumbersAndLabels) {
  TScriptEditor editor;
  editor.SetText(
      "#define PORT 0x19\r\n"
      "Start: LD P[12:2] // load\r\n"
      "/* two\r\n"
      "lines */ jeq -1, Start, 0\r\n"
      "ret 0");
  // processEvents lets the highlighter format the document before the formats are read.
  QCoreApplication::processEvents();
  TScriptHighlighter* h = editor.Highlighter();
  // formatAt returns the format of the range covering the given column in that line's layout, or a
  // default format when no range covers it.
  auto formatAt = [&](int line, int column) {
    QTextBlock block = editor.Editor()->document()->findBlockByNumber(line);
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
      if (column >= r.start && column < r.start + r.length) return r.format;
    return QTextCharFormat();
  };
  struct TCase {
    int Line, Column;
    TScriptHighlighter::TKind Kind;
  } cases[] = {
      {0, 0, TScriptHighlighter::skDirective}, {0, 14, TScriptHighlighter::skNumber},
      {1, 0, TScriptHighlighter::skLabel},     {1, 5, TScriptHighlighter::skLabel},
      {1, 7, TScriptHighlighter::skKeyword},   {1, 12, TScriptHighlighter::skNumber},
      {1, 20, TScriptHighlighter::skComment},  {2, 3, TScriptHighlighter::skComment},
      {3, 2, TScriptHighlighter::skComment},   {3, 9, TScriptHighlighter::skKeyword},
      {3, 13, TScriptHighlighter::skNumber},   {4, 4, TScriptHighlighter::skNumber},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(formatAt(c.Line, c.Column), h->Format(c.Kind)) << c.Line << ":" << c.Column;
  // Plain text: the memory reference and a label used as a jump target.
  EXPECT_EQ(formatAt(1, 10), QTextCharFormat());
  EXPECT_EQ(formatAt(3, 17), QTextCharFormat());
  // Highlighting does not change the text: Text() gives it back with its CRLF line ends.
  EXPECT_EQ(editor.Text(),
            "#define PORT 0x19\r\nStart: LD P[12:2] // load\r\n/* two\r\nlines */ jeq -1, Start, "
            "0\r\nret 0");
  // The line number area is at least as wide as two digits in the editor's font.
  EXPECT_GE(editor.Editor()->LineNumberAreaWidth(), editor.fontMetrics().horizontalAdvance("99"));
}

}  // namespace
}  // namespace tw::gui
