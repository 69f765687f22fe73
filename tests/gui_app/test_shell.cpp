// The shell around the main window: first start, settings kept at the end, the Options action,
// applying the settings and the command line.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "core/files/session_file.h"
#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "gui/app/app_shell.h"
#include "gui/app/autostart.h"
#include "gui/app/options.h"
#include "gui/base/settings_store.h"
#include "gui/capture/packet_list_model.h"
#include "gui/dataflows/data_flows_page.h"
#include "gui/mainwindow/form_main.h"
#include "tests/gui/gui_test_support.h"

namespace tw::gui {

using test::Child;
namespace {

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    // A first start: nothing stored yet.
    OpenSettingsStore()->clear();
    // The store is cleared before the in-memory settings are reset, so LoadSettings in Start finds
    // nothing stored and falls back to the defaults, as on a first start.
    Settings() = TSettings{};
    ClearCaptureBuffer();
  }
  void TearDown() override {
    FWindow.reset();
    ClearCaptureBuffer();
    // The command line test loads a filter into the global filter; clearing it here keeps that
    // filter from reaching the next test.
    GlobalFilter().Clear();
  }
  void Start(TCommandLine line = {}) {
    LoadSettings();
    FWindow = std::make_unique<TFormMain>();
    FShell = new TAppShell(*FWindow, std::move(line));
    // The autostart folder is pointed into the test's temporary folder before ApplySettings runs,
    // so applying the settings only writes an entry under that folder.
    FShell->AutostartFolder = FDir.filePath("autostart");
    FShell->ApplySettings();
    FWindow->show();
    // Waiting until the window is exposed lets the geometry checks see the window as placed on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow.get()));
  }

  QTemporaryDir FDir;
  test::TScriptedPrompts FPrompts;
  std::unique_ptr<TFormMain> FWindow;
  TAppShell* FShell = nullptr;
};

TEST_F(Shell, FirstStartUsesTheDefaults) {
  Start();
  // With nothing stored the window takes its default size and is centred on the primary screen's
  // free area, within two pixels to allow for rounding.
  EXPECT_EQ(FWindow->size(), QSize(695, 480));
  QRect screen = QApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(std::abs(FWindow->geometry().center().x() - screen.center().x()), 2);
  EXPECT_LE(std::abs(FWindow->geometry().center().y() - screen.center().y()), 2);
  EXPECT_TRUE(Child<QTableView>(*FWindow, "lvMainView")->isColumnHidden(colPayload));
  EXPECT_FALSE(Child<QTableView>(*FWindow, "lvMainView")->isColumnHidden(colTime));
  // The default memory figure of 1000 reaches both the capture list's buffer policy and the memory
  // meter's maximum.
  EXPECT_EQ(CaptureList().BufferPolicy().MemAllocated, 1000);
  EXPECT_EQ(Child<QProgressBar>(*FWindow, "MemoryMeter")->maximum(), 1000);
  // The actions are where a user looks for them.
  EXPECT_TRUE(Child<QMenu>(*FWindow, "MenuEdit")->actions().contains(FShell->acOptions));
  EXPECT_TRUE(
      Child<QMenu>(*FWindow, "MenuCapture")->actions().contains(FShell->DataFlows()->acDecodeNow));
  EXPECT_TRUE(Child<QToolBar>(*FWindow, "MainToolBar")->actions().contains(FShell->acOptions));
  EXPECT_EQ(FShell->DataFlows()->parentWidget(), FWindow->PageHost(TMainPage::DataFlows));
}

