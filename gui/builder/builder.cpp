/*
 * Builds the packet builder page: a toolbar, a decode tree and an editable hex view that holds the
 * frame. Each hex edit goes through HexViewBuilderChange, which re-decodes the bytes into the tree
 * and enables Save and Send only when there is data. FSavedData records the bytes last saved or
 * loaded, and OfferSave compares against it to decide whether to ask before discarding. Every
 * action and template handler runs inside Guarded, so a thrown error becomes a message box instead
 * of leaving the slot. Sending is handed to the owner through OnSend.
 */
#include "gui/builder/builder.h"

#include <QAction>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/builder/checksum_correction.h"
#include "core/builder/raw_packet.h"
#include "core/shared/errors.h"
#include "gui/base/actions.h"
#include "gui/base/icons.h"
#include "gui/base/user_prompts.h"
#include "gui/builder/packet_size_change.h"
#include "gui/widgets/decode_tree_view.h"
#include "gui/widgets/hex_view.h"

// The page's pictures live in the GUI library, so they are registered explicitly.
static void InitBuilderResources() {
  // Kept at global scope because Q_INIT_RESOURCE cannot be used inside a namespace.
  Q_INIT_RESOURCE(builder);
}

namespace tw::gui {

QIcon BuilderIcon(const char* name) {
  // The function-local static runs the registration once, on the first icon request, before any
  // ":/builder" path is resolved.
  static const bool registered = [] {
    InitBuilderResources();
    return true;
  }();
  (void)registered;
  return QIcon(QStringLiteral(":/builder/icons/%1.svg").arg(QLatin1String(name)));
}

namespace {

TFileRequest RawFileRequest(const QString& title) {
  // Raw packet dialogs share one filter and default extension, and ask before overwriting.
  return {title, QString::fromLatin1(kRawPacketFilter), QString::fromLatin1(kRawPacketExtension),
          true};
}

}  // namespace

TPacketBuilderPage::TPacketBuilderPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PacketBuilderPage"));
  // Must come before the toolbar is built: it creates pmPacketTemplate and the actions the toolbar
  // adds.
  CreateActions();

  FToolBar = new QToolBar(this);
  FToolBar->setObjectName(QStringLiteral("PacketBuilderToolBar"));
  FToolBar->setIconSize(QSize(22, 22));
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  tbPacketTemplate = new QToolButton(FToolBar);
  tbPacketTemplate->setObjectName(QStringLiteral("tbPacketTemplate"));
  tbPacketTemplate->setIcon(BuilderIcon("template"));
  tbPacketTemplate->setText(tr("Template"));
  tbPacketTemplate->setToolTip(tr("Fill the builder with a template packet"));
  tbPacketTemplate->setStatusTip(tbPacketTemplate->toolTip());
  tbPacketTemplate->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  tbPacketTemplate->setMenu(pmPacketTemplate);
  tbPacketTemplate->setPopupMode(QToolButton::InstantPopup);
  FToolBar->addWidget(tbPacketTemplate);
  FToolBar->addSeparator();
  FToolBar->addAction(actPktBuilderChangeSize);
  FToolBar->addAction(actPktBuilderLoad);
  FToolBar->addAction(actPktBuilderSave);
  FToolBar->addSeparator();
  FToolBar->addAction(actVrfyAndCorrChecksum);
  FToolBar->addSeparator();
  FToolBar->addAction(actPktBuilderSend);

  tvBuilderDecoder = new TDecodeTreeView(this);
  tvBuilderDecoder->setObjectName(QStringLiteral("tvBuilderDecoder"));
  FHexViewBuilder = new THexView(this);
  FHexViewBuilder->setObjectName(QStringLiteral("FHexViewBuilder"));
  FHexViewBuilder->setToolTip(tr("Packet builder: type the frame's bytes"));
  FHexViewBuilder->SetReadOnly(false);
  // Caps editing at the program's largest frame, which HexViewBuilderChange and the checksum step
  // rely on when they narrow the size to 16 bits.
  FHexViewBuilder->SetMaxDataSize(static_cast<int>(kMaxPacketSize));
  tvBuilderDecoder->LinkHexView(FHexViewBuilder);
  connect(FHexViewBuilder, &THexView::Changed, this,
          [this] { Guarded(this, [this] { HexViewBuilderChange(); }); });

