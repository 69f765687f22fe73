/*
 * Implements the dialog that asks for a new packet size in a spin box limited to
 * kMinSize..kMaxSize. Ask builds the form on the stack, runs it through Prompts().ExecDialog so
 * tests can answer, and reports a size only when it differs from the one passed in.
 */
#include "gui/builder/packet_size_change.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/base/user_prompts.h"

namespace tw::gui {

TPacketSizeChangeForm::TPacketSizeChangeForm(int currentSize, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Change Packet Size"));
  setObjectName(QStringLiteral("TPacketSizeChangeForm"));
  auto* label = new QLabel(tr("New packet size (bytes)"), this);
  leNewSize = new QSpinBox(this);
  leNewSize->setObjectName(QStringLiteral("leNewSize"));
  leNewSize->setRange(kMinSize, kMaxSize);
  leNewSize->setAccelerated(true);
  label->setBuddy(leNewSize);
  SetNewSize(currentSize);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(leNewSize);
  layout->addSpacing(6);
  layout->addWidget(buttons);
  // Wide enough for the title: the window manager cuts a title longer than the window.
  const int title = fontMetrics().horizontalAdvance(windowTitle()) * 5 / 4 + 140;
  setFixedSize(std::max(sizeHint().width(), title), sizeHint().height());
  // Preselected so typing replaces the current size rather than appending to it.
  leNewSize->selectAll();
}

int TPacketSizeChangeForm::NewSize() const {
  return leNewSize->value();
}

void TPacketSizeChangeForm::SetNewSize(int size) {
  // Example: 0 becomes 1 and 70000 becomes 65535. The spin box range would clamp too; this keeps
  // the rule explicit.
  leNewSize->setValue(std::clamp(size, kMinSize, kMaxSize));
}

bool TPacketSizeChangeForm::Ask(QWidget* parent, int currentSize, int& newSize) {
  TPacketSizeChangeForm form(currentSize, parent);
  if (Prompts().ExecDialog(&form) != QDialog::Accepted) return false;
  newSize = form.NewSize();
  // A current size of 0 shows as 1, so confirming unchanged still reports 1 as a new size.
  return newSize != currentSize;
}

}  // namespace tw::gui
