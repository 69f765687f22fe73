// The "Address Book" window and its entry dialog as a user works them, pick mode, and the book's
// way through export, import, the settings and the command line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <fstream>

#include "core/filter/filter_ip.h"
#include "core/tools/address_book.h"
#include "gui/base/settings_store.h"
#include "gui/tools/address_book_change_form.h"
#include "gui/tools/address_book_form.h"
#include "gui/widgets/ipv4_edit.h"
#include "tests/cli/cli_fixture.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {
namespace {

using gui::TAddressBookChangeForm;
using gui::TFormAddressBook;

// Builds a book entry from text; an empty MAC text is used for entries entered without a MAC.
TBookItem Item(const char* name, const char* ip, const char* mac) {
  return {name, InetAddr(ip), BookMacFromText(mac)};
}

// Reads the three cells of a row as the table shows them, in column order: name, MAC, IP.
QStringList Row(TFormAddressBook& form, int row) {
  QStringList cells;
  for (int c = 0; c < 3; ++c) cells << form.Model()->index(row, c).data().toString();
  return cells;
}

// The book is global: each test starts with it empty and a book window shown, and TearDown clears
// it again after the form is gone.
class AddressBookWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    AddressBook().Clear();
    FForm = std::make_unique<TFormAddressBook>();
    FForm->show();
  }
  void TearDown() override {
    FForm.reset();
    AddressBook().Clear();
  }
  // Answers the next entry dialog with `steps`, then OK; the dialog's result is returned.
  void AnswerEntry(std::function<void(TAddressBookChangeForm&)> steps) {
    // steps is captured by copy because the hook runs later, when a button opens the dialog; the
    // dialog's own result is returned, so a dialog whose OK checks failed does not report
    // Accepted.
    FPrompts.OnDialog = [steps](QDialog* dialog) {
      auto* form = qobject_cast<TAddressBookChangeForm*>(dialog);
      EXPECT_TRUE(form);
      if (!form) return int(QDialog::Rejected);
      form->show();
      steps(*form);
      return form->result();
    };
  }
  TScriptedPrompts FPrompts;
  std::unique_ptr<TFormAddressBook> FForm;
};

