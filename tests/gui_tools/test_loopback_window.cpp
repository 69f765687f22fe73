// The loopback monitor's window as a user drives it: load a saved capture, pick packets, sort,
// search backwards, switch to the flows, filter by process, save, clear; every action's enabled
// state after each step. With TW_SCREENSHOT_DIR set (under xvfb-run) it takes the picture of
// the window for the documentation.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/shared/settings.h"
#include "core/tools/lcap_file.h"
#include "gui/tools/lh_monitor_form.h"
#include "gui/tools/lh_monitor_models.h"
#include "gui/tools/lh_monitor_widgets.h"
#include "gui/widgets/find_packet.h"
#include "gui/widgets/hex_view.h"
#include "tests/common/test_support.h"
#include "tests/gui_tools/tool_prompts.h"

namespace tw::test {
namespace {

TIPAddr Stored(const char* text) {
  TIPAddr a;
  TIPAddr::Parse(text, a);
  return a;
}

TLBSessionItem Packet(uint32_t pid, const char* process, const char* local, uint16_t lport,
                      const char* remote, uint16_t rport, const std::string& payload,
                      int protocol = 6, double time = 46369.41667) {
  TLBSessionItem item = TLBSessionItem::CreateFromBuffer(
      reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  item.FTimeStamp = time;
  item.FProcessID = pid;
  item.FProcessName = process;
  item.FLocalAddr = Stored(local);
  item.FLocalPort = lport;
  item.FRemoteAddr = Stored(remote);
  item.FRemotePort = rport;
  item.FProtocol = protocol;
  return item;
}

// A curl request to a local web server and its answer, a DNS question over UDP and a packet of
// another host pair (for the address order).
std::string WriteSample(const TTempDir& dir) {
  TLBSessionList list;
  {
    TListLock<TLBSessionList> lock(list);
    auto& items = list.Items();
    items.push_back(Packet(4242, "/usr/bin/curl", "127.0.0.1", 51234, "127.0.0.1", 8080,
                           "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
                           "User-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n"));
    items.push_back(Packet(4100, "/usr/bin/python3.11", "127.0.0.1", 8080, "127.0.0.1", 51234,
                           "HTTP/1.0 200 OK\r\nServer: SimpleHTTP/0.6 Python/3.11.2\r\n"
                           "Content-type: text/html\r\nContent-Length: 44\r\n\r\n",
                           6, 46369.41668));
    items.push_back(Packet(4100, "/usr/bin/python3.11", "127.0.0.1", 8080, "127.0.0.1", 51234,
                           "<html><body>Hello from port 8080</body></html>", 6, 46369.41669));
    items.push_back(Packet(733, "/usr/sbin/dnsmasq", "10.0.0.2", 53, "9.0.0.3", 40000,
                           std::string("\x12\x34\x81\x80\x00\x01", 6) + "get", 17, 46369.4167));
    items.push_back(Packet(4242, "/usr/bin/curl", "9.0.0.3", 40001, "10.0.0.2", 53,
                           std::string("\x12\x34\x01\x00\x00\x01", 6), 17, 46369.41671));
  }
  const std::string file = (dir.Path() / "sample.lcap").string();
  WriteLcapFile(file, list);
  return file;
}

std::vector<QString> Column(QTableView* view, int column) {
  std::vector<QString> texts;
  for (int r = 0; r < view->model()->rowCount(); ++r)
    texts.push_back(view->model()->index(r, column).data().toString());
  return texts;
}

// Answers the find dialog: a text, upwards.
std::function<int(QDialog*)> FindUp(const QString& text) {
  return [text](QDialog* dialog) {
    auto* form = qobject_cast<gui::TFindPacketForm*>(dialog);
    if (!form) return static_cast<int>(QDialog::Rejected);
    form->FindWhat()->setCurrentText(text);
    form->UpButton()->setChecked(true);
    form->FindNextClicked();
    return form->result();
  };
}

TEST(LoopbackWindow, TheTimeColumnFitsTheDateFormat) {
  // Each time stamp format of Options: the column shows a loaded packet's time whole.
  TTempDir dir;
  const std::string file = WriteSample(dir);
  const int saved = Settings().TimestampFormat;
  for (int format : {0, 1, 2}) {
    Settings().TimestampFormat = format;
    TToolPrompts prompts;
    gui::TLHMonitorForm form;
    form.show();
    prompts.Files.push_back({QString::fromStdString(file)});
    form.acLoadExecute();
    ASSERT_EQ(form.lvPackets->model()->rowCount(), 5);
    const QString time = Column(form.lvPackets, lpcTime)[0];
    EXPECT_GE(form.lvPackets->columnWidth(lpcTime),
              form.lvPackets->fontMetrics().horizontalAdvance(time) + 8)
        << format << " " << time.toStdString();
  }
  Settings().TimestampFormat = saved;
}

TEST(LoopbackWindow, LoadSortSearchFlowsFilterSaveClear) {
  TTempDir dir;
  const std::string file = WriteSample(dir);
  TToolPrompts prompts;
  gui::TLHMonitorForm form;
  form.show();

  // Created: stopped, nothing to save from, no filter to apply.
  EXPECT_EQ(form.acCapture->text(), "Start Capture");
  EXPECT_TRUE(form.acLoad->isEnabled());
  EXPECT_FALSE(form.acApplyFilter->isEnabled());
  EXPECT_FALSE(form.acSavePayload->isEnabled());
  EXPECT_EQ(form.cmbProcessFilter->currentText(), "<no filter>");
  form.acSaveExecute();
  EXPECT_EQ(prompts.LastText(), "There is no data in the current capture");
  form.acFindNextExecute();  // no search yet: the find, which has nothing to search
  EXPECT_EQ(prompts.LastText(), "There is no data in the current capture");

  // Load: numbered from 1, the file name's part of the process.
  prompts.Files.push_back({QString::fromStdString(file)});
  form.acLoadExecute();
  ASSERT_EQ(form.lvPackets->model()->rowCount(), 5);
  EXPECT_EQ(Column(form.lvPackets, lpcNo), (std::vector<QString>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(Column(form.lvPackets, lpcProcess)[0], "curl");
  EXPECT_EQ(Column(form.lvPackets, lpcLocal)[1], "127.0.0.1 : 8080");
  EXPECT_EQ(Column(form.lvPackets, lpcDirection)[0], "=>");
  EXPECT_EQ(prompts.FileRequests.last().Filter, "Local capture files|*.lcap");

  // A packet's payload in the hex view.
  form.lvPackets->selectRow(1);
  EXPECT_EQ(form.HexView->Data().left(8), QByteArray("HTTP/1.0"));
  EXPECT_TRUE(form.acSavePayload->isEnabled());

  // "Local Address": by value, the first octet weighing most; a second click turns the order
  // round.
  form.lvPacketsColumnClick(lpcLocal);
  EXPECT_EQ(Column(form.lvPackets, lpcLocal),
            (std::vector<QString>{"9.0.0.3 : 40001", "10.0.0.2 : 53", "127.0.0.1 : 51234",
                                  "127.0.0.1 : 8080", "127.0.0.1 : 8080"}));
  form.lvPacketsColumnClick(lpcLocal);
  EXPECT_EQ(Column(form.lvPackets, lpcLocal).back(), "9.0.0.3 : 40001");
  EXPECT_EQ(form.PacketSortTag(), -(lpcLocal + 1));
  form.lvPacketsColumnClick(lpcNo);
  EXPECT_EQ(Column(form.lvPackets, lpcNo).front(), "1");

  // Find "get" upwards: from the last packet the DNS answer (payload "...get") first, then the
  // curl request before it, then nothing more.
  prompts.OnDialog = FindUp("get");
  form.acFindExecute();
  EXPECT_EQ(form.lvPackets->currentIndex().row(), 3);
  EXPECT_EQ(form.HexView->SelStart(), 6);
  EXPECT_EQ(form.HexView->SelEnd(), 8);
  form.acFindNextExecute();
  EXPECT_EQ(form.lvPackets->currentIndex().row(), 0);
  EXPECT_EQ(form.HexView->SelStart(), 0);
  const int messages = prompts.Messages.size();
  form.acFindNextExecute();
  ASSERT_EQ(prompts.Messages.size(), messages + 1);
  EXPECT_EQ(prompts.LastText(), "Search complete - Text not found");

  // "Session View": flows from 1, one per connection with both sides: curl's request and the
  // server's answer make one flow; the DNS answer from port 53 makes the ephemeral side the
  // client.
  form.pcMain->setCurrentIndex(1);
  ASSERT_EQ(form.lvFlows->model()->rowCount(), 3);
  EXPECT_EQ(Column(form.lvFlows, lfcNo), (std::vector<QString>{"1", "2", "3"}));
  EXPECT_EQ(Column(form.lvFlows, lfcProcess)[0], "curl");
  EXPECT_EQ(Column(form.lvFlows, lfcLength)[0], "236");
  EXPECT_EQ(Column(form.lvFlows, lfcLocal)[1], "9.0.0.3 : 40000");
  EXPECT_FALSE(form.acSaveRtf->isEnabled());
  form.lvFlows->selectRow(0);
  EXPECT_TRUE(form.PayloadView->toPlainText().contains("Hello from port 8080"));
  EXPECT_TRUE(form.acSaveRaw->isEnabled());
  EXPECT_TRUE(form.acFindText->isEnabled());
  EXPECT_TRUE(form.FindText("Hello", {}));
  // The three display modes: the request is client data, the answer server data.
  form.acDisplayModeExecute();
  EXPECT_EQ(form.acDisplayMode->text(), "Display client data only");
  EXPECT_TRUE(form.PayloadView->toPlainText().contains("GET /index.html"));
  EXPECT_FALSE(form.PayloadView->toPlainText().contains("Hello from port 8080"));
  form.acDisplayModeExecute();
  EXPECT_EQ(form.acDisplayMode->text(), "Display server data only");
  EXPECT_TRUE(form.PayloadView->toPlainText().contains("Hello from port 8080"));
  EXPECT_FALSE(form.PayloadView->toPlainText().contains("GET /index.html"));
  form.acDisplayModeExecute();
  EXPECT_EQ(form.acDisplayMode->text(), "Display both client and server data");
  form.acDisplayFormatExecute();
  EXPECT_EQ(form.acDisplayFormat->text(), "Switch to Text");
  EXPECT_TRUE(form.PayloadView->toPlainText().startsWith("0000"));
  EXPECT_FALSE(form.acSaveRaw->isEnabled());
  EXPECT_FALSE(form.acFindText->isEnabled());
  form.acDisplayFormatExecute();
  EXPECT_EQ(form.acDisplayFormat->text(), "Switch To Hex");

  // The process filter: curl only; applying asks, then drops the others' packets.
  form.cmbProcessFilter->addItem("/usr/bin/curl : 4242", 4242u);
  form.ProcessFilterChosen(1);
  EXPECT_EQ(form.FilteredPID(), 4242u);
  EXPECT_EQ(form.Monitor().FilteredPID(), 4242u);
  EXPECT_TRUE(form.acApplyFilter->isEnabled());
  prompts.Answers.push_back(QMessageBox::No);
  form.acApplyFilterExecute();
  EXPECT_EQ(form.lvPackets->model()->rowCount(), 5);
  form.acApplyFilterExecute();
  EXPECT_EQ(prompts.LastText(),
            "This will remove all captured packets that mismatch the filter. Do you want to "
            "continue?");
  EXPECT_EQ(Column(form.lvPackets, lpcNo), (std::vector<QString>{"1", "5"}));
  EXPECT_EQ(form.lvFlows->model()->rowCount(), 2);
  form.ProcessFilterChosen(0);
  EXPECT_FALSE(form.acApplyFilter->isEnabled());

  // Save what is left and read it back.
  const QString saved = QString::fromStdString((dir.Path() / "curl.lcap").string());
  prompts.Files.push_back({saved});
  form.acSaveExecute();
  EXPECT_EQ(prompts.FileRequests.last().Title, "Save Tarnwick capture");
  TLBSessionList back;
  ASSERT_TRUE(ReadLcapFile(saved.toStdString(), back).Ok);
  EXPECT_EQ(back.Count(), 2u);

  // Clear: No keeps everything, Yes empties both lists and the views.
  prompts.Answers.push_back(QMessageBox::No);
  form.acClearExecute();
  EXPECT_EQ(prompts.LastText(), "Are you sure you want to clear this capture session?");
  EXPECT_EQ(form.lvPackets->model()->rowCount(), 2);
  form.acClearExecute();
  EXPECT_EQ(form.lvPackets->model()->rowCount(), 0);
  EXPECT_EQ(form.lvFlows->model()->rowCount(), 0);
  EXPECT_TRUE(form.PayloadView->toPlainText().isEmpty());
  EXPECT_FALSE(form.acSavePayload->isEnabled());
}

TEST(LoopbackWindow, LoadErrorsKeepTheRecordsBefore) {
  TTempDir dir;
  const std::string file = WriteSample(dir);
  // Cut the last record short.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
  const std::string other = (dir.Path() / "other.lcap").string();
  std::ofstream(other) << "LCP\x01????";
  TToolPrompts prompts;
  gui::TLHMonitorForm form;
  prompts.Files.push_back({QString::fromStdString(file)});
  form.acLoadExecute();
  EXPECT_EQ(form.lvPackets->model()->rowCount(), 4);
  EXPECT_TRUE(prompts.LastText().startsWith("Unable to load: Record 5"));
  EXPECT_EQ(prompts.Messages.last().Icon, QMessageBox::Critical);
  prompts.Files.push_back({QString::fromStdString(other)});
  form.acLoadExecute();
  EXPECT_EQ(form.lvPackets->model()->rowCount(), 0);
  EXPECT_EQ(prompts.LastText(), "Unable to load: Unsupported format or the file is corrupted");
  // A cancelled load leaves the list emptied, as it was emptied first.
  prompts.Files.push_back({QString::fromStdString(file)});
  form.acLoadExecute();
  form.acLoadExecute();
  EXPECT_EQ(form.lvPackets->model()->rowCount(), 0);
}

TEST(LoopbackWindow, CaptureStopAndCloseWhileCapturing) {
  if (::geteuid() != 0) GTEST_SKIP() << "capturing on lo needs root";
  TToolPrompts prompts;
  gui::TLHMonitorForm form;
  form.show();
  form.acCaptureExecute();
  ASSERT_EQ(form.acCapture->text(), "Stop Capture");
  EXPECT_FALSE(form.acLoad->isEnabled());
  // A datagram of this process, until the window has taken one.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(9);
  for (int i = 0; i < 200 && form.lvPackets->model()->rowCount() == 0; ++i) {
    ::sendto(fd, "probe", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::usleep(20000);
    form.TimerTimer();
  }
  ::close(fd);
  ASSERT_GT(form.lvPackets->model()->rowCount(), 0);
  // The window says how it credits packets; they are numbered from 1.
  EXPECT_EQ(form.lblMethod->text(), form.Monitor().Method() == TOwnerMethod::Kernel
                                        ? "Process attribution: kernel"
                                        : "Process attribution: socket table");
  EXPECT_EQ(form.lvPackets->model()->index(0, lpcNo).data().toString(), "1");
  // Closing asks; No keeps the capture running, Yes stops it and closes.
  prompts.Answers.push_back(QMessageBox::No);
  form.close();
  EXPECT_EQ(prompts.LastText(), "Capture is in progress. Do you want to stop it and close?");
  EXPECT_TRUE(form.Monitor().Capturing());
  EXPECT_TRUE(form.isVisible());
  // Clear while capturing asks the other question and stops.
  form.acClearExecute();
  EXPECT_EQ(prompts.LastText(), "Are you sure you want to stop and clear this capture session?");
  EXPECT_FALSE(form.Monitor().Capturing());
  EXPECT_EQ(form.acCapture->text(), "Start Capture");
  EXPECT_EQ(form.lvPackets->model()->rowCount(), 0);
  form.close();
  EXPECT_FALSE(form.isVisible());
}

TEST(LoopbackWindow, Screenshot) {
  const QString folder = qEnvironmentVariable("TW_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "set TW_SCREENSHOT_DIR to take the pictures";
  TTempDir dir;
  const std::string file = WriteSample(dir);
  TToolPrompts prompts;
  gui::TLHMonitorForm form;
  form.resize(900, 620);
  form.show();
  prompts.Files.push_back({QString::fromStdString(file)});
  form.acLoadExecute();
  form.lvPackets->selectRow(0);
  QApplication::processEvents();
  form.grab().save(folder + "/screenshot-loopback-packets.png");
  form.pcMain->setCurrentIndex(1);
  form.lvFlows->selectRow(1);
  form.lvFlows->selectRow(0);  // curl's request and the server's answer
  QApplication::processEvents();
  form.grab().save(folder + "/screenshot-loopback-flows.png");
}

}  // namespace
}  // namespace tw::test