  FSplitter = new QSplitter(Qt::Horizontal, this);
  FSplitter->addWidget(tvBuilderDecoder);
  FSplitter->addWidget(FHexViewBuilder);
  FSplitter->setStretchFactor(0, 1);
  FSplitter->setStretchFactor(1, 1);
  FSplitter->setChildrenCollapsible(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  layout->addWidget(FToolBar);
  layout->addWidget(FSplitter, 1);
  setTabOrder(tvBuilderDecoder, FHexViewBuilder);

  // Shows "No data" and disables Save and Send for the initially empty view.
  HexViewBuilderChange();
}

void TPacketBuilderPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show sets the split, so a width the user dragged later is not reset.
  if (FSized) return;
  FSized = true;
  // The hex view gets the room its columns need, the tree the rest.
  const int total = FSplitter->width() - FSplitter->handleWidth();
  // Example: a splitter 900 wide with a 6-pixel handle gives total 894 and a cap of 596; a hex
  // view needing 500 gets 500 and the tree 394.
  const int hex = std::min(FHexViewBuilder->ContentWidth(), total * 2 / 3);
  FSplitter->setSizes({total - hex, hex});
}

void TPacketBuilderPage::CreateActions() {
  pmPacketTemplate = new QMenu(this);
  pmPacketTemplate->setObjectName(QStringLiteral("pmPacketTemplate"));
  for (TPacketTemplate kind : kPacketTemplates) {
    const std::string_view caption = PacketTemplateCaption(kind);
    QAction* item = pmPacketTemplate->addAction(
        QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size())));
    connect(item, &QAction::triggered, this,
            [this, kind] { Guarded(this, [&] { LoadTemplate(kind); }); });
  }
  actPktBuilderChangeSize =
      MakeAction(this, tr("Change Packet Size"), tr("Change the size of the packet"),
                 BuilderIcon("packet_size"));
  actPktBuilderLoad = MakeAction(this, tr("Load a Packet"),
                                 tr("Load a packet from a raw data file"), ActionIcon("open"));
  actPktBuilderSave = MakeAction(this, tr("Save the Packet"),
                                 tr("Save the packet to a raw data file"), ActionIcon("save"));
  actVrfyAndCorrChecksum = MakeAction(
      this, tr("Verify && Correct Checksums"),
      tr("Compute the IP, ICMP, TCP and UDP checksums of the packet"), BuilderIcon("checksum"));
  actPktBuilderSend = MakeAction(this, tr("Send"), tr("Send the packet through a network adapter"),
                                 BuilderIcon("send"));
  actPktBuilderSend->setObjectName(QStringLiteral("actPktBuilderSend"));
  // Wraps each handler in Guarded so errors from loading, saving or sending reach the user as a
  // message.
  auto connectAction = [this](QAction* action, std::function<void()> handler) {
    connect(action, &QAction::triggered, this,
            [this, handler = std::move(handler)] { Guarded(this, handler); });
  };
  connectAction(actPktBuilderChangeSize, [this] { actPktBuilderChangeSizeExecute(); });
  connectAction(actPktBuilderLoad, [this] { actPktBuilderLoadExecute(); });
  connectAction(actPktBuilderSave, [this] { actPktBuilderSaveExecute(); });
  connectAction(actVrfyAndCorrChecksum, [this] { actVrfyAndCorrChecksumExecute(); });
  connectAction(actPktBuilderSend, [this] { actPktBuilderSendExecute(); });
}

bool TPacketBuilderPage::Empty() const {
  return FHexViewBuilder->DataSize() == 0;
}

QByteArray TPacketBuilderPage::Data() const {
  return FHexViewBuilder->Data();
}

void TPacketBuilderPage::UpdateActions() {
  const bool any = !Empty();
  actPktBuilderSave->setEnabled(any);
  actPktBuilderSend->setEnabled(any);
}

void TPacketBuilderPage::HexViewBuilderChange() {
  if (Empty()) {
    tvBuilderDecoder->ShowSingleNode(tr("No data"));
  } else {
    const QByteArray& data = FHexViewBuilder->Data();
    // The hex view is capped at the program's largest frame, so the min only guards the 16-bit
    // cast.
    const auto size = static_cast<uint16_t>(std::min<qsizetype>(data.size(), kMaxPacketSize));
    // Edits keep the tree's open nodes and selection where they still exist.
    tvBuilderDecoder->RefreshFrame(reinterpret_cast<const uint8_t*>(data.constData()), size);
  }
  UpdateActions();
}

