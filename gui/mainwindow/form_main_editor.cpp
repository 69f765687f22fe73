// The packet editor of the Capture page (the hex view of the selected frame), the packet
// builder page, and sending: the actions and their wiring into the main window.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/builder/packet_editor.h"
#include "core/builder/raw_packet.h"
#include "core/capture/capture_session.h"
#include "core/shared/capture_list.h"
#include "gui/base/actions.h"
#include "gui/base/icons.h"
#include "gui/base/user_prompts.h"
#include "gui/builder/builder.h"
#include "gui/builder/packet_size_change.h"
#include "gui/builder/sender_main.h"
#include "gui/capture/packet_list_model.h"
#include "gui/mainwindow/form_main.h"
#include "gui/widgets/decode_tree_view.h"
#include "gui/widgets/hex_view.h"

namespace tw::gui {

namespace {

// Reinterprets the array's bytes in place, without copying: the pointer is valid only while the
// QByteArray lives and is not modified.
const uint8_t* BytesOf(const QByteArray& data) {
  return reinterpret_cast<const uint8_t*>(data.constData());
}

}  // namespace

// Needs tsPktBuilder, FTreeMenu, FHexToolBar, FHexView and FListMenu to exist already, because it
// fills or extends each of them.
void TFormMain::CreatePacketEditorCommands() {
  // The "Packet Builder" page.
  FBuilder = new TPacketBuilderPage(tsPktBuilder);
  auto* layout = new QVBoxLayout(tsPktBuilder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FBuilder);
  // The builder's send request goes to the same sender dialog as the hex editor, with a list of
  // one frame.
  FBuilder->OnSend = [this](const QByteArray& frame) { ShowSender({frame}); };
  TDecodeTreeView* builderTree = FBuilder->tvBuilderDecoder;
  builderTree->setContextMenuPolicy(Qt::CustomContextMenu);
  // UpdateTreeActions runs before the popup so the shared tree menu is enabled by the tree that is
  // shown. ShownTree returns the builder's tree only while its page is current. The click point is
  // in viewport coordinates and is mapped to global coordinates for popup().
  connect(builderTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    UpdateTreeActions();
    FTreeMenu->popup(FBuilder->tvBuilderDecoder->viewport()->mapToGlobal(p));
  });
  // When the tree's content is replaced, the tree actions are enabled again for the new content.
  connect(builderTree->TreeModel(), &QAbstractItemModel::modelReset, this,
          &TFormMain::UpdateTreeActions);
  // The status bar names the bytes of the builder's selected node, as on the Capture page.
  connect(builderTree, &TDecodeTreeView::NodeSelected, this, [this](const TDecodeNode* node) {
    // Only while the builder page is shown, so a selection there never overwrites the status of
    // the Capture page.
    if (FPageControl->currentWidget() == tsPktBuilder) ShowNodeRange(node);
  });
  // After a reset the status bar shows the range of the node that is selected in the rebuilt tree.
  connect(builderTree->TreeModel(), &QAbstractItemModel::modelReset, this, [this] {
    if (FPageControl->currentWidget() == tsPktBuilder)
      ShowNodeRange(FBuilder->tvBuilderDecoder->SelectedNode());
  });

  // The packet editor, on the hex view's toolbar.
  acPktSize = MakeAction(this, tr("Change Packet Size"), tr("Change the size of the packet"),
                         BuilderIcon("packet_size"));
  acPktSave = MakeAction(this, tr("Save the Packet to a File"),
                         tr("Save the packet to a raw data file"), ActionIcon("save"));
  acPktUpdate = MakeAction(this, tr("Update the Packet in the Current Session"),
                           tr("Replace the captured packet with the edited bytes"),
                           BuilderIcon("packet_update"));
  acPktSend = MakeAction(this, tr("Send the Packet"),
                         tr("Send the packet through a network adapter"), BuilderIcon("send"));
  Connect(acPktSize, [this] { acPktSizeExecute(); });
  Connect(acPktSave, [this] { acPktSaveExecute(); });
  Connect(acPktUpdate, [this] { acPktUpdateExecute(); });
  Connect(acPktSend, [this] { acPktSendExecute(); });
  FHexToolBar->addSeparator();
  for (QAction* a : {acPktSize, acPktSave, acPktUpdate, acPktSend}) FHexToolBar->addAction(a);
  // The hex editor cannot grow a frame beyond kMaxPacketSize bytes.
  FHexView->SetMaxDataSize(static_cast<int>(kMaxPacketSize));
  // Every edit re-checks the editor actions. The direct call after it sets their state before the
  // first edit.
  connect(FHexView, &THexView::Changed, this, &TFormMain::PacketEditorActionsEnabling);
  PacketEditorActionsEnabling();

