// The packet builder page, the packet editor's actions and the packet list's sending, run as a
// user runs them: choose, act, look at the bytes, the tree, the messages and every action's
// enabled state after each step.
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <fstream>

#include "core/builder/packet_sender.h"
#include "core/builder/packet_templates.h"
#include "core/builder/raw_packet.h"
#include "gui/builder/builder.h"
#include "gui/builder/packet_size_change.h"
#include "gui/builder/sender_main.h"
#include "tests/common/test_support.h"
#include "tests/gui/form_main_fixture.h"

namespace tw::test {

namespace {

using gui::THexView;
using gui::TPacketBuilderPage;

QStringList TreeLines(const gui::TDecodeTreeView* tree) {
  return tree->TreeText(QStringLiteral("\n")).split(u'\n', Qt::SkipEmptyParts);
}

QModelIndex FindNode(QAbstractItemModel* m, const QString& prefix, const QModelIndex& parent = {}) {
  for (int r = 0; r < m->rowCount(parent); ++r) {
    QModelIndex i = m->index(r, 0, parent);
    if (i.data().toString().startsWith(prefix)) return i;
    QModelIndex below = FindNode(m, prefix, i);
    if (below.isValid()) return below;
  }
  return {};
}

QByteArray Bytes(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

QByteArray ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Answers the size dialog with `size`.
std::function<int(QDialog*)> SizeAnswer(int size) {
  return [size](QDialog* dialog) {
    auto* form = qobject_cast<gui::TPacketSizeChangeForm*>(dialog);
    if (!form) return static_cast<int>(QDialog::Rejected);
    form->SetNewSize(size);
    return static_cast<int>(QDialog::Accepted);
  };
}

class PacketBuilderTest : public FormMainTest {
 protected:
  void SetUp() override {
    FormMainTest::SetUp();
    TemplateRandom().Seed(16);
  }
  TPacketBuilderPage& Builder() {
    return *Child<gui::TPacketBuilderPage>(*FWindow, "PacketBuilder");
  }
  QAction* TemplateItem(const QString& caption) {
    for (QAction* a : Builder().pmPacketTemplate->actions())
      if (a->text() == caption) return a;
    return nullptr;
  }
  // The builder's actions that need bytes, and the packet editor's.
  void ExpectBuilderActions(bool haveBytes) {
    EXPECT_TRUE(Builder().actPktBuilderChangeSize->isEnabled());
    EXPECT_TRUE(Builder().actPktBuilderLoad->isEnabled());
    EXPECT_TRUE(Builder().actVrfyAndCorrChecksum->isEnabled());
    EXPECT_EQ(Builder().actPktBuilderSave->isEnabled(), haveBytes);
    EXPECT_EQ(Builder().actPktBuilderSend->isEnabled(), haveBytes);
  }
  void ExpectEditorActions(bool haveBytes) {
    for (QAction* a : {Child(*FWindow, "acPktSize"), Child(*FWindow, "acPktSave"),
                       Child(*FWindow, "acPktUpdate"), Child(*FWindow, "acPktSend")})
      EXPECT_EQ(a->isEnabled(), haveBytes) << a->text().toStdString();
  }
  TTempDir FDir;
};

}  // namespace

TEST_F(PacketBuilderTest, PageLayoutToolbarOrderAndEmptyState) {
  FWindow->ShowPage(gui::TMainPage::PacketBuilder);
  QStringList order;
  for (QAction* a : Builder().ToolBar()->actions()) {
    if (a->isSeparator()) continue;
    if (auto* w = qobject_cast<QToolButton*>(Builder().ToolBar()->widgetForAction(a));
        w && w == Builder().tbPacketTemplate)
      order << "template";
    else
      order << a->text();
  }
  EXPECT_EQ(order, (QStringList{"template", "Change Packet Size", "Load a Packet",
                                "Save the Packet", "Verify && Correct Checksums", "Send"}));
  QStringList templates;
  for (QAction* a : Builder().pmPacketTemplate->actions()) templates << a->text();
  EXPECT_EQ(templates, (QStringList{"ARP", "TCP", "UDP", "ICMP"}));
  EXPECT_EQ(TreeLines(Builder().tvBuilderDecoder), QStringList{"No data"});
  ExpectBuilderActions(false);
  // The tree actions follow the builder's tree on its page ("No data" is a node).
  EXPECT_TRUE(Child(*FWindow, "acCopyAll")->isEnabled());
}

TEST_F(PacketBuilderTest, TemplateCorrectSaveLoadRoundTrip) {
  FWindow->ShowPage(gui::TMainPage::PacketBuilder);
  // An empty builder takes a template without asking.
  Trigger(TemplateItem("TCP"));
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
  QByteArray tcp = Builder().Data();
  ASSERT_EQ(tcp.size(), 54);
  ExpectBuilderActions(true);
  const QStringList before = TreeLines(Builder().tvBuilderDecoder);
  EXPECT_TRUE(before.contains("\tHeader checksum: 0x0000 (Incorrect, should be 0x59CE)"))
      << before.join("|").toStdString();

  Trigger(Builder().actVrfyAndCorrChecksum);
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
  const QByteArray corrected = Builder().Data();
  EXPECT_NE(corrected, tcp);
  const QStringList after = TreeLines(Builder().tvBuilderDecoder);
  EXPECT_TRUE(after.contains("\tHeader checksum: 0x59CE (Correct)"))
      << after.join("|").toStdString();
  EXPECT_TRUE(after.contains("\tChecksum: 0xB1E2 (Correct)")) << after.join("|").toStdString();
  // The correction is one step the user can undo.
  EXPECT_TRUE(Builder().FHexViewBuilder->CanUndo());

  const auto file = FDir / "tcp.raw";
  FPrompts.Files.push_back({QString::fromStdString(file.string())});
  Trigger(Builder().actPktBuilderSave);
  ASSERT_EQ(FPrompts.FileRequests.size(), 1);
  EXPECT_EQ(FPrompts.FileRequests[0].Filter, "Raw data|*.raw");
  EXPECT_EQ(FPrompts.FileRequests[0].DefaultSuffix, "raw");
  EXPECT_EQ(ReadFile(file), corrected);

  // Right after the save another template replaces the packet without asking.
  Trigger(TemplateItem("ARP"));
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
  EXPECT_EQ(Builder().Data().size(), 42);
  // A packet never saved is asked about; No drops it.
  FPrompts.Answers.push_back(QMessageBox::No);
  Trigger(TemplateItem("ICMP"));
  ASSERT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(FPrompts.Messages[0].Text, "Would you like to save your previous packet?");
  EXPECT_EQ(FPrompts.Messages[0].Icon, QMessageBox::Question);
  EXPECT_EQ(FPrompts.Messages[0].Caption, "Tarnwick");
  EXPECT_EQ(static_cast<uint8_t>(Builder().Data()[23]), 1);
  EXPECT_EQ(FPrompts.FileRequests.size(), 1) << "No saves nothing";

  // Loading a file replaces the bytes without the question.
  FPrompts.Files.push_back({QString::fromStdString(file.string())});
  Trigger(Builder().actPktBuilderLoad);
  EXPECT_EQ(FPrompts.FileRequests.last().Title, "Load Packet");
  EXPECT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(Builder().Data(), corrected);
  EXPECT_TRUE(TreeLines(Builder().tvBuilderDecoder).contains("\tChecksum: 0xB1E2 (Correct)"));

  // The packet as loaded is not asked about; once edited, Yes saves it before the template
  // replaces it.
  Trigger(TemplateItem("TCP"));
  EXPECT_EQ(FPrompts.Messages.size(), 1);
  FPrompts.Files.push_back({QString::fromStdString(file.string())});
  Trigger(Builder().actPktBuilderLoad);
  Builder().FHexViewBuilder->ReplaceBytes(0, 1, QByteArray(1, '\x02'), "Typing");
  const QByteArray edited = Builder().Data();
  const auto second = FDir / "second.raw";
  FPrompts.Answers.push_back(QMessageBox::Yes);
  FPrompts.Files.push_back({QString::fromStdString(second.string())});
  Trigger(TemplateItem("UDP"));
  EXPECT_EQ(FPrompts.Messages.size(), 2);
  EXPECT_EQ(ReadFile(second), edited);
  EXPECT_EQ(Builder().Data().size(), 42);
  EXPECT_EQ(static_cast<uint8_t>(Builder().Data()[23]), 17);
}

// One packet from an empty page to the sender window, typed at the keyboard on the way, with the
// toolbar's states after every step; answering Yes to the save question and then cancelling the
// save keeps the packet.
TEST_F(PacketBuilderTest, FromTemplateToSenderWithTheToolbarAfterEachStep) {
  FWindow->ShowPage(gui::TMainPage::PacketBuilder);
  ExpectBuilderActions(false);
  Trigger(TemplateItem("UDP"));
  ExpectBuilderActions(true);

  // Destination port 53 (bytes 36-37), typed over the template's zeros.
  THexView* hex = Builder().FHexViewBuilder;
  hex->setFocus();
  hex->SetCursorPosition(36);
  QTest::keyClicks(hex, "0035");
  ASSERT_EQ(Builder().Data().mid(36, 2), QByteArray("\x00\x35", 2));
  EXPECT_TRUE(FindNode(Builder().tvBuilderDecoder->model(), "Destination port: 53").isValid())
      << TreeLines(Builder().tvBuilderDecoder).join("|").toStdString();
  ExpectBuilderActions(true);

  Trigger(Builder().actVrfyAndCorrChecksum);
  EXPECT_TRUE(FPrompts.Messages.isEmpty()) << FPrompts.LastText().toStdString();
  ExpectBuilderActions(true);
  const QByteArray built = Builder().Data();
  EXPECT_TRUE(FindNode(Builder().tvBuilderDecoder->model(), "Checksum: ")
                  .data()
                  .toString()
                  .endsWith("(Correct)"));

  const auto file = FDir / "dns.raw";
  FPrompts.Files.push_back({QString::fromStdString(file.string())});
  Trigger(Builder().actPktBuilderSave);
  EXPECT_EQ(ReadFile(file), built);
  ExpectBuilderActions(true);

  // An edit after the save; Yes to the question, then Cancel in the save prompt: nothing is
  // lost or replaced.
  hex->SetCursorPosition(36);
  QTest::keyClicks(hex, "0036");
  const QByteArray edited = Builder().Data();
  ASSERT_NE(edited, built);
  FPrompts.Answers.push_back(QMessageBox::Yes);
  FPrompts.Files.push_back({QString()});
  Trigger(TemplateItem("ARP"));
  ASSERT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(FPrompts.Messages[0].Text, "Would you like to save your previous packet?");
  EXPECT_EQ(Builder().Data(), edited);
  ExpectBuilderActions(true);

  // Emptied by hand, then loaded from the file.
  hex->SelectAll();
  hex->DeleteSelection();
  ExpectBuilderActions(false);
  FPrompts.Files.push_back({QString::fromStdString(file.string())});
  Trigger(Builder().actPktBuilderLoad);
  EXPECT_EQ(Builder().Data(), built);
  ExpectBuilderActions(true);

  // Send opens the sender window with the builder's bytes as its only frame.
  if (Child<QComboBox>(*FWindow, "cmbIfList")->count() == 0)
    GTEST_SKIP() << "no network adapter to send through";
  std::vector<TBytes> session;
  QString info;
  FPrompts.OnDialog = [&](QDialog* dialog) {
    if (auto* sender = qobject_cast<gui::TSenderForm*>(dialog)) {
      session = sender->Sender().Session();
      info = sender->lblInfo->text();
      EXPECT_TRUE(sender->btnSend->isEnabled());
      EXPECT_TRUE(sender->btnClose->isEnabled());
    }
    return static_cast<int>(QDialog::Rejected);
  };
  Trigger(Builder().actPktBuilderSend);
  ASSERT_EQ(session.size(), 1u);
  EXPECT_EQ(Bytes(session[0]), built);
  EXPECT_EQ(info, "Send 1 frame(s) through the interface");
  ExpectBuilderActions(true);
}

// A frame longer than 32767 bytes (loopback carries them) keeps its size when the size dialog
// is confirmed as it opened.
TEST_F(PacketBuilderTest, SizeDialogConfirmedUnchangedKeepsALongFrame) {
  const auto file = FDir / "long.raw";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(40000, 'x');
  }
  FPrompts.Files.push_back({QString::fromStdString(file.string())});
  Trigger(Builder().actPktBuilderLoad);
  ASSERT_EQ(Builder().Data().size(), 40000);
  int shown = 0;
  FPrompts.OnDialog = [&](QDialog* dialog) {
    auto* form = qobject_cast<gui::TPacketSizeChangeForm*>(dialog);
    if (form) shown = form->NewSize();
    return static_cast<int>(QDialog::Accepted);
  };
  Trigger(Builder().actPktBuilderChangeSize);
  EXPECT_EQ(shown, 40000);
  EXPECT_EQ(Builder().Data().size(), 40000);
  FPrompts.OnDialog = SizeAnswer(65535);
  Trigger(Builder().actPktBuilderChangeSize);
  EXPECT_EQ(Builder().Data().size(), 65535);
}

TEST_F(PacketBuilderTest, FailuresAreShownAndKeepWhatWasCorrected) {
  FWindow->ShowPage(gui::TMainPage::PacketBuilder);
  Trigger(TemplateItem("ARP"));
  const QByteArray arp = Builder().Data();
  Trigger(Builder().actVrfyAndCorrChecksum);
  ASSERT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(FPrompts.Messages[0].Text, "Cannot verify checksum for non-IPv4 packet");
  EXPECT_EQ(FPrompts.Messages[0].Icon, QMessageBox::Warning);
  EXPECT_EQ(FPrompts.Messages[0].Caption, "Tarnwick");
  EXPECT_EQ(Builder().Data(), arp);

  // An ICMP frame cut after 3 bytes of its header: the IPv4 checksum is written, then it fails.
  FPrompts.Answers.push_back(QMessageBox::No);
  Trigger(TemplateItem("ICMP"));
  FPrompts.OnDialog = SizeAnswer(37);
  Trigger(Builder().actPktBuilderChangeSize);
  ASSERT_EQ(Builder().Data().size(), 37);
  Trigger(Builder().actVrfyAndCorrChecksum);
  EXPECT_EQ(FPrompts.LastText(), "No ICMP section");
  EXPECT_TRUE(TreeLines(Builder().tvBuilderDecoder).contains("\tHeader checksum: 0x59DF (Correct)"))
      << TreeLines(Builder().tvBuilderDecoder).join("|").toStdString();

  // A file too large for a packet is refused; the builder keeps its bytes.
  const QByteArray held = Builder().Data();
  const auto big = FDir / "big.raw";
  {
    std::ofstream out(big, std::ios::binary);
    out << std::string(70000, 'x');
  }
  FPrompts.Files.push_back({QString::fromStdString(big.string())});
  Trigger(Builder().actPktBuilderLoad);
  EXPECT_TRUE(FPrompts.LastText().contains("65535")) << FPrompts.LastText().toStdString();
  EXPECT_EQ(Builder().Data(), held);
}

TEST_F(PacketBuilderTest, SizeChangeTreeSelectionAndEmptyBuilder) {
  FWindow->ShowPage(gui::TMainPage::PacketBuilder);
  Trigger(TemplateItem("ARP"));
  // 42 -> 60 adds 18 zero bytes, which the re-decoded tree shows as padding.
  FPrompts.OnDialog = SizeAnswer(60);
  Trigger(Builder().actPktBuilderChangeSize);
  const QByteArray data = Builder().Data();
  ASSERT_EQ(data.size(), 60);
  EXPECT_EQ(data.mid(42), QByteArray(18, '\0'));
  EXPECT_TRUE(TreeLines(Builder().tvBuilderDecoder).contains("\tPadding: 18 bytes"))
      << TreeLines(Builder().tvBuilderDecoder).join("|").toStdString();

  // Selecting a node selects its bytes in the builder's own hex view.
  auto* tree = Builder().tvBuilderDecoder;
  tree->setCurrentIndex(FindNode(tree->model(), "Ethernet header"));
  EXPECT_EQ(Builder().FHexViewBuilder->SelStart(), 0);
  EXPECT_EQ(Builder().FHexViewBuilder->SelEnd(), 13);
  EXPECT_FALSE(Child<gui::THexView>(*FWindow, "FHexView")->HasSelection())
      << "the Capture page's view is another";

  // Typing into the builder re-decodes at once: the opcode becomes a reply.
  Builder().FHexViewBuilder->ReplaceBytes(21, 1, QByteArray(1, '\x02'), "Typing");
  EXPECT_TRUE(TreeLines(tree).contains("\tOperation code: 2 (ARP reply)"))
      << TreeLines(tree).join("|").toStdString();

  // Cancelling the dialog changes nothing; cutting everything leaves "No data".
  FPrompts.OnDialog = {};
  Trigger(Builder().actPktBuilderChangeSize);
  EXPECT_EQ(Builder().Data().size(), 60);
  Builder().FHexViewBuilder->SelectAll();
  Builder().FHexViewBuilder->DeleteSelection();
  EXPECT_EQ(TreeLines(tree), QStringList{"No data"});
  ExpectBuilderActions(false);
  // Typing cannot make the packet larger than a frame can be.
  EXPECT_EQ(Builder().FHexViewBuilder->MaxDataSize(), 65535);
}

TEST_F(PacketBuilderTest, TheStatusBarNamesTheSelectedNodesBytes) {
  // On the builder's page as on the Capture page: the offset and length of the node selected.
  FWindow->ShowPage(gui::TMainPage::PacketBuilder);
  Trigger(TemplateItem("UDP"));
  auto* tree = Builder().tvBuilderDecoder;
  tree->setCurrentIndex(FindNode(tree->model(), "Ethernet header"));
  EXPECT_EQ(FWindow->StatusMessage(), "Offset 0x00, 14 bytes");
  tree->setCurrentIndex(FindNode(tree->model(), "Destination port"));
  EXPECT_EQ(FWindow->StatusMessage(), "Offset 0x24, 2 bytes");
  // Another page shows its own tree's selection (none here); coming back shows the builder's.
  FWindow->ShowPage(gui::TMainPage::DataFlows);
  EXPECT_EQ(FWindow->StatusMessage(), "");
  FWindow->ShowPage(gui::TMainPage::PacketBuilder);
  EXPECT_EQ(FWindow->StatusMessage(), "Offset 0x24, 2 bytes");
  // An edit re-decodes the packet and keeps the node and its range.
  Builder().FHexViewBuilder->ReplaceBytes(36, 2, QByteArray("\x00\x35", 2), "Typing");
  EXPECT_EQ(FWindow->StatusMessage(), "Offset 0x24, 2 bytes");
}

TEST_F(PacketBuilderTest, TheSizeDialogShowsItsWholeTitle) {
  gui::TPacketSizeChangeForm form(60, nullptr);
  form.show();
  EXPECT_EQ(form.windowTitle(), "Change Packet Size");
  // Room for the title and the frame's buttons beside it.
  EXPECT_GE(form.width(), form.fontMetrics().horizontalAdvance(form.windowTitle()) + 120);
  EXPECT_EQ(form.width(), form.minimumWidth());  // not resizable
}

TEST_F(PacketBuilderTest, CopyToBuilderAsksOnlyWhenItHoldsBytes) {
  Store(TcpFrame(1000, 80, 1, 2, "GET"));
  Store(ArpFrame());
  Tick();
  EXPECT_FALSE(Child(*FWindow, "actCopyToBuilder")->isEnabled()) << "no row selected";
  EXPECT_TRUE(Child(*FWindow, "actSendMarked")->isEnabled());
  FWindow->SelectRow(1);
  ASSERT_TRUE(Child(*FWindow, "actCopyToBuilder")->isEnabled());
  Trigger(Child(*FWindow, "actCopyToBuilder"));
  EXPECT_TRUE(FPrompts.Messages.isEmpty());
  EXPECT_EQ(Builder().Data(), Bytes(ArpFrame()));
  EXPECT_EQ(FWindow->CurrentPage(), gui::TMainPage::PacketBuilder);
  EXPECT_TRUE(FindNode(Builder().tvBuilderDecoder->model(), "ARP").isValid());

  // Now it holds bytes: No keeps them and the page shown.
  FWindow->ShowPage(gui::TMainPage::Capture);
  FWindow->SelectRow(0);
  FPrompts.Answers.push_back(QMessageBox::No);
  Trigger(Child(*FWindow, "actCopyToBuilder"));
  ASSERT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(FPrompts.Messages[0].Text,
            "The packet builder already contains a data packet. Do you want to overwrite it?");
  EXPECT_EQ(Builder().Data(), Bytes(ArpFrame()));
  EXPECT_EQ(FWindow->CurrentPage(), gui::TMainPage::Capture);
  // Yes overwrites them.
  Trigger(Child(*FWindow, "actCopyToBuilder"));
  EXPECT_EQ(Builder().Data(), Bytes(TcpFrame(1000, 80, 1, 2, "GET")));
  EXPECT_EQ(FWindow->CurrentPage(), gui::TMainPage::PacketBuilder);
  // The builder's copy is its own: editing it leaves the captured frame alone.
  Builder().FHexViewBuilder->ReplaceBytes(0, 1, QByteArray(1, '\x7f'), "Typing");
  FWindow->ShowPage(gui::TMainPage::Capture);
  FWindow->SelectRow(0);
  EXPECT_EQ(Child<gui::THexView>(*FWindow, "FHexView")->Data(),
            Bytes(TcpFrame(1000, 80, 1, 2, "GET")));
}

TEST_F(PacketBuilderTest, UpdatePacketInTheSession) {
  Store(TcpFrame(1000, 80, 1, 2, "GET"));
  Store(ArpFrame());
  Tick();
  ExpectEditorActions(false);
  FWindow->SelectRow(0);
  ExpectEditorActions(true);
  const QString protocol = Cell(0, colProtocol);
  // The frame becomes UDP: protocol byte 23.
  Child<gui::THexView>(*FWindow, "FHexView")->ReplaceBytes(23, 1, QByteArray(1, '\x11'), "Typing");
  EXPECT_TRUE(Child<gui::THexView>(*FWindow, "FHexView")->Modified());
  Trigger(Child(*FWindow, "acPktUpdate"));
  EXPECT_TRUE(FPrompts.Messages.isEmpty()) << FPrompts.LastText().toStdString();
  {
    TListLock<TCaptureList> lock(CaptureList());
    EXPECT_EQ(CaptureList()[0].BytesPointer()[23], 17);
  }
  EXPECT_NE(Cell(0, colProtocol), protocol) << "the row shows the new list values";
  EXPECT_EQ(FWindow->SelectedRow(), 0);
  EXPECT_FALSE(Child<gui::THexView>(*FWindow, "FHexView")->Modified())
      << "the editor shows the stored frame again";
  EXPECT_TRUE(
      FindNode(Child<gui::TDecodeTreeView>(*FWindow, "tvDecodedPacketView")->model(), "UDP header")
          .isValid());
  EXPECT_EQ(Cell(1, colProtocol), "ARP->Request") << "the other row is untouched";

  // Resizing in the editor, then saving the edited bytes to a file.
  FPrompts.OnDialog = SizeAnswer(80);
  Trigger(Child(*FWindow, "acPktSize"));
  EXPECT_EQ(Child<gui::THexView>(*FWindow, "FHexView")->DataSize(), 80);
  const auto file = FDir / "edited.raw";
  FPrompts.Files.push_back({QString::fromStdString(file.string())});
  Trigger(Child(*FWindow, "acPktSave"));
  EXPECT_EQ(ReadFile(file), Child<gui::THexView>(*FWindow, "FHexView")->Data());

  // The capture list was emptied under the editor: nothing to update.
  ClearCaptureBuffer();
  Trigger(Child(*FWindow, "acPktUpdate"));
  ASSERT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(FPrompts.Messages[0].Text, "Error while updating the packet");
  EXPECT_EQ(FPrompts.Messages[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(CaptureListCount(), 0u);
}

TEST_F(PacketBuilderTest, SendMarkedPackets) {
  Store(TcpFrame(1000, 80, 1, 2, "a"));
  Store(ArpFrame());
  Store(TcpFrame(1000, 80, 2, 2, "bb"));
  Tick();
  Trigger(Child(*FWindow, "actSendMarked"));
  ASSERT_EQ(FPrompts.Messages.size(), 1);
  EXPECT_EQ(FPrompts.Messages[0].Text, "There are no marked packets");
  EXPECT_EQ(FPrompts.Messages[0].Icon, QMessageBox::Information);
  EXPECT_EQ(FPrompts.Messages[0].Caption, "Tarnwick");

  {
    TListLock<TCaptureList> lock(CaptureList());
    CaptureList()[2].SetMarked(true);
    CaptureList()[0].SetMarked(true);
  }
  QString info;
  size_t frames = 0;
  FPrompts.OnDialog = [&](QDialog* dialog) {
    auto* sender = qobject_cast<gui::TSenderForm*>(dialog);
    if (!sender) return static_cast<int>(QDialog::Rejected);
    info = sender->lblInfo->text();
    frames = sender->Sender().Session().size();
    EXPECT_EQ(sender->Sender().Session()[0], TcpFrame(1000, 80, 1, 2, "a"));
    EXPECT_EQ(sender->Sender().Session()[1], TcpFrame(1000, 80, 2, 2, "bb"));
    EXPECT_EQ(sender->cmbIfs->count(), Child<QComboBox>(*FWindow, "cmbIfList")->count());
    EXPECT_EQ(sender->cmbIfs->currentIndex(),
              Child<QComboBox>(*FWindow, "cmbIfList")->currentIndex());
    return static_cast<int>(QDialog::Rejected);
  };
  if (Child<QComboBox>(*FWindow, "cmbIfList")->count() == 0)
    GTEST_SKIP() << "no network adapter to send through";
  Trigger(Child(*FWindow, "actSendMarked"));
  EXPECT_EQ(frames, 2u);
  EXPECT_EQ(info, "Send 2 frame(s) through the interface");
}

}  // namespace tw::test
