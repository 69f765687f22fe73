/*
 * Shows a progress window that blocks the user by disabling other windows rather than by being
 * modal. The constructor centres it, disables each visible, enabled top-level window, counts
 * itself in FActiveCount and lets events run so it paints. The destructor reverses those steps.
 * The setters forward to the bar and the label. Close requests are refused until destruction sets
 * FClosing.
 */
#include "gui/widgets/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace tw::gui {

int TProgressWindow::FActiveCount = 0;

TProgressWindow::TProgressWindow(int maximum, QWidget* owner)
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      FBar(new QProgressBar(this)),
      FLabel(new QLabel(this)) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(tr("Please wait..."));
  // A negative maximum becomes 0, which gives an empty 0..0 range instead of an invalid one.
  FBar->setRange(0, std::max(maximum, 0));
  FBar->setValue(0);
  FBar->setTextVisible(false);
  FLabel->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(10);
  layout->addWidget(FBar);
  layout->addWidget(FLabel);
  setFixedSize(380, 90);

  if (!owner) owner = QApplication::activeWindow();
  if (owner) owner = owner->window();
  // The window centres on the owner's frame while the owner is shown, otherwise on the primary
  // screen's free area, and otherwise on a fixed 800x600 rectangle.
  QRect around =
      owner && owner->isVisible()
          ? owner->frameGeometry()
          : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                           : QRect(0, 0, 800, 600));
  move(around.center() - rect().center());

  // Every other window is disabled while this one is shown.
  FFocus = QApplication::focusWidget();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Only windows that were enabled are recorded, so the destructor re-enables exactly these and
    // leaves windows that were already disabled as they were.
    if (w != this && w->isVisible() && w->isEnabled()) {
      w->setEnabled(false);
      FDisabled << w;
    }
  }
  ++FActiveCount;
  show();
  raise();
  // Pumping events here lets the window appear before the caller's work blocks the thread.
  QApplication::processEvents();
}

TProgressWindow::~TProgressWindow() {
  // From here on closeEvent accepts, so a close during teardown is not refused.
  FClosing = true;
  hide();
  --FActiveCount;
  // A window deleted while progress ran has a null QPointer and is skipped.
  for (const QPointer<QWidget>& w : FDisabled)
    if (w) w->setEnabled(true);
  if (FFocus) {
    FFocus->activateWindow();
    FFocus->setFocus();
  }
}

void TProgressWindow::SetCaptionText(const QString& text) {
  setWindowTitle(text);
  QApplication::processEvents();
}

void TProgressWindow::SetLabelText(const QString& text) {
  FLabel->setText(text);
  QApplication::processEvents();
}

void TProgressWindow::SetMaximum(int maximum) {
  FBar->setMaximum(std::max(maximum, 0));
}

void TProgressWindow::SetValue(int position) {
  // The position is clamped to the bar's range: with maximum 100, Increase(5) at 98 gives 100.
  FBar->setValue(std::clamp(position, FBar->minimum(), FBar->maximum()));
}

void TProgressWindow::Increase(int step) {
  SetValue(FBar->value() + step);
}

int TProgressWindow::Value() const {
  return FBar->value();
}

QString TProgressWindow::LabelText() const {
  return FLabel->text();
}

void TProgressWindow::Update() {
  QApplication::processEvents();
}

void TProgressWindow::closeEvent(QCloseEvent* event) {
  // Alt+F4 and the window manager's close do nothing: the operation ends it.
  if (FClosing)
    event->accept();
  else
    event->ignore();
}

// Every key is swallowed, so Escape and shortcuts cannot act while the operation runs.
void TProgressWindow::keyPressEvent(QKeyEvent* event) {
  event->accept();
}

}  // namespace tw::gui