bool TPacketBuilderPage::OfferSave() {
  // Short-circuit order matters: the question appears only for non-empty, unsaved bytes, and the
  // save runs only after Yes. Answering No discards the bytes.
  if (!Empty() && FHexViewBuilder->Data() != FSavedData &&
      Prompts().Message(this, QMessageBox::Question, QStringLiteral("Tarnwick"),
                        tr("Would you like to save your previous packet?"),
                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes &&
      !actPktBuilderSaveExecute())
    return false;  // the user wanted the packet kept and then cancelled its save
  FHexViewBuilder->Clear();
  return true;
}

void TPacketBuilderPage::LoadTemplate(TPacketTemplate kind) {
  // The template is built before the question, so a failure there leaves the builder untouched.
  const TBytes frame = MakePacketTemplate(kind);
  if (!OfferSave()) return;
  FHexViewBuilder->LoadFromBytes(frame.data(), frame.size());
}

bool TPacketBuilderPage::CopyPacket(const QByteArray& frame) {
  if (!Empty() &&
      Prompts().Message(this, QMessageBox::Question, QStringLiteral("Tarnwick"),
                        tr("The packet builder already contains a data packet. Do you want to "
                           "overwrite it?"),
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  // FSavedData is not changed, so a later OfferSave asks about the copied bytes.
  FHexViewBuilder->SetData(frame);
  return true;
}

void TPacketBuilderPage::LoadPacketFile(const QString& fileName) {
  // If LoadRawPacket throws, the hex view and FSavedData are not reached, so the previous bytes
  // survive.
  const TBytes bytes = LoadRawPacket(fileName.toStdString());
  FHexViewBuilder->LoadFromBytes(bytes.data(), bytes.size());
  FSavedData = FHexViewBuilder->Data();
}

void TPacketBuilderPage::actPktBuilderChangeSizeExecute() {
  int size = 0;
  // Ask returns false for a cancel or an unchanged size, so nothing is touched then.
  if (!TPacketSizeChangeForm::Ask(this, FHexViewBuilder->DataSize(), size)) return;
  FHexViewBuilder->SetDataSize(size);
  // Refreshes the tree and Save/Send state for the new size.
  HexViewBuilderChange();
}

void TPacketBuilderPage::actPktBuilderLoadExecute() {
  const QString file = Prompts().OpenFileName(this, RawFileRequest(tr("Load Packet")));
  if (file.isEmpty()) return;
  // There is no save question here, unlike the template menu.
  LoadPacketFile(file);
}

bool TPacketBuilderPage::actPktBuilderSaveExecute() {
  const QString file = Prompts().SaveFileName(this, RawFileRequest(tr("Save the Packet")));
  if (file.isEmpty()) return false;
  const QByteArray& data = FHexViewBuilder->Data();
  // If SaveRawPacket throws, FSavedData keeps its old value, so the bytes still count as unsaved.
  SaveRawPacket(file.toStdString(), TByteSpan(reinterpret_cast<const uint8_t*>(data.constData()),
                                              static_cast<size_t>(data.size())));
  FSavedData = data;
  return true;
}

void TPacketBuilderPage::actVrfyAndCorrChecksumExecute() {
  // Works on a copy so the view changes only through the single ReplaceBytes below.
  QByteArray data = FHexViewBuilder->Data();
  std::string failure;
  try {
    VerifyAndCorrectChecksums(
        reinterpret_cast<uint8_t*>(data.data()),
        static_cast<uint16_t>(std::min<qsizetype>(data.size(), kMaxPacketSize)));
  } catch (const TError& e) {
    failure = e.what();
  }
  // What was corrected before a failure stays corrected: the changed bytes, as one step the user
  // can undo.
  const QByteArray& old = FHexViewBuilder->Data();
  // Narrows to the changed range. Example: corrections at bytes 24, 25 and 36 give first 24 and
  // last 36, one 13-byte replacement; an empty frame gives last -1 and nothing is replaced.
  qsizetype first = 0, last = data.size() - 1;
  while (first < data.size() && data[first] == old[first]) ++first;
  while (last > first && data[last] == old[last]) --last;
  // first reaching the size means no byte changed, so no undo step is recorded.
  if (first < data.size())
    FHexViewBuilder->ReplaceBytes(static_cast<int>(first), static_cast<int>(last - first + 1),
                                  data.mid(first, last - first + 1), tr("Checksums"));
  HexViewBuilderChange();
  // The warning comes after the refresh, so the tree already shows whatever was corrected.
  if (!failure.empty()) Warning(this, QString::fromStdString(failure), QStringLiteral("Tarnwick"));
}

void TPacketBuilderPage::actPktBuilderSendExecute() {
  // No sender installed, or no bytes, makes Send do nothing.
  if (Empty() || !OnSend) return;
  OnSend(FHexViewBuilder->Data());
}

}  // namespace tw::gui
