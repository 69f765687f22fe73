// The "MAC Addresses" and "IP Addresses" pages of the filter editor: rule lists edited through
// the two rule dialogs.
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/base/user_prompts.h"
#include "gui/filter/filter_form.h"
#include "gui/filter/filter_rule_forms.h"
#include "gui/widgets/radio_group.h"

namespace tw::gui {

QWidget* TFilterForm::CreateRulesPage(bool mac) {
  auto* page = new QWidget(this);
  auto* list = new QTreeWidget(page);
  list->setObjectName(mac ? QStringLiteral("lvMacFilter") : QStringLiteral("lvIpFilter"));
  list->setHeaderLabels({tr("Address 1"), tr("Direction"), tr("Address 2")});
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setToolTip(mac ? tr("Filter MAC address pairs") : tr("Filter IP address pairs"));
  list->header()->setStretchLastSection(true);
  list->setColumnWidth(0, 150);
  list->setColumnWidth(1, 70);
  auto* mode = new TRadioGroup(tr("Filter mode"), {tr("&Inclusive"), tr("&Exclusive")}, page);
  mode->SetItemIndex(fmInclusive);

  auto* add = new QPushButton(tr("&Add"), page);
  auto* edit = new QPushButton(tr("&Edit"), page);
  auto* del = new QPushButton(tr("&Delete"), page);
  for (QPushButton* b : {add, edit, del}) b->setAutoDefault(false);
  if (mac) {
    lvMacFilter = list;
    rgMacMode = mode;
    connect(add, &QPushButton::clicked, this, &TFilterForm::MacAdd);
    connect(edit, &QPushButton::clicked, this, &TFilterForm::MacEdit);
    connect(del, &QPushButton::clicked, this, &TFilterForm::MacDelete);
    connect(list, &QTreeWidget::itemDoubleClicked, this, &TFilterForm::MacEdit);
  } else {
    lvIpFilter = list;
    rgIpMode = mode;
    connect(add, &QPushButton::clicked, this, &TFilterForm::IpAdd);
    connect(edit, &QPushButton::clicked, this, &TFilterForm::IpEdit);
    connect(del, &QPushButton::clicked, this, &TFilterForm::IpDelete);
    connect(list, &QTreeWidget::itemDoubleClicked, this, &TFilterForm::IpEdit);
  }

  auto* title = new QLabel(mac ? tr("MAC address filter") : tr("IP addresses filter"), page);
  title->setBuddy(list);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(edit);
  buttons->addWidget(del);
  buttons->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addWidget(list, 1);
  row->addLayout(buttons);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(title);
  layout->addLayout(row, 1);
  layout->addWidget(mode);
  return page;
}

void TFilterForm::AddRuleRow(QTreeWidget* list, const QString& a1, const QString& dir,
                             const QString& a2) {
  auto* item = new QTreeWidgetItem(list, {a1, dir, a2});
  item->setTextAlignment(1, Qt::AlignCenter);
}

void TFilterForm::MacAdd() {
  TFilterMacAddressesForm form(this);
  form.setWindowTitle(tr("Add MAC Filter"));
  if (Prompts().ExecDialog(&form) != QDialog::Accepted) return;
  AddRuleRow(lvMacFilter, form.Address1(), form.Direction(), form.Address2());
}

void TFilterForm::IpAdd() {
  TFilterIpAddressesForm form(this);
  form.setWindowTitle(tr("Add IP Filter"));
  if (Prompts().ExecDialog(&form) != QDialog::Accepted) return;
  AddRuleRow(lvIpFilter, form.Address1(), form.Direction(), form.Address2());
}

void TFilterForm::EditRule(bool mac) {
  QTreeWidget* list = mac ? lvMacFilter : lvIpFilter;
  QTreeWidgetItem* item = list->selectedItems().isEmpty() ? nullptr : list->selectedItems().first();
  if (!item) {
    Information(this, tr(mac ? kSelectItemToEdit : kSelectFilterToEdit),
                QStringLiteral("Tarnwick"));
    return;
  }
  QString a1, dir, a2;
  if (mac) {
    TFilterMacAddressesForm form(this);
    form.setWindowTitle(tr("Edit MAC Filter"));
    form.SetRule(item->text(0), item->text(1), item->text(2));
    if (Prompts().ExecDialog(&form) != QDialog::Accepted) return;
    a1 = form.Address1(), dir = form.Direction(), a2 = form.Address2();
  } else {
    TFilterIpAddressesForm form(this);
    form.setWindowTitle(tr("Edit IP Filter"));
    form.SetRule(item->text(0), item->text(1), item->text(2));
    if (Prompts().ExecDialog(&form) != QDialog::Accepted) return;
    a1 = form.Address1(), dir = form.Direction(), a2 = form.Address2();
  }
  item->setText(0, a1);
  item->setText(1, dir);
  item->setText(2, a2);
}

void TFilterForm::MacEdit() {
  EditRule(true);
}

void TFilterForm::IpEdit() {
  EditRule(false);
}

void TFilterForm::DeleteRule(QTreeWidget* list) {
  if (list->topLevelItemCount() == 0) {
    Information(this, tr(kNothingToDelete), QStringLiteral("Tarnwick"));
    return;
  }
  if (list->selectedItems().isEmpty()) {
    Information(this, tr(kSelectItemToDelete), QStringLiteral("Tarnwick"));
    return;
  }
  delete list->selectedItems().first();
}

void TFilterForm::MacDelete() {
  DeleteRule(lvMacFilter);
}

void TFilterForm::IpDelete() {
  DeleteRule(lvIpFilter);
}

}  // namespace tw::gui
