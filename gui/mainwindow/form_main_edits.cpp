// The packet editor's bytes against the packet list: the decode tree follows every change, and
// nothing shows another frame in their place without asking first.
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>

#include "gui/base/user_prompts.h"
#include "gui/capture/packet_list_model.h"
#include "gui/mainwindow/form_main.h"
#include "gui/widgets/decode_tree_view.h"
#include "gui/widgets/hex_view.h"

namespace tw::gui {

namespace {

// Keys that move the packet list's current row, and whether they move it up or down.
bool IsRowKey(int key, bool& up) {
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_Home:
      up = true;
      return true;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
    case Qt::Key_End:
      up = false;
      return true;
    default:
      return false;
  }
}

}  // namespace

void TFormMain::CreatePacketEditor() {
  connect(FHexView, &THexView::Changed, this, [this] {
    // Loading a frame is not an edit (ShowFrame loads it before it counts as shown); typing,
    // pasting, undoing and redoing are.
    if (FShownRow < 0) return;
    const QByteArray& bytes = FHexView->Data();
    tvDecodedPacketView->RefreshFrame(
        reinterpret_cast<const uint8_t*>(bytes.constData()),
        static_cast<uint16_t>(std::min<qsizetype>(bytes.size(), 65535)));
    UpdateTreeActions();
  });
  // The list's own clicks and keys are held back while the user answers.
  lvMainView->installEventFilter(this);
  lvMainView->viewport()->installEventFilter(this);
}

bool TFormMain::PacketEdited() const {
  return FShownRow >= 0 && FHexView->Modified();
}

bool TFormMain::MayDiscardPacketEdits() {
  if (!PacketEdited()) return true;
  return Question(this, tr("The packet was changed. Discard the changes?"),
                  QStringLiteral("Tarnwick"));
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (!PacketEdited()) return QMainWindow::eventFilter(watched, event);
  bool leaves = false;
  if (watched == lvMainView->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    QModelIndex target =
        lvMainView->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    leaves = target.isValid() && target.row() != FShownRow;
  } else if (watched == lvMainView && event->type() == QEvent::KeyPress) {
    bool up = false;
    if (IsRowKey(static_cast<QKeyEvent*>(event)->key(), up))
      leaves = up ? FShownRow > 0 : FShownRow + 1 < FListModel->rowCount();
  }
  // No: the event never reaches the list, so the edited frame stays selected.
  if (leaves && !MayDiscardPacketEdits()) return true;
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace tw::gui