TEST_F(AddressBookWindow, EntriesAreAddedEditedAndDeleted) {
  TFormAddressBook& f = *FForm;
  EXPECT_EQ(f.windowTitle(), "Address Book");
  EXPECT_EQ(f.Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole), "Host Name or Comment");
  EXPECT_EQ(f.Model()->headerData(1, Qt::Horizontal, Qt::DisplayRole), "MAC Address");
  EXPECT_EQ(f.Model()->headerData(2, Qt::Horizontal, Qt::DisplayRole), "IP Address");
  EXPECT_TRUE(f.btNew->isEnabled());
  EXPECT_FALSE(f.btEdit->isEnabled());
  EXPECT_FALSE(f.btDelete->isEnabled());

  // A MAC typed in lower case with colons becomes upper case and is taken.
  QString title;
  AnswerEntry([&](TAddressBookChangeForm& d) {
    title = d.windowTitle();
    // 17 fits twelve hex digits with five separators between them.
    EXPECT_EQ(d.leName->maxLength(), 50);
    EXPECT_EQ(d.leMacAddr->maxLength(), 17);
    QTest::keyClicks(d.leName, "Router");
    QTest::keyClicks(d.leMacAddr, "00:1a:2b:3c:4d:5e");
    // The colons stay and the letters are upper-cased while typing; the table later shows the MAC
    // with dashes.
    EXPECT_EQ(d.leMacAddr->text(), "00:1A:2B:3C:4D:5E");
    d.SetAddr(0xC0A80101);
    d.accept();
  });
  f.btNew->click();
  EXPECT_EQ(title, "Add entry");
  ASSERT_EQ(f.Model()->rowCount(), 1);
  EXPECT_EQ(Row(f, 0), (QStringList{"Router", "00-1A-2B-3C-4D-5E", "192.168.1.1"}));
  // The new entry is selected, which is what enables Edit.
  EXPECT_EQ(f.SelectedRow(), 0);
  EXPECT_TRUE(f.btEdit->isEnabled());

  // OK's checks: an invalid MAC first, then an empty name; an empty MAC is no MAC.
  AnswerEntry([&](TAddressBookChangeForm& d) {
    // Only five groups, so the MAC check fails; the name is still empty too, yet the MAC message
    // comes first.
    d.leMacAddr->setText("00-1A-2B-3C-4D");
    d.accept();
    EXPECT_EQ(FPrompts.LastText(), "The entered address is an invalid MAC address");
    EXPECT_EQ(FPrompts.Messages.last().Icon, QMessageBox::Critical);
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.leMacAddr->hasFocus(); }));
    // A MAC of spaces counts as none and passes; a name of spaces counts as empty and is refused.
    d.leMacAddr->setText("  ");
    d.leName->setText("   ");
    d.accept();
    EXPECT_EQ(FPrompts.LastText(), "Please enter a host name or comment");
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.leName->hasFocus(); }));
    EXPECT_NE(d.result(), QDialog::Accepted);
    d.leName->setText("printer");
    d.accept();
  });
  f.btNew->click();
  ASSERT_EQ(f.Model()->rowCount(), 2);
  EXPECT_EQ(Row(f, 1), (QStringList{"printer", "00-00-00-00-00-00", "0.0.0.0"}));

  // Editing without a change keeps the entry as it was.
  f.SelectRow(0);
  AnswerEntry([&](TAddressBookChangeForm& d) {
    title = d.windowTitle();
    EXPECT_EQ(d.leName->text(), "Router");
    // The edit dialog shows the stored MAC without separators.
    EXPECT_EQ(d.leMacAddr->text(), "001A2B3C4D5E");
    EXPECT_EQ(d.GetAddr(), 0xC0A80101u);
    d.accept();
  });
  f.btEdit->click();
  EXPECT_EQ(title, "Edit entry");
  // OK on unchanged fields stores the same entry again.
  EXPECT_EQ(AddressBook()[0], Item("Router", "192.168.1.1", "001A2B3C4D5E"));
  // A double-click edits too (outside pick mode); cancelling changes nothing.
  FPrompts.OnDialog = [&](QDialog* d) {
    title = d->windowTitle();
    return int(QDialog::Rejected);
  };
  title.clear();
  // The signal is emitted directly, as a double-click on row 1 would.
  emit f.lvAddrBook->doubleClicked(f.Model()->index(1, 0));
  EXPECT_EQ(title, "Edit entry");
  // Outside pick mode a double-click only edits and does not close the window.
  EXPECT_TRUE(f.isVisible());

  f.SelectRow(0);
  f.btDelete->click();  // at once, no question
  ASSERT_EQ(f.Model()->rowCount(), 1);
  EXPECT_EQ(AddressBook()[0].FName, "printer");
  // After row 0 goes, the selection stays on row 0, now the remaining entry, so Delete can be
  // pressed again.
  EXPECT_EQ(f.SelectedRow(), 0);
  f.btDelete->click();
  EXPECT_EQ(f.Model()->rowCount(), 0);
  // With the book empty there is no selection, so Delete is disabled.
  EXPECT_FALSE(f.btDelete->isEnabled());
  // The two messages are the validation messages from the second entry; deleting added none.
  EXPECT_EQ(FPrompts.Messages.size(), 2);
}