TEST_F(Shell, AHiddenColumnKeepsItsWidthAcrossRuns) {
  Start();
  Child<QTableView>(*FWindow, "lvMainView")->setColumnWidth(colTime, 151);
  FWindow->SetColumnShown(colTime, false);
  // The window is closed and its events are processed before SaveSettings, so the column's state
  // is already in the settings when they are written, as at program end.
  FWindow->close();
  QCoreApplication::processEvents();
  SaveSettings();  // as at the end of the program
  auto store = OpenSettingsStore();
  // A hidden column is stored as state "0" while its width of 151 is kept beside it.
  EXPECT_EQ(store->value("Columns/TimeState").toString(), "0");
  EXPECT_EQ(store->value("Columns/TimeWidth").toInt(), 151);

  FWindow.reset();
  // Resetting the in-memory settings makes the second Start read the column state back from the
  // store alone.
  Settings() = TSettings{};
  Start();
  EXPECT_TRUE(Child<QTableView>(*FWindow, "lvMainView")->isColumnHidden(colTime));
  FWindow->SetColumnShown(colTime, true);
  // Showing the column again restores the width that was stored while it was hidden.
  EXPECT_EQ(Child<QTableView>(*FWindow, "lvMainView")->columnWidth(colTime), 151);
}

TEST_F(Shell, OptionsOkSavesAndAppliesCancelDoesNot) {
  Start();
  // The handler plays the user in the modal options dialog: it edits the General page and clicks
  // OK, and its return value stands as the dialog's result.
  FPrompts.OnDialog = [](QDialog* dialog) {
    auto* form = qobject_cast<TOptionsForm*>(dialog);
    EXPECT_NE(form, nullptr);
    // Returning 0 on a wrong dialog avoids using a null form after the failed expectation.
    if (!form) return 0;
    EXPECT_EQ(form->Pages->currentIndex(), TOptionsForm::pgGeneral);
    form->tbMemory->setValue(12345);
    form->cbColumns[colPayload]->setChecked(true);
    form->cbColumns[colN]->setChecked(false);
    form->Buttons->button(QDialogButtonBox::Ok)->click();
    return form->result();
  };
  FShell->acOptions->trigger();
  // The slider value 12345 arrives as 12000, a whole multiple of 1000, both in the settings and in
  // the capture list's buffer policy.
  EXPECT_EQ(Settings().MemAllocated, 12000);
  EXPECT_EQ(CaptureList().BufferPolicy().MemAllocated, 12000);
  EXPECT_FALSE(Child<QTableView>(*FWindow, "lvMainView")->isColumnHidden(colPayload));
  EXPECT_TRUE(Child<QTableView>(*FWindow, "lvMainView")->isColumnHidden(colN));
  // The Columns menu's check mark follows the column hidden through the dialog.
  EXPECT_FALSE(Child<QMenu>(*FWindow, "ColumnsMenu")->actions()[colN]->isChecked());
  // OK also writes the settings to the store at once, not only at program end.
  EXPECT_EQ(OpenSettingsStore()->value("General/MemAllocated").toInt(), 12000);

  // From the "Data Flows" page the dialog opens on "TCP Reconstruction"; Cancel keeps all.
  FWindow->ShowPage(TMainPage::DataFlows);
  // Opening from the Data Flows page selects the TCP Reconstruction page; rejecting discards the
  // slider's 50000, so the memory setting stays at 12000.
  FPrompts.OnDialog = [](QDialog* dialog) {
    auto* form = qobject_cast<TOptionsForm*>(dialog);
    EXPECT_EQ(form->Pages->currentIndex(), TOptionsForm::pgTcpReconstruction);
    form->tbMemory->setValue(50000);
    form->reject();
    return form->result();
  };
  FShell->acOptions->trigger();
  EXPECT_EQ(Settings().MemAllocated, 12000);
}

