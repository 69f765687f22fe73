// The NetStat window as a user drives it: refresh, select rows, sort, copy, save, the preferences,
// names arriving late, and ending a process after the question.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "gui/tools/netstat_form.h"
#include "tests/common/test_support.h"
#include "tests/gui_tools/tool_prompts.h"
#include "tests/tools/own_sockets.h"

namespace tw::test {
namespace {

using gui::TNetStatForm;

TIPAddr Ip(const char* text) {
  TIPAddr a;
  EXPECT_TRUE(TIPAddr::Parse(text, a)) << text;
  return a;
}

TSocketEntry Socket(TSocketProtocol protocol, TSocketState state, const char* local,
                    uint16_t localPort, const char* remote, uint16_t remotePort, const char* name,
                    uint32_t pid) {
  TSocketEntry e;
  e.Protocol = protocol;
  e.LocalAddress = Ip(local);
  e.Family = e.LocalAddress.Ver == atIPv4 ? 4 : 6;
  e.LocalPort = localPort;
  e.RemoteAddress = Ip(remote);
  e.RemotePort = remotePort;
  e.State = state;
  if (pid == 0) {
    e.Owner = SystemSocketOwner();
  } else {
    auto owner = std::make_shared<TSocketOwner>();
    owner->Pid = pid;
    owner->Name = name;
    owner->Path = std::string("/usr/bin/") + name;
    e.Owner = owner;
  }
  return e;
}

using C = TNetStatColumn;
constexpr auto T = TSocketProtocol::Tcp;
constexpr auto U = TSocketProtocol::Udp;

class NetStatWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    FTable.Entries = {
        Socket(T, TSocketState::Listen, "0.0.0.0", 22, "0.0.0.0", 0, "sshd", 812),
        Socket(T, TSocketState::Established, "10.0.0.2", 80, "9.0.0.1", 443, "nginx", 900),
        Socket(U, TSocketState::Close, "127.0.0.1", 53, "0.0.0.0", 0, "dnsmasq", 700),
        Socket(T, TSocketState::TimeWait, "9.0.0.1", 443, "10.0.0.3", 50000, "", 0),
    };
    FForm = TNetStatForm::ShowInstance(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm));
    FForm->SetTableReader([this](bool establishedOnly) {
      FEstablishedAsked = establishedOnly;
      ++FReads;
      return FTable;
    });
    FForm->Refresh();
  }
  void TearDown() override {
    if (TNetStatForm::Instance()) TNetStatForm::Instance()->close();
    QApplication::processEvents();
  }
  int RowOf(const std::string& application) {
    for (int r = 0; r < FForm->RowCount(); ++r)
      if (FForm->Row(r)->Application == application) return r;
    return -1;
  }
  void Select(int row) {
    FForm->lvNetStat->selectionModel()->setCurrentIndex(
        FForm->lvNetStat->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  QStringList Column(TNetStatColumn column) {
    QStringList texts;
    for (int r = 0; r < FForm->RowCount(); ++r)
      texts << FForm->lvNetStat->model()->index(r, static_cast<int>(column)).data().toString();
    return texts;
  }

  TToolPrompts FPrompts;
  TSocketTable FTable;
  TNetStatForm* FForm = nullptr;
  bool FEstablishedAsked = false;
  int FReads = 0;
};

TEST_F(NetStatWindow, RowsSelectionAndTheActionsThatGoWithThem) {
  EXPECT_EQ(FForm->windowTitle(), "NetStat");
  ASSERT_EQ(FForm->RowCount(), 4);
  // Sorted by application, ascending, as the window opens.
  EXPECT_EQ(Column(C::Application), QStringList({"dnsmasq", "nginx", "sshd", "System"}));
  EXPECT_EQ(FForm->ColumnIndex(), 0);
  // The process identifier tells two processes of one name apart.
  EXPECT_EQ(FForm->lvNetStat->model()->headerData(1, Qt::Horizontal).toString(), "PID");
  EXPECT_EQ(Column(C::Pid), QStringList({"700", "900", "812", "0"}));
  EXPECT_FALSE(FForm->lvNetStat->isColumnHidden(1));
  EXPECT_GE(FForm->lvNetStat->columnWidth(1),
            FForm->lvNetStat->fontMetrics().horizontalAdvance("4194304"));
  EXPECT_TRUE(FForm->Ascending());
  EXPECT_EQ(Column(C::RemoteAddress),
            QStringList({"*:*", "9.0.0.1: 443", "0.0.0.0: 0", "10.0.0.3: 50000"}));
  EXPECT_EQ(Column(C::State), QStringList({"", "ESTABLISHED", "LISTENING", "TIME_WAIT"}));
  EXPECT_FALSE(FForm->HostName().isEmpty());

  // Nothing selected: the table can be saved and copied, no row acted on.
  EXPECT_TRUE(FForm->acRefresh->isEnabled());
  EXPECT_TRUE(FForm->acSave->isEnabled());
  EXPECT_TRUE(FForm->acCopyAll->isEnabled());
  EXPECT_FALSE(FForm->acCopyRow->isEnabled());
  EXPECT_FALSE(FForm->acTerminateApp->isEnabled());

  // A row of a process, then the row no process owns.
  Select(RowOf("nginx"));
  EXPECT_TRUE(FForm->acCopyRow->isEnabled());
  EXPECT_TRUE(FForm->acTerminateApp->isEnabled());
  FForm->acCopyRow->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(),
            "nginx\t900\tTCP\t10.0.0.2: 80\t9.0.0.1: 443\tESTABLISHED");
  Select(RowOf("System"));
  EXPECT_TRUE(FForm->acCopyRow->isEnabled());
  EXPECT_FALSE(FForm->acTerminateApp->isEnabled());

  // A refresh keeps the selected row selected, wherever it moved.
  FTable.Entries.insert(FTable.Entries.begin(),
                        Socket(T, TSocketState::Listen, "0.0.0.0", 25, "0.0.0.0", 0, "exim", 600));
  FForm->acRefresh->trigger();
  ASSERT_GE(FForm->SelectedRow(), 0);
  EXPECT_EQ(FForm->Row(FForm->SelectedRow())->Application, "System");
  EXPECT_FALSE(FForm->acTerminateApp->isEnabled());

  // Copy All: captions, their underlines and every row.
  FForm->acCopyAll->trigger();
  QStringList lines = QApplication::clipboard()->text().split("\r\n");
  ASSERT_EQ(lines.size(), 2 + 5 + 1);
  EXPECT_EQ(lines[0], "Application\tPID\tProtocol\tLocal Address\tRemote Address\tState");
  EXPECT_EQ(lines[1], "===========\t===\t========\t=============\t==============\t=====");
  EXPECT_EQ(lines[2], "dnsmasq\t700\tUDP\t127.0.0.1: 53\t*:*\t");
  EXPECT_EQ(lines.last(), "");

  // An empty table: nothing to save or copy, nothing selected.
  FTable.Entries.clear();
  FForm->acRefresh->trigger();
  EXPECT_EQ(FForm->RowCount(), 0);
  EXPECT_FALSE(FForm->acSave->isEnabled());
  EXPECT_FALSE(FForm->acCopyAll->isEnabled());
  EXPECT_FALSE(FForm->acCopyRow->isEnabled());
  EXPECT_FALSE(FForm->acTerminateApp->isEnabled());
}