TEST_F(AddressBookWindow, HeaderClicksSortTheBookItself) {
  TFormAddressBook& f = *FForm;
  // On an empty book a header click leaves the tag at 0, meaning no sort.
  f.lvAddrBookColumnClick(bcIP);  // nothing to sort yet
  EXPECT_EQ(f.SortTag(), 0);
  AddressBook().Assign({Item("nine", "9.0.0.3", "00000000000A"),
                        Item("ten", "10.0.0.2", "000000000001"),
                        Item("Alpha", "10.0.0.1", "0000000000FF")});
  f.Model()->Refresh();
  f.SelectRow(0);                                     // "nine" stays chosen wherever it goes
  const QStringList byIP = {"nine", "Alpha", "ten"};  // by value: 9.0.0.3, 10.0.0.1, 10.0.0.2
  auto names = [&] {
    QStringList n;
    for (int r = 0; r < f.Model()->rowCount(); ++r) n << Row(f, r)[0];
    return n;
  };
  // The header's signal is called as a real click would; the tag becomes 3 for the IP column and
  // the rows sort by address value.
  f.lvAddrBook->horizontalHeader()->sectionClicked(bcIP);
  EXPECT_EQ(f.SortTag(), 3);
  EXPECT_EQ(names(), byIP);
  EXPECT_EQ(Row(f, f.SelectedRow())[0], "nine");
  // A second click on the same column flips the tag to -3 and reverses the order.
  f.lvAddrBookColumnClick(bcIP);
  EXPECT_EQ(f.SortTag(), -3);
  EXPECT_EQ(names(), (QStringList{"ten", "Alpha", "nine"}));
  // Another column sorts ascending: MACs ending 01 (ten), 0A (nine), FF (Alpha).
  f.lvAddrBookColumnClick(bcMAC);
  EXPECT_EQ(f.SortTag(), 2);
  EXPECT_EQ(names(), (QStringList{"ten", "nine", "Alpha"}));
  f.lvAddrBookColumnClick(bcName);
  EXPECT_EQ(f.SortTag(), 1);
  EXPECT_EQ(names().first(), "Alpha");
  // The selection still follows the same entry after three re-sorts.
  EXPECT_EQ(Row(f, f.SelectedRow())[0], "nine");
  // 9.0.0.3 before 10.0.0.2: addresses sort by value.
  AddressBook().Assign({Item("a", "10.0.0.2", ""), Item("b", "9.0.0.3", "")});
  f.Model()->Refresh();
  f.lvAddrBookColumnClick(bcName);
  f.lvAddrBookColumnClick(bcIP);
  EXPECT_EQ(names(), (QStringList{"b", "a"}));
}

TEST_F(AddressBookWindow, PickModeReturnsTheChosenEntry) {
  AddressBook().Assign(
      {Item("gw", "192.168.1.254", "001A2B3C4D5E"), Item("nas", "10.0.0.9", "AABBCCDDEEFF")});
  // A new window is made, in pick mode, for the book just assigned.
  FForm = std::make_unique<TFormAddressBook>();
  FForm->SetPopUp(true);
  FForm->show();
  // A double-click on a row is OK.
  FForm->SelectRow(1);
  emit FForm->lvAddrBook->doubleClicked(FForm->Model()->index(1, 0));
  // In pick mode a double-click accepts the window and records row 1's address and MAC.
  EXPECT_EQ(FForm->result(), QDialog::Accepted);
  EXPECT_TRUE(FForm->Selected());
  EXPECT_EQ(FForm->SelIP(), InetAddr("10.0.0.9"));
  EXPECT_EQ(FForm->SelMAC(), BookMacFromText("AABBCCDDEEFF"));
  // OK without a row: nothing chosen.
  FForm = std::make_unique<TFormAddressBook>();
  FForm->SetPopUp(true);
  FForm->show();
  // Accepting with no row selected leaves nothing chosen.
  FForm->accept();
  EXPECT_FALSE(FForm->Selected());
  TBookItem chosen;
  // The hook selects row 0 of the window PickFromAddressBook opens and accepts it, so chosen gets
  // gw's MAC.
  FPrompts.OnDialog = [](QDialog* d) {
    auto* book = qobject_cast<TFormAddressBook*>(d);
    book->SelectRow(0);
    book->accept();
    return book->result();
  };
  EXPECT_TRUE(gui::PickFromAddressBook(nullptr, chosen));
  EXPECT_EQ(chosen.FMAC, BookMacFromText("001A2B3C4D5E"));
}

