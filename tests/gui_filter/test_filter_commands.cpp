// The main window's filter commands: the "Filters" menu and the filter tool button, filter files
// with the recent-filter list, "Filter Settings" applied, and "Refilter Session".
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSpinBox>
#include <QToolButton>
#include <fstream>

#include "core/filter/filter.h"
#include "core/filter/filter_editor.h"
#include "gui/filter/filter_form.h"
#include "gui/mainwindow/mru_files.h"
#include "tests/cli/cli_fixture.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {
namespace {

// Lists each action's text, with "-" for a separator, so whole menus can be compared as string
// lists.
QStringList Texts(const QList<QAction*>& actions) {
  QStringList texts;
  for (QAction* a : actions) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return texts;
}

// Builds a 60-byte Ethernet frame, zero except for the given fields. Bytes 12 and 13 hold the
// EtherType, high byte first. For IPv4 (0x0800), byte 14 is 0x45, version 4 with a 20-byte header;
// byte 23 is the protocol (14 + 9); bytes 36 and 37 are the destination port (14 + 20 + 2), where
// TCP and UDP both keep it. Other types get no IPv4 fields.
std::vector<uint8_t> Frame(uint16_t type, uint8_t protocol = 0, uint16_t port = 0) {
  std::vector<uint8_t> f(60, 0);
  f[12] = static_cast<uint8_t>(type >> 8);
  f[13] = static_cast<uint8_t>(type);
  if (type == 0x0800) {
    f[14] = 0x45;
    f[23] = protocol;
    f[36] = static_cast<uint8_t>(port >> 8);
    f[37] = static_cast<uint8_t>(port);
  }
  return f;
}

// The filter is global, so it is cleared after the window starts and again before it closes; FDir
// gives each test its own folder for filter files.
class FilterCommands : public FormMainTest {
 protected:
  void SetUp() override {
    FormMainTest::SetUp();
    GlobalFilter().Clear();
  }
  void TearDown() override {
    GlobalFilter().Clear();
    FormMainTest::TearDown();
  }
  TTempDir FDir;
};

TEST_F(FilterCommands, MenuButtonAndShortcutsHoldTheCommands) {
  gui::TFormMain& w = *FWindow;
  // "Filters" comes before "Tools".
  QStringList menus = Texts(w.menuBar()->actions());
  ASSERT_TRUE(menus.contains("F&ilters"));
  // "Filters" must sit right before "Tools" in the menu bar.
  EXPECT_EQ(menus.indexOf("F&ilters") + 1, menus.indexOf("&Tools"));
  EXPECT_EQ(Texts(Child<QMenu>(w, "MenuFilters")->actions()),
            (QStringList{"&Clear Filter", "&Save Filter", "&Load Filter", "&Filter Settings",
                         "&Refilter Session"}));
  // Each command of the menu has a letter of its own.
  QStringList letters;
  for (const QString& text : Texts(Child<QMenu>(w, "MenuFilters")->actions())) {
    // mnemonic gives the key after "&"; every command needs one, and no two may share it.
    const QString letter = QKeySequence::mnemonic(text).toString();
    EXPECT_FALSE(letter.isEmpty()) << text.toStdString();
    EXPECT_FALSE(letters.contains(letter)) << text.toStdString();
    letters << letter;
  }
  EXPECT_EQ(Child<QToolButton>(w, "tbFilter")->defaultAction(), Child(w, "acFilter"));
  // The tool button's menu puts Load before Save, unlike the Filters menu.
  EXPECT_EQ(Texts(Child<QToolButton>(w, "tbFilter")->menu()->actions()),
            (QStringList{"&Clear Filter", "&Load Filter", "&Save Filter", "&Refilter Session"}));
  EXPECT_TRUE(Texts(Child<QMenu>(w, "MenuTools")->actions()).contains("&Address Book"));
  EXPECT_EQ(Child(w, "acAddressBook")->shortcut(), QKeySequence(Qt::Key_F8));
  EXPECT_EQ(Child<QToolButton>(w, "tbAddressBook")->defaultAction(), Child(w, "acAddressBook"));
  EXPECT_EQ(Texts(Child<QToolButton>(w, "tbAddressBook")->menu()->actions()),
            (QStringList{"&Export Address Book", "&Import Address Book"}));
  // Every filter and book command is enabled on a fresh window.
  for (QAction* a :
       {Child(w, "acFilter"), Child(w, "acClearFilterSet"), Child(w, "acLoadFilterSet"),
        Child(w, "acSaveFilterSet"), Child(w, "acApplyFilter"), Child(w, "acAddressBook"),
        Child(w, "acExportBook"), Child(w, "acImportBook")})
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
}

TEST_F(FilterCommands, FilterFilesGoIntoTheRecentList) {
  gui::TFormMain& w = *FWindow;
  const QString saved = QString::fromStdString((FDir / "web.xml").string());
  GlobalFilter().Ports().Add(80);
  FPrompts.Files = {{saved}};
  Trigger(Child(w, "acSaveFilterSet"));
  ASSERT_EQ(FPrompts.FileRequests.size(), 1);
  EXPECT_EQ(FPrompts.FileRequests[0].Title, "Save Filter");
  EXPECT_EQ(FPrompts.FileRequests[0].Filter, "Filters|*.xml");
  EXPECT_EQ(FPrompts.FileRequests[0].DefaultSuffix, "xml");
  EXPECT_TRUE(FPrompts.FileRequests[0].ConfirmOverwrite);
  // Saving puts the path in the recent list, in the settings and as "&1 ..." in the Filters menu.
  EXPECT_EQ(w.RecentFilters()->Files(), QStringList{saved});
  EXPECT_EQ(Settings().MRUFilter, std::vector<std::string>{saved.toStdString()});
  EXPECT_TRUE(Texts(Child<QMenu>(w, "MenuFilters")->actions()).contains("&1 " + saved));
  // The tool button's drop-down shows the same list when it opens.
  emit Child<QToolButton>(w, "tbFilter")->menu()->aboutToShow();
  EXPECT_TRUE(Texts(Child<QToolButton>(w, "tbFilter")->menu()->actions()).contains("&1 " + saved));

  Trigger(Child(w, "acClearFilterSet"));
  EXPECT_TRUE(GlobalFilter().Ports().Empty());
  FPrompts.Files = {{saved}};
  Trigger(Child(w, "acLoadFilterSet"));
  {
    // The lock is held while the filter's ports are read.
    TFilterLock lock(GlobalFilter());
    EXPECT_TRUE(GlobalFilter().Ports().Contains(80));
  }
  // A file that does not load: its message, and no place in the list.
  std::ofstream(FDir / "bad.xml") << "<not-a-filter/>";
  FPrompts.Files = {{QString::fromStdString((FDir / "bad.xml").string())}};
  Trigger(Child(w, "acLoadFilterSet"));
  EXPECT_EQ(FPrompts.LastText(), "Unable to load the filter (wrong format)");
  EXPECT_EQ(FPrompts.Messages.last().Icon, QMessageBox::Warning);
  // The file that failed to load is not added to the list.
  EXPECT_EQ(w.RecentFilters()->Files(), QStringList{saved});

  // A recent entry whose file is gone: a warning, and it leaves the list.
  GlobalFilter().Clear();
  const QString other = QString::fromStdString((FDir / "other.xml").string());
  FPrompts.Files = {{other}};
  Trigger(Child(w, "acSaveFilterSet"));
  std::filesystem::remove(FDir / "web.xml");
  // Most recent first: other.xml, saved last, leads, and web.xml, now deleted, is last.
  ASSERT_EQ(w.RecentFilters()->Files(), (QStringList{other, saved}));
  // Triggering the entry for the missing file warns and removes only that entry.
  w.RecentFilters()->Entries().last()->trigger();
  EXPECT_EQ(FPrompts.LastText(), "Unable to open: No such file or directory");
  EXPECT_EQ(w.RecentFilters()->Files(), QStringList{other});
  // Port 443 is added so the next load proves it replaces the filter: other.xml was saved empty,
  // so no port remains after it loads.
  GlobalFilter().Ports().Add(443);
  w.RecentFilters()->Entries().last()->trigger();  // "&1 other.xml" loads it
  TFilterLock lock(GlobalFilter());
  EXPECT_TRUE(GlobalFilter().Ports().Empty());
}

TEST_F(FilterCommands, FilterSettingsAppliesTheDialogOnOKOnly) {
  gui::TFormMain& w = *FWindow;
  GlobalFilter().Ports().Add(53);
  std::vector<THardwareMode> modes;
  bool accept = false;
  FPrompts.OnDialog = [&](QDialog* dialog) {
    auto* form = qobject_cast<gui::TFilterForm*>(dialog);
    EXPECT_TRUE(form);
    if (!form) return int(QDialog::Rejected);
    // Filled from the filter.
    EXPECT_EQ(form->Values().Ports, std::vector<std::string>{"53"});
    TFilterEditorValues v = form->Values();
    v.HardwareMode = hmBroadcast;
    v.Ports = {"80"};
    form->SetValues(v);
    // With accept false the hook returns Rejected after changing the form, so none of the changes
    // may reach the filter.
    if (!accept) return int(QDialog::Rejected);
    form->accept();
    return form->result();
  };
  Trigger(Child(w, "acFilter"));  // cancelled: nothing changes
  EXPECT_EQ(FilterEditorValues(GlobalFilter()).Ports, std::vector<std::string>{"53"});
  accept = true;
  Trigger(Child(w, "acFilter"));
  const TFilterEditorValues v = FilterEditorValues(GlobalFilter());
  EXPECT_EQ(v.Ports, std::vector<std::string>{"80"});
  EXPECT_EQ(v.HardwareMode, hmBroadcast);
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
}

TEST_F(FilterCommands, RefilterSessionKeepsWhatTheFilterPasses) {
  gui::TFormMain& w = *FWindow;
  Trigger(Child(w, "acApplyFilter"));
  // On an empty capture Refilter only shows a message.
  ASSERT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(FPrompts.LastText(), "There is no data in the current capture");
  EXPECT_EQ(FPrompts.Messages.last().Caption, "Tarnwick");

  // Frames 0 to 3: ARP, TCP to port 80, UDP to port 53, TCP to port 80 again.
  Store(Frame(0x0806));
  Store(Frame(0x0800, 6, 80));
  Store(Frame(0x0800, 17, 53));
  Store(Frame(0x0800, 6, 80));
  Tick();
  // Row 3, frame 3, is selected so the selection can be followed through the refilter.
  w.SelectRow(3);
  // Frames stored before a filter change stay until the session is refiltered.
  GlobalFilter().Ports().Add(80);
  Tick();
  EXPECT_EQ(Numbers(), (QStringList{"0", "1", "2", "3"}));
  Trigger(Child(w, "acApplyFilter"));
  // Only the two port-80 frames pass, and they keep their numbers 1 and 3.
  EXPECT_EQ(Numbers(), (QStringList{"1", "3"}));
  // The frame shown before is still the one shown, at its new row.
  EXPECT_EQ(w.SelectedRow(), 1);
  // FilteredText and the memory meter both read 2, the number of frames kept.
  EXPECT_EQ(w.FilteredText(), "2");
  EXPECT_EQ(Child<QProgressBar>(w, "MemoryMeter")->value(), 2);
  // Nothing passes: an empty list.
  GlobalFilter().Clear();
  GlobalFilter().Ports().Add(1);
  Trigger(Child(w, "acApplyFilter"));
  EXPECT_TRUE(Numbers().isEmpty());
  EXPECT_EQ(w.SelectedRow(), -1);
  // An empty result adds no message; the one message is still the empty-capture one.
  EXPECT_EQ(FPrompts.Messages.size(), 1);
}

TEST_F(FilterCommands, RefilterOfACorpusCaptureKeepsWhatListFilterKeeps) {
  TW_SKIP_WITHOUT_CORPUS();
  const auto capture = CorpusDir() / "app/http/pcapplusplus__http-packets2.pcap";
  if (!std::filesystem::exists(capture)) GTEST_SKIP() << capture << " is not in the corpus";
  // IPv4 TCP frames of port 80 that carry "HTTP/1." in any letter case, or frames from
  // 10.x.x.x hosts with a GET.
  TFilterEditorValues v;
  v.ProtoFrame = 1 << pfIP;
  v.ProtoIPLayer = 1u << piTCP;
  v.Ports = {"80"};
  v.DataRows = {{"http/1.", "TXT", "54"}, {"474554", "HEX", "0"}};
  // ApplyFilterEditor returns the problems it found; an empty list means every value was taken.
  ASSERT_TRUE(ApplyFilterEditor(GlobalFilter(), v).empty());
  const std::string filterFile = (FDir / "f.xml").string();
  // The filter is saved to a file so the command line runs with the same one.
  GlobalFilter().SaveToFile(filterFile);

  int status = -1;
  const std::string listing =
      RunCli("list --filter " + filterFile + " " + capture.string(), &status);
  ASSERT_EQ(status, 0);
  QStringList expected;
  const std::vector<std::string> lines = SplitLines(listing);
  // The listing's first line is skipped; each later line gives its text before the first tab, the
  // frame number, to the expected list.
  for (size_t i = 1; i < lines.size(); ++i)
    expected << QString::fromStdString(lines[i].substr(0, lines[i].find('\t')));

  ASSERT_TRUE(FWindow->SessionLoadFile(QString::fromStdString(capture.string())));
  Tick();
  // The row count before refiltering is kept to show that the filter dropped frames.
  const int before = Model().rowCount();
  Trigger(Child(*FWindow, "acApplyFilter"));
  EXPECT_EQ(Numbers(), expected);
  EXPECT_GT(expected.size(), 0);
  // A non-empty expected list shorter than the loaded capture shows that the filter both keeps and
  // drops frames, so the comparison means something.
  EXPECT_LT(expected.size(), before);
}

}  // namespace
}  // namespace tw::test