TEST_F(NetStatWindow, SortingByColumnClicks) {
  // Addresses by their numbers: 9.0.0.1: 443 before 10.0.0.2: 80.
  const int local = static_cast<int>(C::LocalAddress);
  FForm->lvNetStat->horizontalHeader()->sectionClicked(local);
  EXPECT_EQ(FForm->ColumnIndex(), local);
  EXPECT_TRUE(FForm->Ascending());
  EXPECT_EQ(Column(C::LocalAddress),
            QStringList({"0.0.0.0: 22", "9.0.0.1: 443", "10.0.0.2: 80", "127.0.0.1: 53"}));
  FForm->lvNetStat->horizontalHeader()->sectionClicked(local);
  EXPECT_FALSE(FForm->Ascending());
  EXPECT_EQ(Column(C::LocalAddress).first(), "127.0.0.1: 53");
  // Another column starts ascending again; the order survives a refresh.
  FForm->ColumnClick(static_cast<int>(C::State));
  EXPECT_TRUE(FForm->Ascending());
  FForm->Refresh();
  EXPECT_EQ(Column(C::State), QStringList({"", "ESTABLISHED", "LISTENING", "TIME_WAIT"}));
  // Process identifiers sort by number.
  FForm->lvNetStat->horizontalHeader()->sectionClicked(static_cast<int>(C::Pid));
  EXPECT_EQ(Column(C::Pid), QStringList({"0", "700", "812", "900"}));
}