// The book leaves through "Export", comes back through "Import" (after the question), stays
// through a restart, and the command line reads the same settings.
TEST_F(FormMainTest, AddressBookSurvivesExportImportAndARestart) {
  // Names with quotes, an ampersand, angle brackets, non-ASCII letters and an empty name, and a
  // MAC of all FF, must come back unchanged through the XML file.
  AddressBook().Assign({Item("Tom's \"lab\" & <router>", "192.168.1.1", "001A2B3C4D5E"),
                        Item("Café Ω, Zürich; ünïcode", "10.0.0.2", ""),
                        Item("", "0.0.0.0", "FFFFFFFFFFFF")});
  const std::vector<TBookItem> original = AddressBook().Items();
  TTempDir dir;
  const QString file = QString::fromStdString((dir / "book.xml").string());
  // The scripted file dialog answers with this path; the request it received is checked below.
  FPrompts.Files = {{file}};
  Trigger(Child(*FWindow, "acExportBook"));
  ASSERT_EQ(FPrompts.FileRequests.size(), 1);
  EXPECT_EQ(FPrompts.FileRequests[0].Title, "Export Address Book");
  EXPECT_EQ(FPrompts.FileRequests[0].Filter, "Address books|*.xml");
  EXPECT_EQ(FPrompts.FileRequests[0].DefaultSuffix, "xml");
  EXPECT_TRUE(FPrompts.FileRequests[0].ConfirmOverwrite);
  EXPECT_TRUE(FPrompts.Messages.isEmpty());

  // The book is replaced so the import has something to overwrite.
  AddressBook().Assign({Item("other", "1.1.1.1", "")});
  // Cancelling the question keeps the book.
  FPrompts.Files = {{file}};
  // The question comes after the file is picked, as the recorded file request below shows.
  FPrompts.Answers = {QMessageBox::Cancel};
  Trigger(Child(*FWindow, "acImportBook"));
  ASSERT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(FPrompts.LastText(),
            "Your current address book will be overwritten. Do you want to continue?");
  EXPECT_EQ(FPrompts.Messages.last().Caption, "Tarnwick");
  EXPECT_EQ(FPrompts.Messages.last().Icon, QMessageBox::Question);
  EXPECT_EQ(AddressBook().Count(), 1u);
  EXPECT_EQ(FPrompts.FileRequests.last().Title, "Import Address Book");
  // No answer is scripted this time, and the test expects the import to go through and bring back
  // the exported entries.
  FPrompts.Files = {{file}};
  Trigger(Child(*FWindow, "acImportBook"));
  EXPECT_EQ(AddressBook().Items(), original);

  // Files that are not books: their message, the book unchanged, no question asked.
  std::ofstream(dir / "filter.xml") << "<filters-xml-document/>";
  std::ofstream(dir / "entity.xml") << "<!DOCTYPE d [<!ENTITY x SYSTEM 'file:///etc/hostname'>]>"
                                       "<addressbook-xml-document><item name='&x;'/>"
                                       "</addressbook-xml-document>";
  // Each file is refused before any question: exactly one critical message, and the book stays as
  // imported. One file has another root element, the other declares an external entity.
  for (const char* name : {"filter.xml", "entity.xml"}) {
    FPrompts.Messages.clear();
    FPrompts.Files = {{QString::fromStdString((dir / name).string())}};
    Trigger(Child(*FWindow, "acImportBook"));
    ASSERT_EQ(FPrompts.Messages.size(), 1) << name;
    EXPECT_EQ(FPrompts.Messages.last().Icon, QMessageBox::Critical);
    EXPECT_EQ(AddressBook().Items(), original) << name;
  }
  // This holds the count from the last loop pass only, since the list is cleared each pass.
  EXPECT_EQ(FPrompts.Messages.size(), 1);
  FPrompts.Messages.clear();
  // filter.xml is imported again just to read its message text.
  FPrompts.Files = {{QString::fromStdString((dir / "filter.xml").string())}};
  Trigger(Child(*FWindow, "acImportBook"));
  EXPECT_EQ(FPrompts.LastText(), "Not a Tarnwick address book");

  // Entries that make no sense are left out after the question, and a warning says which.
  std::ofstream(dir / "odd.xml") << "<addressbook-xml-document>\n"
                                    "<item ip=\"10.0.0.9\" mac=\"\" name=\"kept\"/>\n"
                                    "<item ip=\"10.0.0.9\" mac=\"zz\" name=\"refused\"/>\n"
                                    "</addressbook-xml-document>";
  FPrompts.Messages.clear();
  FPrompts.Files = {{QString::fromStdString((dir / "odd.xml").string())}};
  Trigger(Child(*FWindow, "acImportBook"));
  ASSERT_EQ(FPrompts.Messages.size(), 2);
  EXPECT_EQ(FPrompts.Messages[0].Icon, QMessageBox::Question);
  EXPECT_EQ(FPrompts.Messages[1].Icon, QMessageBox::Warning);
  EXPECT_EQ(FPrompts.LastText(),
            "1 entry of the file was refused and not imported:\n"
            "line 3: the MAC address \"zz\" is not twelve hexadecimal digits");
  EXPECT_EQ(AddressBook().Items(), std::vector<TBookItem>{Item("kept", "10.0.0.9", "")});
  // Restores the exported book for the checks that follow.
  FPrompts.Files = {{file}};
  Trigger(Child(*FWindow, "acImportBook"));
  EXPECT_EQ(AddressBook().Items(), original);

  // The import was written to the settings at once: a restart reads it back.
  TAddressBook restarted;
  // A fresh book loaded from the settings store stands for the next start.
  gui::LoadAddressBook(*gui::OpenSettingsStore(), restarted);
  EXPECT_EQ(restarted.Items(), original);
  // The command line works on the same settings.
  const QString conf = gui::OpenSettingsStore()->fileName();
  // The settings file's folder plus "/.." is the folder above it; set as XDG_CONFIG_HOME, it makes
  // a program that finds its settings through that variable reach the same file.
  const std::string configHome = QFileInfo(conf).dir().absolutePath().toStdString() + "/..";
  setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  int status = -1;
  RunCli("addressbook export " + (dir / "cli.xml").string(), &status);
  // Unset at once so later tests run in their own environment.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(status, 0);
  // The file the command line exports must read back as the same entries.
  EXPECT_EQ(ReadBookFile((dir / "cli.xml").string()), original);
  AddressBook().Clear();
}

