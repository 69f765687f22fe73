// Pictures of the Packet Builder page and the sender window for the documentation. Runs only
// when TW_SCREENSHOT_DIR names a folder (under xvfb-run).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "core/builder/packet_sender.h"
#include "core/builder/packet_templates.h"
#include "core/capture/capture_session.h"
#include "core/shared/capture_list.h"
#include "core/shared/settings.h"
#include "gui/app/app_shell.h"
#include "gui/builder/builder.h"
#include "gui/builder/sender_main.h"
#include "gui/mainwindow/form_main.h"
#include "gui/widgets/decode_tree_view.h"
#include "gui/widgets/hex_view.h"
#include "tests/gui/gui_test_support.h"

namespace tw::gui {

using test::Child;
namespace {

// Searches depth-first over column 0, testing each node before its children and the children
// before the next sibling, and returns the first item whose text starts with `prefix`, or an
// invalid index when nothing matches.
QModelIndex FindNode(QAbstractItemModel* m, const QString& prefix, const QModelIndex& parent = {}) {
  for (int r = 0; r < m->rowCount(parent); ++r) {
    QModelIndex i = m->index(r, 0, parent);
    if (i.data().toString().startsWith(prefix)) return i;
    QModelIndex below = FindNode(m, prefix, i);
    if (below.isValid()) return below;
  }
  return {};
}

TEST(Screenshots, PacketBuilderAndSender) {
  QString dir = qEnvironmentVariable("TW_SCREENSHOT_DIR");
  if (dir.isEmpty()) GTEST_SKIP() << "set TW_SCREENSHOT_DIR to take the pictures";
  test::TScriptedPrompts prompts;
  // Default settings and a fixed 1000×640 window give pictures of the same size on every run, and
  // an empty capture buffer keeps earlier frames out of them.
  Settings() = TSettings{};
  Settings().Width = 1000;
  Settings().Height = 640;
  ClearCaptureBuffer();
  // A fixed seed makes `TemplateRandom` start from the same sequence on every run, so the
  // template's generated values come out the same.
  TemplateRandom().Seed(2024);

  TFormMain window;
  TAppShell shell(window, {});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.ShowPage(TMainPage::PacketBuilder);
  TPacketBuilderPage* builder = Child<TPacketBuilderPage>(window, "PacketBuilder");
  // Loads the template whose menu text is exactly "TCP"; if no action matches, the builder keeps
  // whatever it held.
  for (QAction* a : builder->pmPacketTemplate->actions())
    if (a->text() == "TCP") a->trigger();
  builder->actVrfyAndCorrChecksum->trigger();
  TDecodeTreeView* tree = builder->tvBuilderDecoder;
  // Collapsing first leaves only the TCP header open, with its checksum row current, so the
  // picture shows that one field.
  tree->collapseAll();
  tree->expand(FindNode(tree->model(), "TCP header"));
  tree->setCurrentIndex(FindNode(tree->model(), "Checksum: "));
  // Gives the window half a second to repaint before `grab` copies it.
  QTest::qWait(500);
  window.grab().save(dir + "/screenshot-builder.png");

  // The sender window after a short run through the loopback interface.
  TSenderForm sender(&window);
  const QByteArray frame = builder->Data();
  // Two copies of the built frame, so the sender lists two frames.
  for (int i = 0; i < 2; ++i)
    sender.AppendSession(reinterpret_cast<const uint8_t*>(frame.constData()),
                         static_cast<size_t>(frame.size()));
  std::vector<TAdapterListItem> items = window.Session().AdapterList();
  // Falls back to the first adapter when none is named "lo"; if several match, the last one wins.
  int lo = 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Config->Name() == "lo") lo = static_cast<int>(i);
  sender.SetInterfaces(items, lo);
  sender.Prepare();
  // Three passes with a 100 ms delay between frames.
  sender.leNot->setValue(3);
  sender.lePktDelay->setValue(100);
  sender.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sender));
  sender.btnSend->click();
  QTest::qWait(1800);
  // Calls the timer handler directly instead of waiting for the timer, so the counters are
  // refreshed before the picture.
  sender.TimerTimer();
  QTest::qWait(200);
  sender.grab().save(dir + "/screenshot-sender.png");
}

}  // namespace
}  // namespace tw::gui
