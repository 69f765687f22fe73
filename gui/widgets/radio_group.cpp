/*
 * Builds a titled box holding one radio button per item, in an exclusive group where each button's
 * id is the item's index. ItemIndexChanged is emitted only for the button that turns checked, so a
 * switch emits once. An index with no button is remembered and reported while no button is
 * checked.
 */
#include "gui/widgets/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tw::gui {

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), FGroup(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    FGroup->addButton(button, i);
    layout->addWidget(button);
  }
  connect(FGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked) emit ItemIndexChanged(id);
  });
}

// checkedId() is -1 when no button is checked.
int TRadioGroup::ItemIndex() const {
  int id = FGroup->checkedId();
  return id >= 0 ? id : FIndexWithoutButton;
}

void TRadioGroup::SetItemIndex(int index) {
  FIndexWithoutButton = -1;
  if (QAbstractButton* b = FGroup->button(index)) {
    b->setChecked(true);
    return;
  }
  // With three items, SetItemIndex(7) unchecks all buttons and ItemIndex() then returns 7.
  // Unchecking emits only idToggled(false), so no ItemIndexChanged is emitted.
  FIndexWithoutButton = index;
  // None chosen: the group must stop being exclusive for a moment to clear its button.
  if (QAbstractButton* checked = FGroup->checkedButton()) {
    FGroup->setExclusive(false);
    checked->setChecked(false);
    FGroup->setExclusive(true);
  }
}

QRadioButton* TRadioGroup::Button(int index) const {
  return qobject_cast<QRadioButton*>(FGroup->button(index));
}

int TRadioGroup::Count() const {
  return static_cast<int>(FGroup->buttons().size());
}

}  // namespace tw::gui