TEST_F(FormMainTest, TheBookWindowSavesTheSettingsWhenItCloses) {
  AddressBook().Clear();
  // An empty book is stored first, so the count below comes only from this window.
  gui::SaveAddressBook();
  int shown = 0;
  FPrompts.OnDialog = [&](QDialog* dialog) {
    auto* book = qobject_cast<TFormAddressBook*>(dialog);
    EXPECT_TRUE(book);
    if (!book) return int(QDialog::Rejected);
    ++shown;
    // Opened from the menu, the window is not in pick mode.
    EXPECT_FALSE(book->PopUp());
    AddressBook().Add(Item("added", "10.9.8.7", ""));
    return int(QDialog::Rejected);  // Cancel keeps the changes too
  };
  Trigger(Child(*FWindow, "acAddressBook"));
  EXPECT_EQ(shown, 1);
  TAddressBook stored;
  // The entry added while the window was open reaches the settings even though it closed with
  // Cancel.
  gui::LoadAddressBook(*gui::OpenSettingsStore(), stored);
  ASSERT_EQ(stored.Count(), 1u);
  EXPECT_EQ(stored[0].FName, "added");

  // Other windows add a host through the entry dialog, filled with what they know.
  FPrompts.OnDialog = [](QDialog* dialog) {
    auto* d = qobject_cast<TAddressBookChangeForm*>(dialog);
    EXPECT_EQ(d->windowTitle(), "Add entry");
    EXPECT_EQ(d->leMacAddr->text(), "");
    EXPECT_EQ(d->edIPAddr->text(), "172.16.0.1");
    d->leName->setText("seen host");
    d->accept();
    return d->result();
  };
  // The host passed in has an empty name, an address and an empty hardware address; the dialog
  // opens as "Add entry" with that address filled in, and the entry is saved to the settings at
  // once.
  EXPECT_TRUE(gui::AddToAddressBook(FWindow.get(), {"", InetAddr("172.16.0.1"), THWAddr()}));
  gui::LoadAddressBook(*gui::OpenSettingsStore(), stored);
  ASSERT_EQ(stored.Count(), 2u);
  EXPECT_EQ(stored[1], Item("seen host", "172.16.0.1", ""));

  // An octet above 255 is not re-split into another address: OK says why and waits.
  FPrompts.Messages.clear();
  FPrompts.OnDialog = [this](QDialog* dialog) {
    auto* d = qobject_cast<TAddressBookChangeForm*>(dialog);
    d->leName->setText("typo");
    d->edIPAddr->clear();
    // 256 is out of range; the field keeps the digits as typed instead of carrying them into
    // another octet.
    QTest::keyClicks(d->edIPAddr, "10.0.0.256");
    d->accept();
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_EQ(FPrompts.LastText(),
              "The entered IP address is invalid: 256 is not between 0 and "
              "255: each of the four numbers of an IPv4 address is 0 to 255");
    QTest::keyClick(d->edIPAddr, Qt::Key_Backspace);
    d->accept();
    return d->result();
  };
  EXPECT_TRUE(gui::AddToAddressBook(FWindow.get(), {}));
  gui::LoadAddressBook(*gui::OpenSettingsStore(), stored);
  ASSERT_EQ(stored.Count(), 3u);
  EXPECT_EQ(stored[2], Item("typo", "10.0.0.25", ""));
  AddressBook().Clear();
}

}  // namespace
}  // namespace tw::test
