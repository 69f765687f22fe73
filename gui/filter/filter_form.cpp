// The filter editor's frame: the page list, the hardware and protocol pages, filling and reading
// back, and OK. The other pages are built in filter_form_*.cpp.
#include "gui/filter/filter_form.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/filter/filter_protocols.h"
#include "gui/base/user_prompts.h"
#include "gui/widgets/radio_group.h"
#include "gui/widgets/script_editor.h"

static void InitFilterResources() {
  Q_INIT_RESOURCE(filter);
}

namespace tw::gui {

// The dialog's message texts, defined once here and declared extern in the header so every page
// file shows the same strings.
const char* const kSelectItemToEdit = "Please select an item to edit";
const char* const kSelectFilterToEdit = "Please select a filter to edit";
const char* const kNothingToDelete = "There is nothing to delete";
const char* const kSelectItemToDelete = "Please select an item to delete";
const char* const kSelectEntryToDelete = "Please select an entry to delete";
const char* const kEnterValidPort = "Please enter a valid port number";
const char* const kHexSequenceIncorrect = "The hexadecimal sequence is incorrect";
const char* const kHexEditIncorrect = "The HEX sequence is incorrect";
const char* const kScriptMustCompile = "The script must be compiled before use";
const char* const kCompilationSuccessful = "Compilation successful";
const char* const kUnableToCompile = "Unable to compile program";

namespace {

// One row per page: the caption shown in the page list, the object name PageName reports, and the
// icon file stem under ":/filter/icons/".
struct TPageEntry {
  const char* Caption;
  const char* Name;
  const char* Icon;
};
// Indexed by TPage, so the rows must follow the enum's order. The constructor, PageName and
// ShowPage all use one TPage value as the index into this table, the stack and the page list. For
// example, pgPorts is 4, so its row is "Ports"/"FILTER_PORT" and its page is the fifth in the
// stack.
constexpr TPageEntry kPages[TFilterForm::pgCount] = {
    {"Hardware Filter", "FILTER_HW", "page_hardware"},
    {"Protocols", "FILTER_PR", "page_protocols"},
    {"MAC Addresses", "FILTER_MAC", "page_mac"},
    {"IP Addresses", "FILTER_IP", "page_ip"},
    {"Ports", "FILTER_PORT", "page_ports"},
    {"Data Filter", "FILTER_DATA", "page_data"},
    {"Advanced Filter", "FILTER_BPF", "page_script"},
};

// Builds the resource path from the stem; for example "page_ip" gives
// ":/filter/icons/page_ip.svg".
QIcon PageIcon(const char* name) {
  // A function-local static initializer runs once, on the first call, so the resources are
  // registered before any icon lookup and not again after that.
  static const bool loaded = [] {
    InitFilterResources();
    return true;
  }();
  (void)loaded;
  return QIcon(QStringLiteral(":/filter/icons/%1.svg").arg(QLatin1String(name)));
}

// Appends a checkable, selectable item that cannot be edited and starts unchecked. An empty tip
// leaves the item with no tooltip.
QListWidgetItem* CheckItem(QListWidget* list, const QString& caption, const QString& tip) {
  auto* item = new QListWidgetItem(caption, list);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
  if (!tip.isEmpty()) item->setToolTip(tip);
  return item;
}

}  // namespace

TFilterForm::TFilterForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Filter Settings"));
  lvFilters = new QListWidget(this);
  lvFilters->setObjectName(QStringLiteral("lvFilters"));
  lvFilters->setIconSize(QSize(32, 32));
  lvFilters->setSpacing(2);
  FPages = new QStackedWidget(this);
  using TCreate = QWidget* (TFilterForm::*)();
  // Indexed by TPage like kPages. The two null slots are the MAC and IP pages, which share
  // CreateRulesPage and differ only in the flag passed to it.
  const TCreate creators[] = {&TFilterForm::CreateHardwarePage,
                              &TFilterForm::CreateProtocolsPage,
                              nullptr,
                              nullptr,
                              &TFilterForm::CreatePortsPage,
                              &TFilterForm::CreateDataPage,
                              &TFilterForm::CreateScriptPage};
  for (int p = 0; p < pgCount; ++p) {
    // Example: p == pgMAC (2) has no creator, so it gets CreateRulesPage(true); p == pgIP (3) gets
    // CreateRulesPage(false).
    QWidget* page = creators[p] ? (this->*creators[p])() : CreateRulesPage(p == pgMAC);
    page->setObjectName(QLatin1String(kPages[p].Name));
    FPages->addWidget(page);
    // Pages and list items are added in the same loop, so the stack index, the list row and the
    // TPage value stay equal. The row-to-page connection below depends on this.
    new QListWidgetItem(PageIcon(kPages[p].Icon), tr(kPages[p].Caption), lvFilters);
  }
  // Measured only after every item exists. The list is then just wide enough for the widest
  // caption and icon, plus both frame edges and 8 pixels.
  lvFilters->setFixedWidth(lvFilters->sizeHintForColumn(0) + 2 * lvFilters->frameWidth() + 8);
  // Choosing a row shows the page with the same index. ShowPage reaches the stack only through
  // this connection.
  connect(lvFilters, &QListWidget::currentRowChanged, FPages, &QStackedWidget::setCurrentIndex);
  // Done after connecting, so the change from no row to row 0 already drives the stack.
  lvFilters->setCurrentRow(0);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(tr("&OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
  QPushButton* help = buttons->addButton(tr("&Help"), QDialogButtonBox::HelpRole);
  ok->setDefault(true);
  // Goes to the overridden accept, so OK passes the script check before the dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &TFilterForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [] { OpenHelpManual(); });

  auto* top = new QHBoxLayout;
  top->addWidget(lvFilters);
  top->addWidget(FPages, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(buttons);
  resize(700, 470);
  UpdateScriptControls();
}

// Returns the page's object name; for example, pgData gives "FILTER_DATA". A value outside 0 to
// pgCount-1, such as pgCount itself, gives an empty string.
QString TFilterForm::PageName(TPage page) {
  return page >= 0 && page < pgCount ? QLatin1String(kPages[page].Name) : QString();
}

void TFilterForm::ShowPage(TPage page) {
  // Sets the list row rather than the stack, so the highlighted list entry and the shown page
  // cannot disagree.
  lvFilters->setCurrentRow(page);
}

TFilterForm::TPage TFilterForm::CurrentPage() const {
  // Read from the stack. The list row holds the same index because of the constructor's
  // connection.
  return static_cast<TPage>(FPages->currentIndex());
}

QString TFilterForm::CurrentPageName() const {
  return PageName(CurrentPage());
}

QWidget* TFilterForm::CreateHardwarePage() {
  auto* page = new QWidget(this);
  rgHardware = new TRadioGroup(
      tr("Hardware Filter"),
      {tr("Promiscuous"), tr("Owner All"), tr("Owner Received"), tr("Broadcast")}, page);
  rgHardware->setObjectName(QStringLiteral("rgHardware"));
  rgHardware->setToolTip(
      tr("Here you can select a hardware filter for the packets that will be "
         "accepted by a network adapter"));
  // Promiscuous is the default until SetValues fills the form.
  rgHardware->SetItemIndex(hmPromisc);
  auto* note = new QLabel(tr("To capture data from an Ethernet adapter, choose the Promiscuous "
                             "mode. To capture data from a wireless adapter, choose Owner All or "
                             "Owner Received."),
                          page);
  note->setWordWrap(true);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(rgHardware);
  layout->addWidget(note);
  layout->addStretch(1);
  return page;
}

QWidget* TFilterForm::CreateProtocolsPage() {
  auto* page = new QWidget(this);
  lvEthProto = new QListWidget(page);
  lvEthProto->setObjectName(QStringLiteral("lvEthProto"));
  // The Ethernet list follows the order of FilterFrameEntries(). SetValues, Values and
  // IpProtoClicked address its items by that same index.
  for (const TFilterFrameEntry& e : FilterFrameEntries())
    CheckItem(lvEthProto, QString::fromStdString(e.Caption), QString::fromStdString(e.Tip));
  lvIpProto = new QListWidget(page);
  lvIpProto->setObjectName(QStringLiteral("lvIpProto"));
  // One item per IP-layer index k. Item k stands for bit k of ProtoIPLayer, and its tooltip shows
  // the protocol number at index k of kFilterIPLayerProtocols.
  for (int k = 0; k < kFilterIPLayerCount; ++k)
    CheckItem(lvIpProto, QString::fromStdString(FilterIPLayerCaption(k)),
              tr("IP protocol %1").arg(kFilterIPLayerProtocols[static_cast<size_t>(k)]));
  // Checking an IP-level protocol selects IP frames too (the IP-level test needs them).
  connect(lvIpProto, &QListWidget::itemChanged, this, &TFilterForm::IpProtoClicked);
  rgProtoMode = new TRadioGroup(tr("Filter mode"),
                                {tr("&Inclusive (Capture)"), tr("&Exclusive (Ignore)")}, page);
  rgProtoMode->SetItemIndex(fmInclusive);

  // Puts a list under a label in a box with no margins. The label is the list's buddy, so the
  // label's mnemonic moves focus to the list.
  auto boxed = [page](const QString& title, QWidget* list) {
    auto* box = new QWidget(page);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, box);
    label->setBuddy(list);
    l->addWidget(label);
    l->addWidget(list, 1);
    return box;
  };
  auto* lists = new QHBoxLayout;
  lists->addWidget(boxed(tr("Ethernet frames"), lvEthProto), 1);
  lists->addWidget(boxed(tr("IP protocol layer frames"), lvIpProto), 1);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(lists, 1);
  layout->addWidget(rgProtoMode);
  return page;
}

// Runs on every item change, including unchecks. It only ever checks the IP entry and never clears
// it, so unchecking the last IP protocol leaves IP frames selected. It stops at the first checked
// item it finds.
void TFilterForm::IpProtoClicked() {
  for (int i = 0; i < lvIpProto->count(); ++i) {
    if (lvIpProto->item(i)->checkState() == Qt::Checked) {
      lvEthProto->item(1)->setCheckState(Qt::Checked);  // the IP entry (0x0800)
      return;
    }
  }
}

// Every control is overwritten, and each list is cleared before refilling, so a second call
// replaces the earlier values rather than adding to them.
void TFilterForm::SetValues(const TFilterEditorValues& v) {
  rgHardware->SetItemIndex(v.HardwareMode);
  rgProtoMode->SetItemIndex(v.FilterModeProto);
  rgMacMode->SetItemIndex(v.FilterModeMAC);
  rgIpMode->SetItemIndex(v.FilterModeIP);
  rgPortMode->SetItemIndex(v.FilterModePorts);
  rgDataMode->SetItemIndex(v.DataFilterMode);
  {
    // Filling shows the filter as it is: the IP entry follows the file, not the click rule.
    QSignalBlocker block(lvIpProto);
    const auto& frames = FilterFrameEntries();
    for (size_t k = 0; k < frames.size(); ++k)
      lvEthProto->item(static_cast<int>(k))
          ->setCheckState(v.ProtoFrame >> frames[k].Member & 1 ? Qt::Checked : Qt::Unchecked);
    for (int k = 0; k < kFilterIPLayerCount; ++k)
      lvIpProto->item(k)->setCheckState(v.ProtoIPLayer >> k & 1 ? Qt::Checked : Qt::Unchecked);
  }
  lvMacFilter->clear();
  for (const TFilterAddrRow& r : v.MacRows)
    AddRuleRow(lvMacFilter, QString::fromStdString(r.Address1), QString::fromStdString(r.Direction),
               QString::fromStdString(r.Address2));
  lvIpFilter->clear();
  for (const TFilterAddrRow& r : v.IpRows)
    AddRuleRow(lvIpFilter, QString::fromStdString(r.Address1), QString::fromStdString(r.Direction),
               QString::fromStdString(r.Address2));
  lbPorts->clear();
  for (const std::string& p : v.Ports) lbPorts->addItem(QString::fromStdString(p));
  lvDataFilter->setRowCount(0);
  for (const TFilterDataRow& d : v.DataRows)
    AddDataRow(QString::fromStdString(d.Data), QString::fromStdString(d.Type),
               QString::fromStdString(d.Offset));
  cbEnableScript->setChecked(v.EnableScript);
  ScriptText->SetText(QString::fromStdString(v.ScriptText));
  // Called after the checkbox and the script text are set, so it sees the loaded values.
  UpdateScriptControls();
}

// Works the reverse way from SetValues. The bitsets start at zero, and only checked items add
// their bits.
TFilterEditorValues TFilterForm::Values() const {
  TFilterEditorValues v;
  // Each radio index is cut to its low 8 bits before the cast to its enum type.
  v.HardwareMode = static_cast<THardwareMode>(rgHardware->ItemIndex() & 0xFF);
  v.FilterModeProto = static_cast<TFilterMode>(rgProtoMode->ItemIndex() & 0xFF);
  v.FilterModeMAC = static_cast<TFilterMode>(rgMacMode->ItemIndex() & 0xFF);
  v.FilterModeIP = static_cast<TFilterMode>(rgIpMode->ItemIndex() & 0xFF);
  v.FilterModePorts = static_cast<TFilterMode>(rgPortMode->ItemIndex() & 0xFF);
  v.DataFilterMode = static_cast<TDataFilterMode>(rgDataMode->ItemIndex() & 0xFF);
  const auto& frames = FilterFrameEntries();
  for (size_t k = 0; k < frames.size(); ++k)
    if (lvEthProto->item(static_cast<int>(k))->checkState() == Qt::Checked)
      v.ProtoFrame |= static_cast<TFilterFrameSet>(1u << frames[k].Member);
  for (int k = 0; k < kFilterIPLayerCount; ++k)
    if (lvIpProto->item(k)->checkState() == Qt::Checked) v.ProtoIPLayer |= 1u << k;
  // Reads the top-level rows in display order, taking columns 0, 1 and 2 as Address1, Direction
  // and Address2.
  auto rows = [](QTreeWidget* list) {
    std::vector<TFilterAddrRow> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = list->topLevelItem(i);
      rows.push_back(
          {item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()});
    }
    return rows;
  };
  v.MacRows = rows(lvMacFilter);
  v.IpRows = rows(lvIpFilter);
  for (int i = 0; i < lbPorts->count(); ++i)
    v.Ports.push_back(lbPorts->item(i)->text().toStdString());
  // AddDataRow fills all three columns of every row, so item(r, c) is never null here.
  for (int r = 0; r < lvDataFilter->rowCount(); ++r)
    v.DataRows.push_back({lvDataFilter->item(r, 0)->text().toStdString(),
                          lvDataFilter->item(r, 1)->text().toStdString(),
                          lvDataFilter->item(r, 2)->text().toStdString()});
  v.EnableScript = cbEnableScript->isChecked();
  v.ScriptText = ScriptText->Text().toStdString();
  return v;
}

// Only focus arriving is recorded. Focus moving to any other control leaves the flag as it was, so
// "&Add" acts on whichever of the two was entered last. It always returns the base result, so no
// event is swallowed.
bool TFilterForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == edCustomPort) ActiveControlCustom = true;
    if (watched == lbWellKnownPorts) ActiveControlCustom = false;
  }
  return QDialog::eventFilter(watched, event);
}

void TFilterForm::accept() {
  // A disabled script is never compiled, so OK goes through whatever its text is. On failure the
  // script page is shown before the message, so the editor's report is visible.
  if (cbEnableScript->isChecked() && !CompileScript()) {
    ShowPage(pgScript);
    ErrorBox(this, tr(kScriptMustCompile));
    return;
  }
  QDialog::accept();
}

}  // namespace tw::gui
