// Loading and saving captures through the window's actions, and the recent files.
#include <QFile>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>

#include "core/files/session_file.h"
#include "gui/mainwindow/mru_files.h"
#include "gui/widgets/progress_window.h"
#include "tests/common/test_support.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {

namespace {

class FilesTest : public FormMainTest {
 protected:
  QString Path(const char* name) { return QString::fromStdString((FDir / name).string()); }
  void StoreFrames(int n) {
    for (int i = 0; i < n; ++i) Store(TcpFrame(static_cast<uint16_t>(1000 + i), 80, 1, 2, "data"));
    Tick();
  }
  TTempDir FDir;
};

TEST_F(FilesTest, SaveAndLoadRoundTripInBothFormats) {
  StoreFrames(3);
  FWindow->SetSessionSaved(false);
  FPrompts.Files = {{Path("one.cap"), 0}};
  Trigger(Child(*FWindow, "acSaveCapture"));
  const gui::TFileRequest& request = FPrompts.FileRequests.last();
  EXPECT_EQ(request.Title, "Save Tarnwick capture");
  EXPECT_EQ(request.Filter, "Capture files|*.cap|Libpcap files|*.pcap|pcapng files|*.pcapng");
  EXPECT_EQ(request.DefaultSuffix, "cap");
  EXPECT_TRUE(FWindow->SessionSaved());
  QFile native(Path("one.cap"));
  ASSERT_TRUE(native.open(QIODevice::ReadOnly));
  EXPECT_EQ(native.read(4), QByteArray("CAP\x01", 4));

  // The second filter entry writes libpcap.
  FPrompts.Files = {{Path("two"), 1}};
  Trigger(Child(*FWindow, "acSaveCapture"));
  QFile pcap(Path("two"));
  ASSERT_TRUE(pcap.open(QIODevice::ReadOnly));
  EXPECT_EQ(pcap.read(4), QByteArray("\xD4\xC3\xB2\xA1", 4));

  // The third writes pcapng; so does the extension whatever the entry.
  FPrompts.Files = {{Path("three"), 2}, {Path("four.pcapng"), 0}};
  Trigger(Child(*FWindow, "acSaveCapture"));
  Trigger(Child(*FWindow, "acSaveCapture"));
  for (const char* name : {"three", "four.pcapng"}) {
    QFile ng(Path(name));
    ASSERT_TRUE(ng.open(QIODevice::ReadOnly)) << name;
    EXPECT_EQ(ng.read(4), QByteArray("\x0A\x0D\x0D\x0A", 4)) << name;
  }

  // Loading replaces the capture.
  Store(ArpFrame());
  Tick();
  FPrompts.Files = {{Path("two"), 0}};
  Trigger(Child(*FWindow, "acLoadCapture"));
  EXPECT_EQ(Model().rowCount(), 3);
  FWindow->SelectRow(2);
  EXPECT_EQ(Child<gui::THexView>(*FWindow, "FHexView")->Data().mid(34, 2),
            QByteArray("\x03\xEA", 2));  // port 1002
  EXPECT_TRUE(FWindow->SessionSaved());
  EXPECT_EQ(FWindow->RecentCaptures()->Files().first(), Path("two"));
  EXPECT_EQ(FWindow->FilteredText(), "3");
}

// A file larger than the memory buffer loads whole and says so; the buffer keeps its size for
// the captures after it.
TEST_F(FilesTest, AFileLargerThanTheBufferLoadsWholeAndTheBufferKeepsItsSize) {
  TBufferPolicy big = CaptureList().BufferPolicy();
  big.MemAllocated = 3000;
  CaptureList().SetBufferPolicy(big);
  StoreFrames(2500);
  ASSERT_TRUE(SessionSave(Path("big.pcap").toStdString(), TSaveFormat::Pcap).Ok);
  CaptureList().SetBufferPolicy(TBufferPolicy::FromSettings(Settings()));  // 1000, stop capture
  ClearCaptureBuffer();
  Tick();

  FPrompts.Files = {{Path("big.pcap"), 0}};
  Trigger(Child(*FWindow, "acLoadCapture"));
  EXPECT_EQ(Model().rowCount(), 2500);
  EXPECT_EQ(FWindow->StatusMessage(),
            "big.pcap: 2500 frames loaded, more than the memory buffer's 1000");
  EXPECT_EQ(Settings().MemAllocated, 1000);
  EXPECT_EQ(CaptureList().BufferPolicy().MemAllocated, 1000);
  EXPECT_EQ(Child<QProgressBar>(*FWindow, "MemoryMeter")->maximum(), 1000);

  // A new capture: the buffer holds 1000 frames again, and the meter reads 100% at that.
  Trigger(Child(*FWindow, "acNewCapture"));
  StoreFrames(1001);
  EXPECT_EQ(CaptureListCount(), 1000u);
  EXPECT_EQ(Child<QProgressBar>(*FWindow, "MemoryMeter")->value(), 1000);

  // A file that fits says nothing of the buffer.
  FPrompts.Files = {{Path("big.pcap"), 0}};
  FPrompts.Answers = {QMessageBox::No};  // the 1000 frames are not saved
  big.MemAllocated = 5000;
  CaptureList().SetBufferPolicy(big);
  Trigger(Child(*FWindow, "acLoadCapture"));
  EXPECT_EQ(FWindow->StatusMessage(), "big.pcap: 2500 frames loaded");
}

TEST_F(FilesTest, LoadAsksToSaveFirstAndCancellingTheDialogKeepsTheCapture) {
  StoreFrames(2);
  FWindow->SetSessionSaved(false);
  // "No" to saving, then the open dialog is cancelled: nothing is lost.
  FPrompts.Answers = {QMessageBox::No};
  Trigger(Child(*FWindow, "acLoadCapture"));
  EXPECT_EQ(FPrompts.LastText(), "Would you like to save your previous capture?");
  EXPECT_EQ(FPrompts.Messages.last().Caption, "Tarnwick");
  EXPECT_EQ(Model().rowCount(), 2);
  EXPECT_EQ(CaptureListCount(), 2u);
  // "Yes": the save dialog comes first (cancelled here), then the capture is loaded.
  QFile bad(Path("bad.cap"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("cap\x01\x01\x00\x00\x00", 8);
  bad.close();
  FPrompts.Answers = {QMessageBox::Yes};
  FPrompts.Files = {{}, {Path("bad.cap")}};
  Trigger(Child(*FWindow, "acLoadCapture"));
  EXPECT_EQ(FPrompts.FileRequests.size(), 3);
  EXPECT_EQ(FPrompts.LastText(),
            "Unable to load bad.cap (Unsupported format or the file is corrupt)");
  EXPECT_EQ(Model().rowCount(), 0);
}

TEST_F(FilesTest, RecentFilesAppendAndForgetMissingFiles) {
  StoreFrames(2);
  FPrompts.Files = {{Path("a.cap"), 0}};
  Trigger(Child(*FWindow, "acSaveCapture"));
  gui::TMRUFiles* mru = FWindow->RecentCaptures();
  mru->Add(Path("a.cap"));
  mru->Add(Path("gone.cap"));
  ASSERT_EQ(mru->Files().size(), 2);
  // Entries: a separator, then "&1 name", "&2 name".
  ASSERT_EQ(mru->Entries().size(), 3);
  EXPECT_EQ(mru->Entries()[1]->text(), "&1 " + Path("gone.cap"));
  EXPECT_EQ(mru->Entries()[2]->statusTip(), "Opens " + Path("a.cap"));

  mru->Entries()[2]->trigger();  // appended to what is held
  EXPECT_EQ(Model().rowCount(), 4);
  mru->Entries()[1]->trigger();
  EXPECT_EQ(FPrompts.LastText(), "Unable to open: No such file or directory");
  EXPECT_EQ(mru->Files(), QStringList{Path("a.cap")});

  // At most nine, most recent first, letter case ignored.
  for (int i = 0; i < 12; ++i) mru->Add(Path("f") + QString::number(i));
  mru->Add(Path("F3"));
  EXPECT_EQ(mru->Files().size(), 9);
  EXPECT_EQ(mru->Files().first(), Path("F3"));
  EXPECT_EQ(mru->Files()
                .filter(QRegularExpression("/f3$", QRegularExpression::CaseInsensitiveOption))
                .size(),
            1);
}

TEST_F(FilesTest, TheWindowIsDisabledWhileALoadLetsMessagesRun) {
  StoreFrames(50);
  FPrompts.Files = {{Path("fifty.cap"), 0}};
  Trigger(Child(*FWindow, "acSaveCapture"));
  Trigger(Child(*FWindow, "acNewCapture"));
  // A message that arrives while loading finds the window disabled and the timer idle.
  bool seen = false, enabled = true, active = false;
  int rowsDuringLoad = -1;
  QTimer::singleShot(0, [&] {
    seen = true;
    enabled = FWindow->isEnabled();
    active = gui::TProgressWindow::Active();
    FWindow->TimerTimer();
    rowsDuringLoad = Model().rowCount();
  });
  FPrompts.Files = {{Path("fifty.cap"), 0}};
  Trigger(Child(*FWindow, "acLoadCapture"));
  ASSERT_TRUE(seen);
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(active);
  EXPECT_EQ(rowsDuringLoad, 0);
  EXPECT_TRUE(FWindow->isEnabled());
  EXPECT_EQ(Model().rowCount(), 50);
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(FilesTest, ReportsFollowTheListsColumnsAndReportTheirFailures) {
  // An empty capture is refused before any dialog.
  FWindow->acSaveColumnedReportAsTextExecute();
  EXPECT_EQ(FPrompts.LastText(), "There is no data in the current capture");
  EXPECT_EQ(FPrompts.Messages.last().Caption, "Tarnwick");
  EXPECT_TRUE(FPrompts.FileRequests.isEmpty());

  StoreFrames(2);
  Store(ArpFrame());  // stored, but not yet listed: the CSV report has only the listed rows
  for (int c = colTime; c < kPacketListColumnCount; ++c) FWindow->SetColumnShown(c, false);
  FPrompts.Files = {{Path("text.txt")}, {Path("list.csv")}, {Path("data.txt")}};
  Trigger(Child(*FWindow, "acSaveColumnedReportAsText"));
  Trigger(Child(*FWindow, "acSaveColumnedReportAsCSV"));
  Trigger(Child(*FWindow, "acSaveReportWithPacketData"));
  ASSERT_EQ(FPrompts.FileRequests.size(), 3);
  EXPECT_EQ(FPrompts.FileRequests[0].Filter, "Plain text|*.txt");
  EXPECT_EQ(FPrompts.FileRequests[1].Filter, "CSV-files|*.csv");
  EXPECT_EQ(FPrompts.FileRequests[2].Title, "Save Tarnwick report");

  // Only "N" is shown: the text report is numbers under a rule of seven "=", every frame.
  EXPECT_EQ(ReadAll(Path("text.txt")), QByteArray("Number  \r\n=======\r\n0       \r\n"
                                                  "1       \r\n2       \r\n"));
  // The CSV report writes hidden columns but the hidden "Payload", for the listed rows.
  QList<QByteArray> csv = ReadAll(Path("list.csv")).split('\n');
  ASSERT_EQ(csv.size(), 4);  // header, two rows, the empty rest after the last line end
  EXPECT_TRUE(csv[0].startsWith("\"N\",\"Time\","));
  EXPECT_TRUE(csv[0].endsWith("\"Size\",\r"));
  EXPECT_TRUE(csv[2].startsWith("\"1\","));
  QByteArray data = ReadAll(Path("data.txt"));
  EXPECT_TRUE(data.startsWith("Packet number:      0\r\n\r\nData:\r\n"))
      << data.left(80).toStdString();
  EXPECT_FALSE(data.contains("Timestamp:"));

  // A text report that cannot be written says so; the packet-data report leaves it to the
  // general error handler.
  FPrompts.Files = {{QString::fromStdString(FDir.Path().string())}, {Path("no/such/folder.txt")}};
  Trigger(Child(*FWindow, "acSaveColumnedReportAsText"));
  EXPECT_TRUE(FPrompts.LastText().startsWith("Unable to save the file\n"))
      << FPrompts.LastText().toStdString();
  EXPECT_EQ(FPrompts.Messages.last().Icon, QMessageBox::Warning);
  Trigger(Child(*FWindow, "acSaveReportWithPacketData"));
  EXPECT_TRUE(FPrompts.LastText().startsWith("Cannot create file"))
      << FPrompts.LastText().toStdString();
  EXPECT_EQ(FPrompts.Messages.last().Icon, QMessageBox::Critical);
  EXPECT_TRUE(FWindow->isEnabled());
}

}  // namespace

}  // namespace tw::test
