// The filter editor, "Filter Settings": seven pages chosen from a list on the left (hardware
// filter, protocols, MAC addresses, IP addresses, ports, data filter, advanced script). The
// dialog holds no filter: it is filled from TFilterEditorValues and gives them back, and the
// caller applies them (ApplyFilterEditor) after OK. EditFilter() in filter_commands.h does all
// of that for a filter.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/filter/filter_editor.h"

class QComboBox;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;

namespace tw::gui {

class TRadioGroup;
class TScriptEditor;

// The messages of the dialog.
extern const char* const kSelectItemToEdit;       // "Please select an item to edit"
extern const char* const kSelectFilterToEdit;     // "Please select a filter to edit"
extern const char* const kNothingToDelete;        // "There is nothing to delete"
extern const char* const kSelectItemToDelete;     // "Please select an item to delete"
extern const char* const kSelectEntryToDelete;    // "Please select an entry to delete"
extern const char* const kEnterValidPort;         // "Please enter a valid port number"
extern const char* const kHexSequenceIncorrect;   // "The hexadecimal sequence is incorrect"
extern const char* const kHexEditIncorrect;       // "The HEX sequence is incorrect"
extern const char* const kScriptMustCompile;      // "The script must be compiled before use"
extern const char* const kCompilationSuccessful;  // "Compilation successful"
extern const char* const kUnableToCompile;        // "Unable to compile program"

struct TWellKnownPort {
  const char* Name;  // the service name; the list shows it in upper case
  uint16_t Port;
};
// The "Well-known TCP/UDP ports" list's entries, in the list's order (by caption).
const std::vector<TWellKnownPort>& WellKnownPorts();

// The "Filtered" port list: takes the well-known ports dragged onto it.
class TPortDropList : public QListWidget {
  Q_OBJECT

 public:
  explicit TPortDropList(QWidget* parent = nullptr);
  // Called with the ports a drop brings.
  std::function<void(const std::vector<uint16_t>&)> OnDropPorts;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

class TFilterForm : public QDialog {
  Q_OBJECT

 public:
  enum TPage { pgHardware, pgProtocols, pgMAC, pgIP, pgPorts, pgData, pgScript, pgCount };

  explicit TFilterForm(QWidget* parent = nullptr);

  // Filling and reading back.
  void SetValues(const TFilterEditorValues& values);
  TFilterEditorValues Values() const;

  void ShowPage(TPage page);
  TPage CurrentPage() const;
  // "FILTER_HW", "FILTER_PR", "FILTER_MAC", "FILTER_IP", "FILTER_PORT", "FILTER_DATA",
  // "FILTER_BPF".
  QString CurrentPageName() const;
  static QString PageName(TPage page);

  // The page list and the pages' controls.
  QListWidget* lvFilters = nullptr;
  TRadioGroup* rgHardware = nullptr;
  QListWidget* lvEthProto = nullptr;
  QListWidget* lvIpProto = nullptr;
  TRadioGroup* rgProtoMode = nullptr;
  QTreeWidget* lvMacFilter = nullptr;
  TRadioGroup* rgMacMode = nullptr;
  QTreeWidget* lvIpFilter = nullptr;
  TRadioGroup* rgIpMode = nullptr;
  TPortDropList* lbPorts = nullptr;
  QListWidget* lbWellKnownPorts = nullptr;
  QLineEdit* edCustomPort = nullptr;
  TRadioGroup* rgPortMode = nullptr;
  QTableWidget* lvDataFilter = nullptr;
  TRadioGroup* rgDataMode = nullptr;
  QSpinBox* edOffset = nullptr;
  QComboBox* cbValueType = nullptr;
  QLineEdit* edSearchWhat = nullptr;
  QCheckBox* cbEnableScript = nullptr;
  TScriptEditor* ScriptText = nullptr;
  QPushButton* btCompile = nullptr;
  QPushButton* btExamples = nullptr;
  QMenu* ExamplesMenu() const { return FExamplesMenu; }

  // Whether the custom-port edit (true) or the well-known list (false) was entered last.
  bool ActiveControlCustom = true;

  // The buttons of the pages, as the user presses them.
  void MacAdd();
  void MacEdit();
  void MacDelete();
  void IpAdd();
  void IpEdit();
  void IpDelete();
  void PortAdd();
  void PortDelete();
  void AddPorts(const std::vector<uint16_t>& ports);
  void DataAdd();
  void DataDelete();
  // "&Compile": true when the script compiled; the editor shows the outcome and every report.
  bool CompileScript();
  // A sample of "&Examples" ("ARP", "ICMP", "SMTP") replaces the script.
  void LoadExample(const QString& name);

  // OK: refused while an enabled script does not compile.
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QStackedWidget* FPages = nullptr;
  QMenu* FExamplesMenu = nullptr;
  int FValueType = 0;  // the "Add value as" entry the search text is written in
  QWidget* CreateHardwarePage();
  QWidget* CreateProtocolsPage();
  QWidget* CreateRulesPage(bool mac);
  QWidget* CreatePortsPage();
  QWidget* CreateDataPage();
  QWidget* CreateScriptPage();
  void IpProtoClicked();
  void UpdateScriptControls();
  void SearchTypeChanged();
  void AddRuleRow(QTreeWidget* list, const QString& a1, const QString& dir, const QString& a2);
  void EditRule(bool mac);
  void DeleteRule(QTreeWidget* list);
  void AddDataRow(const QString& data, const QString& type, const QString& offset);
};

}  // namespace tw::gui