TEST_F(NetStatWindow, PreferencesAndTheTimer) {
  // Only established connections: asked of the reader, and no UDP or listener shown.
  const int reads = FReads;
  FForm->cbEstablished->click();
  EXPECT_EQ(FReads, reads + 1);
  EXPECT_TRUE(FEstablishedAsked);
  EXPECT_EQ(Column(C::Application), QStringList({"nginx"}));
  FForm->cbEstablished->click();
  EXPECT_EQ(FForm->RowCount(), 4);

  // The timer refreshes only with "Automatic refresh" ticked, every five seconds.
  EXPECT_EQ(FForm->Timer()->interval(), 5000);
  const int before = FReads;
  FForm->TimerTimer();
  EXPECT_EQ(FReads, before);
  FForm->cbAutoRefresh->click();
  EXPECT_EQ(FReads, before + 1);
  FForm->TimerTimer();
  EXPECT_EQ(FReads, before + 2);

  // Opened again: the same window, brought to the front and refreshed.
  EXPECT_EQ(TNetStatForm::ShowInstance(nullptr), FForm);
  EXPECT_EQ(FReads, before + 3);
}

// A resolver the test lets answer when it chooses.
class TGate {
 public:
  bool Resolve(const TIPAddr& address, std::string& name) {
    std::unique_lock lock(FLock);
    ++FAsked;
    FChanged.wait(lock, [this] { return FOpen; });
    if (address.Text() != "9.0.0.1") return false;
    name = "www.example.net";
    return true;
  }
  void Open() {
    std::lock_guard lock(FLock);
    FOpen = true;
    FChanged.notify_all();
  }
  int Asked() {
    std::lock_guard lock(FLock);
    return FAsked;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FOpen = false;
  int FAsked = 0;
};

TEST_F(NetStatWindow, NamesArriveWithoutHoldingUpTheWindow) {
  auto gate = std::make_shared<TGate>();
  FForm->SetResolver(
      [gate](const TIPAddr& a, std::string& name) { return gate->Resolve(a, name); });
  // The name server does not answer yet: the refresh is done all the same, with numbers for the
  // remote addresses and the computer's name for the local ones.
  FForm->cbResolve->click();
  const QString host = FForm->HostName();
  EXPECT_EQ(Column(C::Protocol).size(), 4);
  // (Ports get their service names where the system has a services list.)
  for (const QString& local : Column(C::LocalAddress))
    EXPECT_TRUE(local.startsWith(host + ": ")) << local.toStdString();
  EXPECT_EQ(Column(C::RemoteAddress).filter(QRegularExpression("^9\\.0\\.0\\.1: ")).size(), 1);
  EXPECT_TRUE(FForm->Resolving());
  // A refresh meanwhile neither waits nor asks again.
  FForm->Refresh();
  QTest::qWait(50);
  EXPECT_EQ(gate->Asked(), 1);

  gate->Open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FForm->Resolving(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const QString& t : Column(C::RemoteAddress))
          if (t.startsWith("www.example.net: ")) return true;
        return false;
      },
      5000))
      << Column(C::RemoteAddress).join(",").toStdString();
  EXPECT_TRUE(Column(C::RemoteAddress).contains("10.0.0.3: 50000"));  // no name: the number stays
  // Names switched off: numbers again at once.
  FForm->cbResolve->click();
  EXPECT_TRUE(Column(C::RemoteAddress).contains("9.0.0.1: 443"));
  EXPECT_TRUE(Column(C::LocalAddress).contains("10.0.0.2: 80"));
}