TEST_F(Shell, AutostartFollowsTheSetting) {
  Start();
  // The entry path lies in the fixture's temporary autostart folder, so switching the setting on
  // and off only touches files there.
  QString entry = AutostartEntryPath(FShell->AutostartFolder);
  EXPECT_FALSE(QFile::exists(entry));
  Settings().EnableAutoStart = true;
  FShell->ApplySettings();
  ASSERT_TRUE(QFile::exists(entry));
  EXPECT_TRUE(IsOwnAutostartEntry(entry));
  Settings().EnableAutoStart = false;
  FShell->ApplySettings();
  EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(Shell, CommandLineFilesAndAuto) {
  // A filter in a folder with blanks, named in quotes, and a capture file in capitals.
  QDir().mkpath(FDir.filePath("my filters"));
  QString filter = FDir.filePath("my filters/only arp.xml");
  {
    TFilter f;
    f.SetProtoFrame(1);
    f.SaveToFile(filter.toStdString());
  }
  // A 60-byte zeroed frame, with bytes 12 and 13 set to 0x0806 (the Ethernet type for ARP), is
  // stored twice with timestamps a tenth of a second apart and saved as the capture file.
  std::vector<uint8_t> frame(60, 0);
  frame[12] = 0x08;
  frame[13] = 0x06;
  StorePacket(frame.data(), 60, 45000.5);
  StorePacket(frame.data(), 60, 45000.6);
  QString capture = FDir.filePath("dump.CAP");
  ASSERT_TRUE(SessionSave(capture.toStdString(), false).Ok);
  // The copy ends in .txt, which the command line does not take as a capture file.
  QFile::copy(capture, FDir.filePath("dump.cap.txt"));
  ClearCaptureBuffer();

  // The arguments mix a quoted filter path with blanks, a missing filter under an upper-case
  // switch, a .txt file, a missing capture, a relative capture name and the /AUTO switch.
  TCommandLine line = ParseCommandLine({
      "/filter:\"" + filter + "\"",
      "-FILTER:" + FDir.filePath("missing.xml"),
      FDir.filePath("dump.cap.txt"),
      FDir.filePath("missing.cap"),
      "dump.CAP",  // relative to the folder the program starts in
      "/AUTO",
  });
  QString startFolder = QDir::currentPath();
  // The current folder is changed so that the relative "dump.CAP" resolves against the temporary
  // folder; it is restored once the command line has been applied.
  QDir::setCurrent(FDir.path());
  Start(line);
  // Starting a capture is the main window's business; here it is only watched.
  QObject::disconnect(Child(*FWindow, "acStartStop"), &QAction::triggered, nullptr, nullptr);
  // With no network interface listed, the start action may stay disabled, so a placeholder entry
  // is added before the timer refreshes the action states.
  if (Child<QComboBox>(*FWindow, "cmbIfList")->count() == 0)
    Child<QComboBox>(*FWindow, "cmbIfList")->addItem("lo");
  FWindow->TimerTimer();
  ASSERT_TRUE(Child(*FWindow, "acStartStop")->isEnabled());
  QSignalSpy started(Child(*FWindow, "acStartStop"), &QAction::triggered);
  FShell->ApplyCommandLine();
  QDir::setCurrent(startFolder);

  EXPECT_EQ(GlobalFilter().ProtoFrame(), 1u);
  // Only the missing filter produces a message; the missing capture file is passed over silently.
  ASSERT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(FPrompts.LastText(), "Cannot find filter: " + FDir.filePath("missing.xml"));
  EXPECT_EQ(FPrompts.Messages[0].Icon, QMessageBox::Critical);
  // Two packets show that dump.CAP was loaded exactly once; the .txt copy and the missing file
  // added nothing.
  EXPECT_EQ(CaptureListCount(), 2u);  // dump.CAP once; the others passed over
  EXPECT_EQ(FWindow->ListModel()->rowCount(), 2);
  EXPECT_TRUE(FWindow->SessionSaved());
  // The recent files keep the whole path, so the entry works from any folder later.
  EXPECT_EQ(Settings().MRUCapture.front(), capture.toStdString());
  // /AUTO leaves the window suspended and triggers the start action once.
  EXPECT_TRUE(FWindow->Suspended());
  EXPECT_EQ(started.count(), 1);
}

}  // namespace
}  // namespace tw::gui
