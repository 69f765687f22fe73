// The Data Flows page: reconstruction into the list, sorting, the one-megabyte question, display
// mode and format, find, the two exports and the host names from the background lookups.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <condition_variable>
#include <map>
#include <mutex>

#include "core/files/session_file.h"
#include "core/flows/flow_list.h"
#include "core/shared/capture_list.h"
#include "core/shared/settings.h"
#include "gui/base/host_lookup.h"
#include "gui/dataflows/data_flows_page.h"
#include "gui/dataflows/flow_find.h"
#include "gui/dataflows/flow_list_model.h"
#include "gui/widgets/progress_window.h"
#include "tests/common/test_support.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui_dataflows/tcp_builder.h"

namespace tw::gui {
namespace {

using test::TTcpTalk;

// Each test starts from default settings and an empty capture buffer, and gets a page whose name
// lookup answers only from `FNames`. `FShown` counts how often the page asked to come forward.
class DataFlowsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings() = TSettings{};
    ClearCaptureBuffer();
    TBufferPolicy policy;
    policy.MemAllocated = 100000;
    CaptureList().SetBufferPolicy(policy);
    // Returns false for addresses missing from `FNames`, which leaves their host cells empty;
    // otherwise it fills `n`.
    FPage = std::make_unique<TDataFlowsPage>(nullptr, [this](const TIPAddr& a, std::string& n) {
      auto it = FNames.find(a.Text());
      if (it == FNames.end()) return false;
      n = it->second;
      return true;
    });
    FPage->OnShowPage = [this] { ++FShown; };
    FPage->resize(900, 600);
  }
  void TearDown() override {
    // Destroys the page first, then empties the buffer, so the next test starts with no frames.
    FPage.reset();
    ClearCaptureBuffer();
  }