TEST_F(NetStatWindow, SaveWritesTheTableInTheChosenFormat) {
  TTempDir dir;
  const QString file = QString::fromStdString((dir / "netstat.csv").string());
  FPrompts.Files.push_back({file, 3});  // the fourth format: CSV
  FForm->acSave->trigger();
  ASSERT_EQ(FPrompts.FileRequests.size(), 1);
  EXPECT_EQ(FPrompts.FileRequests[0].Filter,
            "MS Word (*.rtf)|*.rtf|HTML (*.htm)|*.htm|Plain text (*.txt)|*.txt|CSV (*.csv)|*.csv");
  EXPECT_EQ(FPrompts.FileRequests[0].DefaultSuffix, "rtf");
  std::ifstream in(dir / "netstat.csv", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string separator = QLocale().decimalPoint() == "," ? ";" : ",";
  const std::string csv = text.str();
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "Application" + separator + "PID" + separator + "Protocol" + separator +
                "Local Address" + separator + "Remote Address" + separator + "State");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);

  // Rich text carries the title: program, window and time.
  FPrompts.Files.push_back({QString::fromStdString((dir / "netstat.rtf").string()), 0});
  FForm->acSave->trigger();
  std::ifstream rtf(dir / "netstat.rtf", std::ios::binary);
  std::stringstream rich;
  rich << rtf.rdbuf();
  EXPECT_NE(rich.str().find("\\qc{\\ucl2 Tarnwick NetStat at "), std::string::npos);

  // A file that cannot be written: the system's reason in an error box.
  FPrompts.Files.push_back({QString::fromStdString((dir / "no" / "t.htm").string()), 1});
  FForm->acSave->trigger();
  ASSERT_FALSE(FPrompts.Messages.isEmpty());
  EXPECT_EQ(FPrompts.Messages.last().Icon, QMessageBox::Critical);
  EXPECT_TRUE(FPrompts.LastText().endsWith("No such file or directory"));
}

TEST_F(NetStatWindow, TerminateAsksFirstAndEndsTheProcess) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) ::pause();
  }
  FTable.Entries.push_back(Socket(T, TSocketState::Listen, "127.0.0.1", 9999, "0.0.0.0", 0, "child",
                                  static_cast<uint32_t>(child)));
  FTable.Entries.push_back(
      Socket(T, TSocketState::Listen, "127.0.0.1", 9998, "0.0.0.0", 0, "gone", 4194304));
  FForm->Refresh();

  QStringList questions;
  QMessageBox::StandardButton answer = QMessageBox::No;
  FPrompts.OnDialog = [&](QDialog* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    EXPECT_TRUE(box);
    if (!box) return 0;
    questions << box->text();
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    return static_cast<int>(answer);
  };

  // "No": the process goes on.
  Select(RowOf("child"));
  ASSERT_TRUE(FForm->acTerminateApp->isEnabled());
  FForm->acTerminateApp->trigger();
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0], QString("Terminate child (process %1)?").arg(child));
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);

  // "Yes": it ends on SIGTERM; no error is shown.
  answer = QMessageBox::Yes;
  Select(RowOf("child"));
  FForm->acTerminateApp->trigger();
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(FPrompts.Messages.isEmpty());

  // A process that is no more: the system's text in an error box.
  Select(RowOf("gone"));
  FForm->acTerminateApp->trigger();
  ASSERT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(FPrompts.Messages[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(FPrompts.Messages[0].Text, "No such process");
}

TEST(NetStatWindowLive, ListsThisProgramsOwnSockets) {
  TOwnSockets own(4);
  ASSERT_TRUE(own.Ok());
  TNetStatForm* form = TNetStatForm::ShowInstance(nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  const std::string listener = "127.0.0.1: " + std::to_string(own.ListenPort);
  const TNetStatRow* found = nullptr;
  for (int r = 0; r < form->RowCount() && !found; ++r)
    if (form->Row(r)->LocalText == listener && form->Row(r)->State == "LISTENING")
      found = form->Row(r);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Pid(), static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(found->Application, "test_gui_tools");
  form->close();
  QApplication::processEvents();
  EXPECT_EQ(TNetStatForm::Instance(), nullptr);
}

}  // namespace
}  // namespace tw::test
