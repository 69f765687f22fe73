/*
 * Drives the unattended smoke-test and screenshot runs. StartTestModes reads the environment, and
 * each mode waits through WhenLoaded, a 200 ms polling timer parented to the window, before it
 * selects a row, inspects the decode tree and quits the application. The smoke test takes
 * precedence: when its variable is set, the screenshot variables are never read. Every step after
 * StartTestModes runs in a timer callback, so the event loop must be running.
 */
#include "gui/app/test_modes.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "gui/capture/packet_list_model.h"
#include "gui/mainwindow/form_main.h"
#include "gui/widgets/decode_tree_view.h"
#include "gui/widgets/progress_window.h"

namespace tw::gui {

namespace {

// Counts every node below `parent`, recursing through column 0 only. Three top rows, one of them
// with two children, give 5. A null model counts 0.
int TreeNodeCount(const QAbstractItemModel* model, const QModelIndex& parent = {}) {
  if (!model) return 0;
  int count = 0;
  for (int r = 0; r < model->rowCount(parent); ++r)
    count += 1 + TreeNodeCount(model, model->index(r, 0, parent));
  return count;
}

// The decode tree of the "Capture" page, found by its name as a user finds it by its place.
TDecodeTreeView& DecodeTree(TFormMain& window) {
  return *window.findChild<TDecodeTreeView*>(QStringLiteral("tvDecodedPacketView"));
}

// Calls `ready` once the window is idle with rows listed, or after `timeoutMs` anyway.
void WhenLoaded(TFormMain& window, int timeoutMs, std::function<void()> ready) {
  auto* timer = new QTimer(&window);
  auto waited = std::make_shared<int>(0);
  // `waited` is shared so that the count survives between ticks. Each tick adds the 200 ms
  // interval before any check, so a 20000 ms timeout is reached on the hundredth tick.
  QObject::connect(timer, &QTimer::timeout, &window, [&window, timer, waited, timeoutMs, ready] {
    *waited += 200;
    // A tick while a progress window is active neither refreshes nor finishes, even past the
    // timeout, because this return comes before the timeout check.
    if (TProgressWindow::Active()) return;
    window.RefreshCaptureView(true);
    // An empty list keeps the timer going until the timeout; after that, `ready` runs even with no
    // rows.
    if (window.ListModel()->rowCount() == 0 && *waited < timeoutMs) return;
    timer->stop();
    // The timer is deleted later because this code runs inside its own timeout slot.
    timer->deleteLater();
    ready();
  });
  timer->start(200);
}

}  // namespace

void StartTestModes(TFormMain& window) {
  QString smoke = qEnvironmentVariable("TW_SMOKE_TEST_OUTPUT");
  if (!smoke.isEmpty()) {
    WhenLoaded(window, 20000, [&window, smoke] {
      window.SelectRow(0);
      QFile out(smoke);
      if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(QStringLiteral("rows=%1 nodes=%2\n")
                      .arg(window.ListModel()->rowCount())
                      .arg(TreeNodeCount(DecodeTree(window).model()))
                      .toUtf8());
      QApplication::quit();
    });
    return;
  }
  QString shot = qEnvironmentVariable("TW_SCREENSHOT");
  if (!shot.isEmpty()) {
    QStringList size = qEnvironmentVariable("TW_SCREENSHOT_SIZE").split(u'x');
    // The size is applied only when the value splits into exactly two parts, as in "1280x800"; a
    // part that is not a number becomes 0 through toInt.
    if (size.size() == 2) window.resize(size[0].toInt(), size[1].toInt());
    WhenLoaded(window, 10000, [&window, shot] {
      bool ok = false;
      int row = qEnvironmentVariableIntValue("TW_SCREENSHOT_ROW", &ok);
      // An unparsable TW_SCREENSHOT_ROW falls back to row 0, and no row is selected when the list
      // is empty.
      if (window.ListModel()->rowCount() > 0) window.SelectRow(ok ? row : 0);
      TDecodeTreeView* tree = &DecodeTree(window);
      tree->expandToDepth(0);
      // TW_SCREENSHOT_NODE: select the first node whose caption starts so (its bytes light up).
      QString node = qEnvironmentVariable("TW_SCREENSHOT_NODE");
      if (!node.isEmpty()) {
        QModelIndexList found =
            tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, node, 1,
                                 Qt::MatchStartsWith | Qt::MatchRecursive);
        if (!found.isEmpty()) tree->setCurrentIndex(found.first());
      }
      // The 600 ms delay lets the new selection and the expanded tree paint before the window is
      // grabbed.
      QTimer::singleShot(600, &window, [&window, shot] {
        window.grab().save(shot);
        QApplication::quit();
      });
    });
  }
}

}  // namespace tw::gui
