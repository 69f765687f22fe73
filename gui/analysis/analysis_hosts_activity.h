// "Host Activity Monitor": frames and bytes each station sent and received, by MAC and by IP
// address, on six tabs, with five hosts of the shown tab as a pie. A host of the table can be
// added to the address book.
#pragma once

#include <functional>
#include <memory>

#include "core/analysis/host_activity.h"
#include "gui/analysis/analysis_window.h"

class QPieSeries;
class QTabBar;

namespace tw {
struct TBookItem;
}

namespace tw::gui {

class TAnalysisHostsActivityForm : public TAnalysisWindow {
  Q_OBJECT

 public:
  TAnalysisHostsActivityForm(const std::vector<TAdapterListItem>& adapters,
                             QWidget* parent = nullptr);

  QTabBar* tcHosts = nullptr;
  QAction* acSaveToAddressBook = nullptr;
  THostActivity& Engine() { return *FEngine; }
  QPieSeries* Pie() const { return FPie; }
  THostSortKey SortKey() const { return FSortKey; }
  int SortDirection() const { return FDirection; }
  // The table's pop-up menu: the View menu's layouts, then "Save to address book..." when a row
  // is selected.
  QMenu* PopupMenu() const { return FPopup; }
  void PreparePopup();

  void ColumnClick(int column) override;
  void RefreshView() override;
  // "Save to address book..." for the selected row: the entry dialog, prefilled with the row's
  // MAC or IPv4 address.
  void acSaveToAddressBookExecute();
  // The dialog's call, replaceable by tests (the address book's AddToAddressBook by default).
  std::function<bool(QWidget*, const TBookItem&)> AddEntry;
  // What the dialog gets for a host text: the MAC (twelve hex digits, "-" and ":" removed) or
  // the non-zero IPv4 address; false for neither.
  static bool ProposalOf(const QString& host, TBookItem& proposal);

 protected:
  void ClearStatistics() override { FEngine->Reset(); }
  void Rotate(int degrees) override;

 private:
  std::shared_ptr<THostActivity> FEngine = std::make_shared<THostActivity>();
  QPieSeries* FPie = nullptr;
  QMenu* FPopup = nullptr;
  THostSortKey FSortKey = hsPackets;
  int FDirection = +1;
  int FAngle = 0;
};

}  // namespace tw::gui