  // Runs the decode handler directly, as its action would.
  void Reconstruct() { FPage->acDecodeNowExecute(); }
  int Rows() const { return FPage->Model()->rowCount(); }
  QString Cell(int row, int column) const {
    return FPage->Model()->index(row, column).data().toString();
  }
  // Makes the row current with its whole line selected; the page answers by showing that flow,
  // which `ViewText` then reads.
  void Select(int row) {
    FPage->lvDecoder->selectionModel()->setCurrentIndex(
        FPage->Model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  QString ViewText() const { return FPage->DecViewRTF->toPlainText(); }
  static QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // Runs the event loop until `done` or a few seconds passed.
  static bool WaitFor(const std::function<bool()>& done) {
    // Polls every 10 ms for up to 5 s and returns the final value of `done`.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QTest::qWait(10);
    return done();
  }

  test::TScriptedPrompts FPrompts;
  std::map<std::string, std::string> FNames;
  std::unique_ptr<TDataFlowsPage> FPage;
  int FShown = 0;
};

TEST_F(DataFlowsPage, ReconstructionFillsTheListAndLooksUpHostNames) {
  FNames["10.0.0.2"] = "server.example";
  test::StoreFrames(TTcpTalk("10.0.0.1", 41000, "10.0.0.2", 80)
                        .Open()
                        .Client("GET / HTTP/1.1\r\n\r\n")
                        .Server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi")
                        .Frames());
  test::StoreFrames(
      TTcpTalk("10.0.0.3", 50000, "10.0.0.4", 25).Open().Client("EHLO x\r\n").Frames());
  Reconstruct();
  EXPECT_FALSE(TProgressWindow::Active());
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(FShown, 1);  // the page came to the front
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
  EXPECT_EQ(Cell(0, fcN), "1");
  EXPECT_EQ(Cell(0, fcClient), "10.0.0.1");
  EXPECT_EQ(Cell(0, fcServer), "10.0.0.2");
  EXPECT_EQ(Cell(0, fcClientPort), "41000");
  EXPECT_EQ(Cell(0, fcServerPort), "80");
  // 58 = the 18-byte request plus the 40-byte response (17 + 19 + 2 + 2).
  EXPECT_EQ(Cell(0, fcSessionLen), "58 B");
  EXPECT_EQ(Cell(1, fcN), "2");
  EXPECT_EQ(FPage->Model()->headerData(fcSessionLen, Qt::Horizontal, Qt::DisplayRole),
            "Session len");
  // The names arrive in the background; addresses without one stay empty.
  ASSERT_TRUE(WaitFor([&] { return Cell(0, fcServerHost) == "server.example"; }));
  // Waits until the lookup is idle, then briefly more, so late model updates land before the empty
  // cells are checked.
  ASSERT_TRUE(WaitFor([&] { return !FPage->Lookup()->Busy(); }));
  QTest::qWait(20);
  EXPECT_EQ(Cell(0, fcClientHost), "");
  EXPECT_EQ(Cell(1, fcServerHost), "");

  // A second pass gives the same flows, numbered from 1 again.
  Reconstruct();
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Cell(0, fcN), "1");
  EXPECT_EQ(Cell(1, fcN), "2");
}

// An empty buffer gives the information message.
TEST_F(DataFlowsPage, NoFramesOrNoTcpLeaveTheListEmpty) {
  Reconstruct();
  ASSERT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(FPrompts.LastText(), "There is no data in the current capture");
  EXPECT_EQ(FPrompts.Messages[0].Caption, "Tarnwick");
  EXPECT_EQ(FPrompts.Messages[0].Icon, QMessageBox::Information);
  // `grab` paints the view, which settles whether the hint is drawn.
  FPage->lvDecoder->grab();
  EXPECT_FALSE(FPage->lvDecoder->HintShown());  // no frames, no hint

  // An ARP frame: no sessions, the page does not come forward, the hint shows.
  std::vector<uint8_t> arp(60, 0);
  // EtherType 0x0806 (ARP).
  arp[12] = 0x08;
  arp[13] = 0x06;
  StorePacket(arp.data(), static_cast<uint16_t>(arp.size()), 0);
  Reconstruct();
  // Still one message: a capture with frames but no TCP brings no prompt.
  EXPECT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(FShown, 0);
  FPage->lvDecoder->grab();
  EXPECT_TRUE(FPage->lvDecoder->HintShown());
}

TEST_F(DataFlowsPage, SortingReordersAndKeepsTheShownFlowSelected) {
  // Each client sends its own address as payload, so the view text tells which flow is shown.
  for (const char* client : {"10.0.0.1", "9.0.0.1", "192.168.0.1"})
    test::StoreFrames(TTcpTalk(client, 40000, "172.16.0.1", 80).Open().Client(client).Frames());
  Reconstruct();
  ASSERT_EQ(Rows(), 3);
  Select(0);  // 10.0.0.1
  EXPECT_EQ(ViewText(), "10.0.0.1");

  FPage->lvDecoder->horizontalHeader()->sectionClicked(fcClient);  // first click: descending
  QStringList order{Cell(0, fcClient), Cell(1, fcClient), Cell(2, fcClient)};
  EXPECT_EQ(order, (QStringList{"192.168.0.1", "10.0.0.1", "9.0.0.1"}));
  EXPECT_EQ(FPage->SelectedFlow(), 1);
  EXPECT_EQ(Cell(1, fcN), "1");  // numbers stay with their flows

  // After the flip the sort is ascending, so flow 1 comes first; the next click on the client
  // column flips back to descending, and the one after that to ascending.
  FPage->lvDecoder->horizontalHeader()->sectionClicked(fcN);  // any column: direction flips
  EXPECT_EQ(Cell(0, fcN), "1");
  FPage->lvDecoder->horizontalHeader()->sectionClicked(fcClient);
  order = {Cell(0, fcClient), Cell(1, fcClient), Cell(2, fcClient)};
  EXPECT_EQ(order, (QStringList{"192.168.0.1", "10.0.0.1", "9.0.0.1"}));
  FPage->lvDecoder->horizontalHeader()->sectionClicked(fcClient);
  order = {Cell(0, fcClient), Cell(1, fcClient), Cell(2, fcClient)};
  EXPECT_EQ(order, (QStringList{"9.0.0.1", "10.0.0.1", "192.168.0.1"}));
  EXPECT_EQ(FPage->SelectedFlow(), 1);
  // The view still shows the flow selected before sorting.
  EXPECT_EQ(ViewText(), "10.0.0.1");
}

// A flow whose client sends `total` bytes in segments that fit a frame.
void StoreLongFlow(const char* client, size_t total) {
  // Segments of at most 60000 bytes keep each frame (payload + 54 header bytes) within the 16-bit
  // length `StoreFrames` passes on. For example, 1048576 bytes become 17 full segments plus 28576.
  TTcpTalk talk(client, 40000, "10.9.9.9", 80);
  talk.Open();
  std::string segment(60000, 'x');
  for (size_t sent = 0; sent < total; sent += segment.size())
    talk.Client(std::string_view(segment).substr(0, std::min(segment.size(), total - sent)));
  test::StoreFrames(talk.Frames());
}

// Three flows: a short one, one of exactly 1048576 bytes and one a byte longer; only the last
// passes the limit.
TEST_F(DataFlowsPage, FlowsLongerThanAMegabyteAskFirst) {
  test::StoreFrames(TTcpTalk("10.0.0.1", 40000, "10.0.0.2", 80).Open().Client("small").Frames());
  StoreLongFlow("10.0.0.3", 1048576);
  StoreLongFlow("10.0.0.4", 1048577);
  Reconstruct();
  ASSERT_EQ(Rows(), 3);
  Select(0);
  EXPECT_EQ(ViewText(), "small");

  Select(1);  // exactly one megabyte: no question
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
  EXPECT_EQ(FPage->ShownFlow(), &FPage->Flows()[1]);

  // The answer is queued before the selection that asks; "No" keeps the previous flow shown.
  FPrompts.Answers.push_back(QMessageBox::No);
  Select(2);
  ASSERT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(FPrompts.LastText(),
            "This TCP session is longer than a megabyte (1.00 MB).\r\nIts processing may take a "
            "few minutes. Do you want to display it anyway?");
  EXPECT_EQ(FPrompts.Messages[0].Icon, QMessageBox::Question);
  EXPECT_EQ(FPage->ShownFlow(), &FPage->Flows()[1]);  // the previous payload stays

  // A toggle asks again.
  FPrompts.Answers.push_back(QMessageBox::Yes);
  // Switching the format shows the selected flow again, so the question returns; "Yes" shows it,
  // and the hex view starts with the 'x' bytes (0x78).
  FPage->actDecViewDisplayFormat->trigger();
  EXPECT_EQ(FPrompts.Messages.size(), 2);
  EXPECT_EQ(FPage->ShownFlow(), &FPage->Flows()[2]);
  EXPECT_TRUE(ViewText().startsWith("0000: 78 78 78"));
}

// Adds one flow with two request/response pairs and selects it, so each test starts with its text
// in the view.
class DataFlowsView : public DataFlowsPage {
 protected:
  void SetUp() override {
    DataFlowsPage::SetUp();
    test::StoreFrames(TTcpTalk("10.0.0.1", 40000, "10.0.0.2", 80)
                          .Open()
                          .Client("GET /a HTTP/1.1\r\n\r\n")
                          .Server("HTTP/1.1 200 OK\r\n\r\nfirst")
                          .Client("GET /b HTTP/1.1\r\n\r\n")
                          .Server("second\ttab")
                          .Frames());
    Reconstruct();
    Select(0);
  }
};

TEST_F(DataFlowsView, DisplayModeAndFormatCycle) {
  EXPECT_EQ(FPage->actDecViewDisplayMode->text(), "Display Both Client and Server Data");
  EXPECT_EQ(FPage->actDecViewDisplayFormat->text(), "Text Format");
  // Each CR LF shows as one line break and the tab as a dot; an extra line break marks each change
  // of direction.
  EXPECT_EQ(ViewText(),
            "GET /a HTTP/1.1\n\n\nHTTP/1.1 200 OK\n\nfirst\nGET /b HTTP/1.1\n\n\nsecond.tab");

  struct TStep {
    const char* Caption;
    QStringList Has, HasNot;
  } steps[] = {
      {"Display client data only", {"GET /a", "GET /b"}, {"first", "second"}},
      {"Display server data only", {"first", "second.tab"}, {"GET"}},
      {"Display both client and server data", {"GET /a", "second"}, {}},
  };
  for (const TStep& step : steps) {
    // Each trigger moves the mode one step: both → client only → server only → both.
    FPage->actDecViewDisplayMode->trigger();
    EXPECT_EQ(FPage->actDecViewDisplayMode->text(), step.Caption);
    EXPECT_EQ(FPage->actDecViewDisplayMode->toolTip(), step.Caption);
    for (const QString& s : step.Has) EXPECT_TRUE(ViewText().contains(s)) << step.Caption;
    for (const QString& s : step.HasNot) EXPECT_FALSE(ViewText().contains(s)) << step.Caption;
  }

  // Client and server colours from the settings.
  QTextCursor cursor(FPage->DecViewRTF->document());
  // Position 1 lies inside the client's request, and the server's "first" follows.
  cursor.setPosition(1);
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::blue));
  cursor.setPosition(ViewText().indexOf("first") + 1);
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0, 0x80, 0));

  FPage->actDecViewDisplayFormat->trigger();
  EXPECT_EQ(FPage->actDecViewDisplayFormat->text(), "Hex Format");
  // 47 45 54 20 are the bytes of "GET ".
  EXPECT_TRUE(ViewText().startsWith("0000: 47 45 54 20")) << ViewText().toStdString();
  EXPECT_FALSE(FPage->actDecViewSaveSelAs->isEnabled());  // raw data only from the text view
  EXPECT_TRUE(FPage->actDecViewSave->isEnabled());
  FPage->actDecViewDisplayFormat->trigger();
  EXPECT_EQ(FPage->actDecViewDisplayFormat->text(), "Text Format");
  EXPECT_TRUE(FPage->actDecViewSaveSelAs->isEnabled());
}

