// "NetStat": the machine's TCP and UDP endpoints with the applications that own them, refreshed
// on activation, on request, on each preference click and every five seconds when asked; rows
// can be copied and saved, and the owning application asked to end. Names are looked up on a
// worker thread: a row shows its numbers first and its names when they arrive, so a refresh never
// waits for a name server. One window at most; it frees itself when closed.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "core/flows/host_lookup.h"
#include "core/tools/netstat.h"

class QAction;
class QCheckBox;
class QMenu;
class QTableView;
class QTimer;
class QToolBar;

namespace tw::gui {

class THostLookup;
class TNetStatModel;

class TNetStatForm : public QWidget {
  Q_OBJECT

 public:
  // Shows the window, or brings the open one to the front.
  static TNetStatForm* ShowInstance(QWidget* parent);
  static TNetStatForm* Instance();

  // Where the table comes from and how names are found (tests); both apply to the open window.
  using TTableReader = std::function<TSocketTable(bool establishedOnly)>;
  void SetTableReader(TTableReader reader) { FReader = std::move(reader); }
  void SetResolver(TReverseResolver resolver);

  // Toolbar and pop-up menu.
  QAction* acRefresh = nullptr;
  QAction* acSave = nullptr;
  QAction* acCopyAll = nullptr;
  QAction* acTerminateApp = nullptr;
  QAction* acCopyRow = nullptr;
  // Display preferences.
  QCheckBox* cbResolve = nullptr;
  QCheckBox* cbEstablished = nullptr;
  QCheckBox* cbAutoRefresh = nullptr;
  QTableView* lvNetStat = nullptr;
  QTimer* Timer() const { return FTimer; }
  QMenu* PopupMenu() const { return FPopup; }

  // The computer's name, the sort column and direction.
  const QString& HostName() const { return FHostName; }
  int ColumnIndex() const { return FColumnIndex; }
  bool Ascending() const { return FAscending; }

  // Reads the table again (only while the window is shown).
  void Refresh();
  // A click on a column header.
  void ColumnClick(int column);
  void acSaveExecute();
  void acCopyAllExecute();
  void acCopyRowExecute();
  void acTerminateAppExecute();
  void TimerTimer();
  // The row shown at a position and the selected one (-1 without).
  const TNetStatRow* Row(int row) const;
  int SelectedRow() const;
  int RowCount() const;
  // True while names are being looked up.
  bool Resolving() const;

 protected:
  bool event(QEvent* event) override;

 private:
  explicit TNetStatForm(QWidget* parent);
  ~TNetStatForm() override;

  TNetStatNaming Naming() const;
  void UpdateActions();
  void ShowPopup(const QPoint& pos);
  void LookUpNames();
  void NameArrived(const TIPAddr& address, const QString& name);
  void NamesFinished();
  void SelectRow(int row);

  TNetStatModel* FModel = nullptr;
  QMenu* FPopup = nullptr;
  QTimer* FTimer = nullptr;
  THostLookup* FLookup = nullptr;
  TTableReader FReader;
  QString FHostName;
  int FColumnIndex = 0;
  bool FAscending = true;
  bool FInTimer = false;
  std::map<TIPAddr, std::string> FNames;  // names that arrived
  std::set<TIPAddr> FNoName;              // asked, and no name came
  std::vector<TIPAddr> FAsking;           // the chain under way
};

}  // namespace tw::gui
