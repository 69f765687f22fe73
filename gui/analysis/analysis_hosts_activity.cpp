/*
 * Shows packets and bytes per host on six tabs, and the current tab's index goes to every engine
 * call. Table rows come from the engine's Row for that tab, and the shared engine counts the
 * frames that the batch entry passes through its filter. A right-click rebuilds the pop-up from
 * the layout actions and the address-book action. That action takes the first selected row's host
 * text, turns it into a MAC or IPv4 proposal with ProposalOf and hands it to AddEntry. The sort
 * key and direction belong to this window and are reused by each RefreshView.
 */
#include "gui/analysis/analysis_hosts_activity.h"

#include <QAction>
#include <QChartView>
#include <QMenu>
#include <QPieSeries>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <cstring>

#include "core/files/session_file.h"
#include "core/shared/formatting.h"
#include "core/tools/address_book.h"
#include "gui/analysis/analysis_icons.h"
#include "gui/analysis/analysis_pie.h"
#include "gui/analysis/analysis_table_model.h"
#include "gui/base/user_prompts.h"
#include "gui/tools/address_book_change_form.h"

namespace tw::gui {

TAnalysisHostsActivityForm::TAnalysisHostsActivityForm(
    const std::vector<TAdapterListItem>& adapters, QWidget* parent)
    : TAnalysisWindow(tr("Host Activity Monitor"), adapters,
                      {.Sources = true,
                       .Rotation = true,
                       .StartResets = true,
                       .Layouts = true,
                       .Target = stHostActivity,
                       .Help = true},
                      parent) {
  tcHosts = new QTabBar(this);
  tcHosts->setExpanding(false);
  for (const char* caption : {"Senders (MAC)", "Receivers (MAC)", "Combined (MAC)", "Senders (IP)",
                              "Receivers (IP)", "Combined (IP)"})
    tcHosts->addTab(QString::fromLatin1(caption));
  SetTopWidget(tcHosts);
  SetChart(MakePieChart(tr("Top hosts"), FPie, this));
  SetTable(
      {tr("Host"), tr("Packets"), tr("Traffic")}, {250, 80, 80},
      [this](int row, std::vector<QString>& texts) {
        THostRow r;
        if (!FEngine->Row(tcHosts->currentIndex(), static_cast<size_t>(row), r)) return false;
        texts[0] = QString::fromStdString(r.Host);
        // Packets are shown as a plain number, traffic through FormatByteSize.
        texts[1] = QString::number(r.Packets);
        texts[2] = QString::fromStdString(FormatByteSize(r.Traffic));
        return true;
      },
      1);
  Model()->SetRowIcon(AnalysisIcon("host"));
  Table()->setShowGrid(true);
  auto entry = FEngine;
  SetBatchEntry([entry](TAnalysisFrames frames) { entry->CountFrames(frames); },
                &FEngine->Filter());

  AddEntry = [](QWidget* parent, const TBookItem& proposal) {
    return AddToAddressBook(parent, proposal);
  };
  acSaveToAddressBook = new QAction(tr("Save to address book..."), this);
  connect(acSaveToAddressBook, &QAction::triggered, this,
          [this] { Guarded(this, [this] { acSaveToAddressBookExecute(); }); });
  FPopup = new QMenu(this);
  Table()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Table(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // The menu is rebuilt before each pop-up, so the save action's visibility follows the current
    // selection.
    PreparePopup();
    // pos is in viewport coordinates, so it is mapped to global ones before the menu opens.
    FPopup->popup(Table()->viewport()->mapToGlobal(pos));
  });
  connect(tcHosts, &QTabBar::currentChanged, this, [this] { RefreshView(); });
  RefreshView();
}

void TAnalysisHostsActivityForm::PreparePopup() {
  FPopup->clear();
  FPopup->addActions({acChartAndGrid, acGridOnly, acChartOnly});
  FPopup->addSeparator();
  FPopup->addAction(acSaveToAddressBook);
  acSaveToAddressBook->setVisible(Table()->selectionModel()->hasSelection());
}

void TAnalysisHostsActivityForm::ColumnClick(int column) {
  static const THostSortKey kKeys[] = {hsAddress, hsPackets, hsTraffic};
  if (column < 0 || column > 2) return;
  FSortKey = kKeys[column];
  // One direction serves all columns, so switching to another column also reverses the order.
  FDirection = -FDirection;  // the first click sorts descending
  FEngine->Sort(tcHosts->currentIndex(), FSortKey, FDirection);
  Model()->SetRowCount(static_cast<int>(FEngine->Count(tcHosts->currentIndex())));
}

void TAnalysisHostsActivityForm::RefreshView() {
  // With no current tab the index is -1, so it is clamped to tab 0.
  const int tab = std::max(0, tcHosts->currentIndex());
  // Refresh gets the window's key and direction and returns the slices for the pie.
  FillPie(FPie, FEngine->Refresh(tab, FSortKey, FDirection));
  Model()->SetRowCount(static_cast<int>(FEngine->Count(tab)));
}

void TAnalysisHostsActivityForm::Rotate(int degrees) {
  FAngle = (FAngle + degrees) % 360;
  SetPieAngle(FPie, FAngle);
}

bool TAnalysisHostsActivityForm::ProposalOf(const QString& host, TBookItem& proposal) {
  // Cleared first, so a host that matches neither form leaves an empty proposal with no old
  // fields.
  proposal = TBookItem{};
  QString hex = host;
  // Dropping separators lets "00-1A-2B-3C-4D-5E" and "00:1A:2B:3C:4D:5E" both become twelve hex
  // digits.
  hex.remove(QLatin1Char('-')).remove(QLatin1Char(':'));
  static const QRegularExpression kMac(QStringLiteral("^[0-9A-Fa-f]{12}$"));
  if (kMac.match(hex).hasMatch()) {
    for (int i = 0; i < 6; ++i)
      proposal.FMAC.FValue[i] = static_cast<uint8_t>(hex.mid(i * 2, 2).toUInt(nullptr, 16));
    return true;
  }
  TIPAddr address;
  // Only a parsed, non-empty IPv4 address is taken; IPv6 and empty addresses fall through to
  // false.
  if (TIPAddr::Parse(host.toStdString(), address) && address.Ver == atIPv4 && !address.IsEmpty()) {
    std::memcpy(&proposal.FIP, address.V4Addr, 4);
    return true;
  }
  return false;
}

void TAnalysisHostsActivityForm::acSaveToAddressBookExecute() {
  const QModelIndexList rows = Table()->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  // Only the first selected row counts, and its column 0 text is the host.
  const QString host = Model()->index(rows.first().row(), 0).data().toString();
  TBookItem proposal;
  // The result is not checked: a host that is neither form still opens the dialog, with an empty
  // proposal.
  ProposalOf(host, proposal);
  AddEntry(this, proposal);
}

}  // namespace tw::gui