TEST_F(DataFlowsView, FindRunsDownwardsFromTheSelection) {
  FPage->actDecViewFind->trigger();
  TFlowFindDialog* find = FPage->FindDialog();
  ASSERT_NE(find, nullptr);
  // Lower-case "get" finds "GET", so matching ignores case until Match case is checked.
  find->edFindText->setText("get");
  find->btnFindNext->click();
  QTextCursor c = FPage->DecViewRTF->textCursor();
  EXPECT_EQ(c.selectionStart(), 0);
  EXPECT_EQ(c.selectedText(), "GET");
  // The next search starts after the current selection, which reaches the second request.
  find->btnFindNext->click();
  c = FPage->DecViewRTF->textCursor();
  EXPECT_EQ(c.selectionStart(), ViewText().indexOf("GET /b"));
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
  // Only before the selection now: not found, the selection stays.
  find->btnFindNext->click();
  EXPECT_EQ(FPrompts.LastText(), "Text not found");
  EXPECT_EQ(FPrompts.Messages.last().Caption, "Tarnwick");
  EXPECT_EQ(FPage->DecViewRTF->textCursor().selectionStart(), c.selectionStart());

  find->cbMatchCase->setChecked(true);
  FPage->DecViewRTF->moveCursor(QTextCursor::Start);
  find->btnFindNext->click();  // "get" in lower case is nowhere
  EXPECT_EQ(FPrompts.Messages.size(), 2);
  find->cbMatchCase->setChecked(false);
  find->cbWholeWord->setChecked(true);
  // With Whole word on, "firs" does not match inside "first", so a third message appears.
  find->edFindText->setText("firs");
  find->btnFindNext->click();
  EXPECT_EQ(FPrompts.Messages.size(), 3);
}

