// The "Ports" page of the filter editor: the filtered ports, the well-known ports (double-click
// or drag one onto the filtered list) and a custom port edit.
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "core/filter/filter_text.h"
#include "gui/base/user_prompts.h"
#include "gui/filter/filter_form.h"
#include "gui/widgets/radio_group.h"

namespace tw::gui {

namespace {

// The MIME type Qt's item views put on dragged items. Drags from the well-known list carry it.
constexpr const char* kItemListMime = "application/x-qabstractitemmodeldatalist";
// The item data role that holds each well-known entry's port number.
constexpr int kPortRole = Qt::UserRole;

// The ports of the items an item view put on a drag.
std::vector<uint16_t> DroppedPorts(const QMimeData* mime) {
  std::vector<uint16_t> ports;
  if (!mime || !mime->hasFormat(QLatin1String(kItemListMime))) return ports;
  QByteArray encoded = mime->data(QLatin1String(kItemListMime));
  QDataStream stream(&encoded, QIODevice::ReadOnly);
  // Each record is a row, a column and a map from role to value, read in that order.
  while (!stream.atEnd()) {
    int row = 0, column = 0;
    QMap<int, QVariant> roles;
    stream >> row >> column >> roles;
    // A truncated or malformed stream stops the reading, and the ports read so far are kept.
    if (stream.status() != QDataStream::Ok) break;
    bool ok = false;
    const uint port = roles.value(kPortRole).toUInt(&ok);
    // Items without the port role, or with a value above 65535, are skipped. A drag from elsewhere
    // can therefore yield no ports at all.
    if (ok && port <= 0xFFFF) ports.push_back(static_cast<uint16_t>(port));
  }
  return ports;
}

}  // namespace

const std::vector<TWellKnownPort>& WellKnownPorts() {
  // Built and sorted once, on the first call.
  static const std::vector<TWellKnownPort> ports = [] {
    std::vector<TWellKnownPort> list = {
        {"echo", 7},          {"daytime", 13}, {"ftp-data", 20},    {"ftp", 21},
        {"telnet", 23},       {"smtp", 25},    {"time", 37},        {"domain", 53},
        {"tftp", 69},         {"gopher", 70},  {"finger", 79},      {"http", 80},
        {"rtelnet", 107},     {"pop2", 109},   {"pop3", 110},       {"auth", 113},
        {"nntp", 119},        {"ntp", 123},    {"netbios-ns", 137}, {"netbios-dgm", 138},
        {"netbios-ssn", 139}, {"imap", 143},   {"snmp", 161},       {"snmptrap", 162},
        {"bgp", 179},         {"irc", 194},    {"ldap", 389},       {"https", 443},
        {"login", 513},       {"talk", 517},   {"ntalk", 518},      {"efs", 520},
        {"router", 520},      {"uucp", 540},   {"ldaps", 636},      {"ms-sql-s", 1433},
        {"ms-sql-m", 1434},   {"wins", 1512},  {"pptp", 1723},      {"nfsd", 2049},
        {"mirc", 6667},
    };
    // Sorted by the upper-case name that the list displays. The sort is stable, so entries with
    // equal names keep their order here; "efs" and "router" share port 520 but stay separate
    // entries.
    std::stable_sort(
        list.begin(), list.end(), [](const TWellKnownPort& a, const TWellKnownPort& b) {
          return QString::fromLatin1(a.Name).toUpper() < QString::fromLatin1(b.Name).toUpper();
        });
    return list;
  }();
  return ports;
}

TPortDropList::TPortDropList(QWidget* parent) : QListWidget(parent) {
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(false);
}

void TPortDropList::dragEnterEvent(QDragEnterEvent* event) {
  // Accepted as a copy only when the drag comes from another widget and carries at least one port.
  // Drags of the list's own items are refused.
  if (event->source() != this && !DroppedPorts(event->mimeData()).empty()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TPortDropList::dragMoveEvent(QDragMoveEvent* event) {
  // Repeats the same test on every move, so the base class's own drop logic never decides instead.
  if (event->source() != this && !DroppedPorts(event->mimeData()).empty()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TPortDropList::dropEvent(QDropEvent* event) {
  const std::vector<uint16_t> ports =
      event->source() == this ? std::vector<uint16_t>() : DroppedPorts(event->mimeData());
  if (ports.empty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // With no callback set, the drop is still accepted but nothing is added.
  if (OnDropPorts) OnDropPorts(ports);
}

QWidget* TFilterForm::CreatePortsPage() {
  auto* page = new QWidget(this);
  lbPorts = new TPortDropList(page);
  lbPorts->setObjectName(QStringLiteral("lbPorts"));
  lbPorts->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lbPorts->setToolTip(tr("Drag well-known ports here"));
  // Drops use the same AddPorts as the double-click and "&Add" routes.
  lbPorts->OnDropPorts = [this](const std::vector<uint16_t>& ports) { AddPorts(ports); };
  lbWellKnownPorts = new QListWidget(page);
  lbWellKnownPorts->setObjectName(QStringLiteral("lbWellKnownPorts"));
  lbWellKnownPorts->setSelectionMode(QAbstractItemView::SingleSelection);
  lbWellKnownPorts->setDragEnabled(true);
  lbWellKnownPorts->setDragDropMode(QAbstractItemView::DragOnly);
  lbWellKnownPorts->setDefaultDropAction(Qt::CopyAction);
  for (const TWellKnownPort& p : WellKnownPorts()) {
    auto* item = new QListWidgetItem(QString::fromLatin1(p.Name).toUpper(), lbWellKnownPorts);
    // The port number is stored under kPortRole. DroppedPorts, the double-click handler and
    // PortAdd read it from there.
    item->setData(kPortRole, p.Port);
    item->setToolTip(tr("Port %1").arg(p.Port));
  }
  // A double-click adds the port at once, whatever ActiveControlCustom holds.
  connect(lbWellKnownPorts, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    AddPorts({static_cast<uint16_t>(item->data(kPortRole).toUInt())});
  });
  // Starts at "0" and takes only digits, up to 10 of them. The 0 to 65535 range is checked in
  // PortAdd.
  edCustomPort = new QLineEdit(QStringLiteral("0"), page);
  edCustomPort->setObjectName(QStringLiteral("edCustomPort"));
  edCustomPort->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edCustomPort));
  edCustomPort->setMaxLength(10);
  // Which of the two was entered last decides what "&Add" adds.
  lbWellKnownPorts->installEventFilter(this);
  edCustomPort->installEventFilter(this);
  rgPortMode = new TRadioGroup(tr("Filter mode"), {tr("&Inclusive"), tr("&Exclusive")}, page);
  rgPortMode->SetItemIndex(fmInclusive);
  auto* add = new QPushButton(tr("&Add"), page);
  auto* del = new QPushButton(tr("&Delete"), page);
  for (QPushButton* b : {add, del}) b->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, &TFilterForm::PortAdd);
  connect(del, &QPushButton::clicked, this, &TFilterForm::PortDelete);

  auto column = [page](const QString& title, QWidget* list) {
    auto* l = new QVBoxLayout;
    auto* label = new QLabel(title, page);
    label->setBuddy(list);
    l->addWidget(label);
    l->addWidget(list, 1);
    return l;
  };
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  middle->addWidget(new QLabel(tr("Port:"), page));
  middle->addWidget(edCustomPort);
  middle->addWidget(add);
  middle->addWidget(del);
  middle->addStretch(1);
  auto* lists = new QHBoxLayout;
  lists->addLayout(column(tr("Filtered"), lbPorts), 1);
  lists->addLayout(middle);
  lists->addLayout(column(tr("Well-known TCP/UDP ports"), lbWellKnownPorts), 1);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(lists, 1);
  layout->addWidget(rgPortMode);
  return page;
}

void TFilterForm::AddPorts(const std::vector<uint16_t>& ports) {
  // Appends in the given order with no duplicate check, so adding one port twice gives two rows.
  for (uint16_t p : ports) lbPorts->addItem(QString::number(p));
}

void TFilterForm::PortAdd() {
  if (ActiveControlCustom) {
    int64_t port = -1;
    // A port is 0 to 65535; a larger number would be cut to 16 bits, another port altogether.
    if (!FilterParseInt(edCustomPort->text().toStdString(), port) || port < 0 || port > 0xFFFF) {
      Information(this, tr(kEnterValidPort));
      return;
    }
    AddPorts({static_cast<uint16_t>(port)});
    return;
  }
  // The well-known route adds a port only when the current item is also selected. Otherwise
  // nothing happens and no message is shown.
  if (QListWidgetItem* item = lbWellKnownPorts->currentItem(); item && item->isSelected())
    AddPorts({static_cast<uint16_t>(item->data(kPortRole).toUInt())});
}

void TFilterForm::PortDelete() {
  if (lbPorts->count() == 0) {
    Information(this, tr(kNothingToDelete), QStringLiteral("Tarnwick"));
    return;
  }
  const QList<QListWidgetItem*> selected = lbPorts->selectedItems();
  if (selected.isEmpty()) {
    Information(this, tr(kSelectItemToDelete), QStringLiteral("Tarnwick"));
    return;
  }
  // Deleting a QListWidgetItem also removes it from its list, so this removes every selected row.
  qDeleteAll(selected);
}

}  // namespace tw::gui