  // The packet list's menu.
  actCopyToBuilder =
      MakeAction(this, tr("Copy to Packet Builder"), tr("Copy the packet to the packet builder"),
                 BuilderIcon("to_builder"));
  actSendMarked = MakeAction(this, tr("Send Marked Packets"),
                             tr("Send the marked packets through a network adapter"),
                             BuilderIcon("send_marked"));
  Connect(actCopyToBuilder, [this] { actCopyToBuilderExecute(); });
  Connect(actSendMarked, [this] { actSendMarkedExecute(); });
  FListMenu->addSeparator();
  FListMenu->addAction(actCopyToBuilder);
  FListMenu->addAction(actSendMarked);
}

// All four actions depend on data: an empty hex view (size 0) disables them, and one byte or more
// enables them.
void TFormMain::PacketEditorActionsEnabling() {
  const bool any = FHexView->DataSize() > 0;
  for (QAction* a : {acPktSize, acPktSave, acPktUpdate, acPktSend}) a->setEnabled(any);
}

void TFormMain::acPktSizeExecute() {
  int size = 0;
  // Ask returns false when cancelled, and the size is left as it was. Otherwise the chosen size is
  // applied to the hex view.
  if (!TPacketSizeChangeForm::Ask(this, FHexView->DataSize(), size)) return;
  FHexView->SetDataSize(size);
}

void TFormMain::acPktSaveExecute() {
  const QString file = Prompts().SaveFileName(
      this, {tr("Save the Packet to a File"), QString::fromLatin1(kRawPacketFilter),
             QString::fromLatin1(kRawPacketExtension), true});
  // An empty name means the save dialog was cancelled.
  if (file.isEmpty()) return;
  const QByteArray& data = FHexView->Data();
  SaveRawPacket(file.toStdString(), TByteSpan(BytesOf(data), static_cast<size_t>(data.size())));
}

void TFormMain::acPktUpdateExecute() {
  // Tag holds the row of the frame shown in the editor, and a negative tag means no captured frame
  // is loaded. In that case, or when the store rejects the bytes, only the error box is shown.
  const int row = FHexView->Tag();
  const QByteArray data = FHexView->Data();
  const bool updated =
      row >= 0 && UpdateCapturedPacket(CaptureList(), static_cast<size_t>(row), BytesOf(data),
                                       static_cast<uint16_t>(data.size()));
  if (!updated) {
    ErrorBox(this, tr("Error while updating the packet"), QStringLiteral("Tarnwick"));
    return;
  }
  // The cached row is dropped first, so the list and the decode tree read the stored, edited frame
  // again.
  FListModel->InvalidateRow(row);
  // Selecting the row again shows the stored frame: the editor and the tree agree with it.
  SelectRow(row);
  ShowFrame(row);
  UpdateActions();
}

void TFormMain::acPktSendExecute() {
  // An empty editor sends nothing, even if the action is reached while it is disabled.
  if (FHexView->DataSize() == 0) return;
  ShowSender({FHexView->Data()});
}

void TFormMain::actCopyToBuilderExecute() {
  const int row = SelectedRow();
  // Without a selected row, without stored bytes, or when the builder refuses the packet, the page
  // stays as it is. The view switches to the builder only after a successful copy.
  if (row < 0) return;
  const std::optional<TBytes> frame = CapturedPacketBytes(CaptureList(), static_cast<size_t>(row));
  if (!frame) return;
  if (!FBuilder->CopyPacket(QByteArray(reinterpret_cast<const char*>(frame->data()),
                                       static_cast<qsizetype>(frame->size()))))
    return;
  FPageControl->setCurrentWidget(tsPktBuilder);
}

void TFormMain::actSendMarkedExecute() {
  const std::vector<TBytes> frames = MarkedPackets(CaptureList());
  // With no marked frames the user is told so and no sender dialog opens.
  if (frames.empty()) {
    Information(this, tr("There are no marked packets"), QStringLiteral("Tarnwick"));
    return;
  }
  // The frames are copied into QByteArrays because ShowSender takes a list of them. The copies
  // keep the order of MarkedPackets.
  QList<QByteArray> copies;
  copies.reserve(static_cast<qsizetype>(frames.size()));
  for (const TBytes& f : frames)
    copies.append(
        QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size())));
  ShowSender(copies);
}

// The sender form lives on the stack, so it is destroyed when Execute returns. It offers the
// session's adapters with the interface chosen in the combo box preselected, and it gets the
// frames in the order given.
void TFormMain::ShowSender(const QList<QByteArray>& frames) {
  TSenderForm form(this);
  form.SetInterfaces(FSession->AdapterList(), cmbIfList->currentIndex());
  for (const QByteArray& frame : frames)
    form.AppendSession(BytesOf(frame), static_cast<size_t>(frame.size()));
  form.Execute();
}

}  // namespace tw::gui