TEST_F(DataFlowsView, RawDataWithAndWithoutASelection) {
  QTemporaryDir dir;
  // Although only client data is shown, the unselected save writes the whole flow, both directions
  // with CR LF and the tab as sent.
  FPage->actDecViewDisplayMode->trigger();  // client data only on screen
  // The queued path is what the scripted file prompt returns.
  FPrompts.Files.push_back({dir.filePath("all.bin")});
  FPage->actDecViewSaveSelAs->trigger();
  EXPECT_EQ(ReadFile(dir.filePath("all.bin")),
            "GET /a HTTP/1.1\r\n\r\nHTTP/1.1 200 OK\r\n\r\nfirst"
            "GET /b HTTP/1.1\r\n\r\nsecond\ttab");

  // A selection: the bytes behind the selected text, line breaks as sent.
  QTextCursor c(FPage->DecViewRTF->document());
  int at = ViewText().indexOf("/a");
  c.setPosition(at);
  c.setPosition(at + 12, QTextCursor::KeepAnchor);  // "/a HTTP/1.1" and its line break
  FPage->DecViewRTF->setTextCursor(c);
  FPrompts.Files.push_back({dir.filePath("part.bin")});
  FPage->actDecViewSaveSelAs->trigger();
  EXPECT_EQ(ReadFile(dir.filePath("part.bin")), "/a HTTP/1.1\r\n");
  EXPECT_TRUE(FPrompts.Messages.isEmpty());

  // Rich text keeps the view with its colours.
  FPrompts.Files.push_back({dir.filePath("view.rtf")});
  FPage->actDecViewSave->trigger();
  QByteArray rtf = ReadFile(dir.filePath("view.rtf"));
  EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.left(40).toStdString();
  EXPECT_TRUE(rtf.contains("GET /b"));
  // The RTF holds only the client-only view, so the server's "second" is absent.
  EXPECT_FALSE(rtf.contains("second"));  // only what the view shows
  EXPECT_EQ(FPrompts.FileRequests.last().Filter, "RTF|*.rtf");
  EXPECT_EQ(FPrompts.FileRequests.last().DefaultSuffix, "rtf");

  // Cancelled dialogs write nothing.
  FPage->actDecViewSaveSelAs->trigger();
  // No path is queued, so the dialog counts as cancelled and the folder keeps its three files.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(DataFlowsPage, ClosingNeverWaitsForANameServer) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  // The lookup blocks until `release` is set, standing in for a name server that never replies.
  auto page = std::make_unique<TDataFlowsPage>(nullptr, [&](const TIPAddr&, std::string&) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return release; });
    return false;
  });
  test::StoreFrames(TTcpTalk("10.0.0.1", 40000, "10.0.0.2", 80).Open().Client("x").Frames());
  page->acDecodeNowExecute();
  // Waits until a lookup is under way, so the page is destroyed while its lookup is still blocked.
  ASSERT_TRUE(WaitFor([&] { return page->Lookup()->Busy(); }));
  QElapsedTimer timer;
  timer.start();
  page.reset();
  // Destroying the page must return within a second even though the lookup is still blocked.
  EXPECT_LT(timer.elapsed(), 1000);
  {
    // The flag is set only after the page is gone; the notify then lets the blocked lookup return.
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
}

TEST_F(DataFlowsPage, CorpusCaptureGivesTsharksStreams) {
  TW_SKIP_WITHOUT_CORPUS();
  auto file = test::CorpusDir() / "app/http/zeek__pipelined-requests.pcap";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus file missing";
  ASSERT_TRUE(SessionLoad(file.string(), stMainSession).Ok);
  Reconstruct();
  int expected = -1;
  // Counts the distinct `tcp.stream` values; without tshark, only a non-empty list is checked.
  if (test::HaveProgram("tshark")) {
    std::string out = test::RunCommand("tshark -r '" + file.string() +
                                       "' -T fields -e tcp.stream 2>/dev/null | sort -u | wc -l");
    expected = std::stoi(out);
  }
  EXPECT_GT(Rows(), 0);
  if (expected >= 0) {
    EXPECT_EQ(Rows(), expected);
  }
  Select(0);
  EXPECT_TRUE(ViewText().contains("GET /")) << ViewText().left(200).toStdString();
}

}  // namespace
}  // namespace tw::gui
