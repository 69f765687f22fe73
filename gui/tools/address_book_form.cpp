/*
 * Shows an address book as a read-only three-column table and edits it. The model reads the book
 * by reference and caches nothing. The dialog changes the book directly through New, Edit, Delete
 * and header-click sorting; after each change it resets the model, refits the columns and selects
 * the affected row again. In pick mode a double click or OK records the chosen entry's IP and MAC,
 * which PickFromAddressBook copies out before saving the book. Export and import put file dialogs
 * and message boxes around the book's file routines. Import asks before it replaces the whole
 * book.
 */
#include "gui/tools/address_book_form.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "gui/base/settings_store.h"
#include "gui/base/user_prompts.h"
#include "gui/tools/address_book_change_form.h"

namespace tw::gui {

// Defined outside the anonymous namespace so that the header's extern declaration links to it. It
// is translated with tr only where it is shown.
const char* const kBookOverwriteQuestion =
    "Your current address book will be overwritten. Do you want to continue?";

namespace {

// Captions indexed by header section 0 to 2. The filter uses the "description|pattern" form that
// the prompt requests take.
const char* const kColumnCaptions[] = {"Host Name or Comment", "MAC Address", "IP Address"};
const char* const kBookFileFilter = "Address books|*.xml";

}  // namespace

// Keeps a reference, so the book must outlive the model. Changes to the book reach attached views
// only after Refresh.
TAddressBookModel::TAddressBookModel(TAddressBook& book, QObject* parent)
    : QAbstractTableModel(parent), FBook(book) {}

int TAddressBookModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows, and any valid parent reports none, so views
  // never treat it as a tree.
  return parent.isValid() ? 0 : static_cast<int>(FBook.Count());
}

int TAddressBookModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant TAddressBookModel::data(const QModelIndex& index, int role) const {
  // Only display text is served. The row check makes an index left over from a larger book yield
  // an empty value instead of reading past Count().
  if (role != Qt::DisplayRole || !index.isValid() ||
      static_cast<size_t>(index.row()) >= FBook.Count())
    return {};
  const TBookItem& item = FBook[static_cast<size_t>(index.row())];
  // A column outside the three cases falls through to the empty value below.
  switch (index.column()) {
    case bcName:
      return QString::fromStdString(item.FName);
    case bcMAC:
      return QString::fromStdString(BookMacListText(item.FMAC));
    case bcIP:
      return QString::fromStdString(BookIPText(item.FIP));
  }
  return {};
}

QVariant TAddressBookModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The range check keeps the caption array from being indexed out of bounds; vertical sections
  // get no caption.
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 3)
    return tr(kColumnCaptions[section]);
  return {};
}

// An empty begin/end pair is enough because the model holds no copy of its own; views re-read
// rowCount and data, and their selection is dropped, which is why callers select a row again
// afterwards.
void TAddressBookModel::Refresh() {
  beginResetModel();
  endResetModel();
}

TFormAddressBook::TFormAddressBook(QWidget* parent, TAddressBook& book)
    : QDialog(parent), FBook(book), FModel(new TAddressBookModel(book, this)) {
  setWindowTitle(tr("Address Book"));
  lvAddrBook = new QTableView(this);
  lvAddrBook->setObjectName(QStringLiteral("lvAddrBook"));
  lvAddrBook->setModel(FModel);
  lvAddrBook->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvAddrBook->setSelectionMode(QAbstractItemView::SingleSelection);
  // No in-place editing; entries change only through the change form.
  lvAddrBook->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvAddrBook->setShowGrid(false);
  lvAddrBook->setWordWrap(false);
  lvAddrBook->setAlternatingRowColors(true);
  lvAddrBook->verticalHeader()->hide();
  // Rows are one font height plus 6 pixels tall.
  lvAddrBook->verticalHeader()->setDefaultSectionSize(lvAddrBook->fontMetrics().height() + 6);
  QHeaderView* header = lvAddrBook->horizontalHeader();
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setStretchLastSection(true);
  connect(header, &QHeaderView::sectionClicked, this, &TFormAddressBook::lvAddrBookColumnClick);
  connect(lvAddrBook, &QAbstractItemView::doubleClicked, this, &TFormAddressBook::RowDoubleClicked);
  connect(lvAddrBook->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFormAddressBook::UpdateButtons);
  // Refresh also reaches UpdateButtons through modelReset, so Edit and Delete follow the book even
  // when no selection signal arrives.
  connect(FModel, &QAbstractItemModel::modelReset, this, &TFormAddressBook::UpdateButtons);

  btNew = new QPushButton(tr("&New ..."), this);
  btEdit = new QPushButton(tr("&Edit ..."), this);
  btDelete = new QPushButton(tr("&Delete"), this);
  // Without auto-default, Enter goes to the dialog's default button and not to whichever side
  // button last had focus.
  for (QPushButton* b : {btNew, btEdit, btDelete}) b->setAutoDefault(false);
  connect(btNew, &QPushButton::clicked, this, [this] { Guarded(this, [this] { NewEntry(); }); });
  connect(btEdit, &QPushButton::clicked, this, [this] { Guarded(this, [this] { EditEntry(); }); });
  connect(btDelete, &QPushButton::clicked, this, &TFormAddressBook::DeleteEntry);
  auto* side = new QVBoxLayout;
  side->addWidget(btNew);
  side->addWidget(btEdit);
  side->addWidget(btDelete);
  side->addStretch(1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Connected to the override, so OK records the pick-mode result before closing.
  connect(buttons, &QDialogButtonBox::accepted, this, &TFormAddressBook::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* top = new QHBoxLayout;
  top->addWidget(lvAddrBook, 1);
  top->addLayout(side);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(buttons);
  resize(560, 340);
  FitColumns();
  // Edit and Delete start disabled until a row is chosen.
  UpdateButtons();
}

int TFormAddressBook::SelectedRow() const {
  const QModelIndexList rows = lvAddrBook->selectionModel()->selectedRows();
  // Single selection, so at most one row is selected and the first is that row.
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TFormAddressBook::SelectRow(int row) {
  // Any row out of range, including -1 or any row of an empty book, clears the selection instead.
  if (row < 0 || row >= FModel->rowCount()) {
    lvAddrBook->clearSelection();
    return;
  }
  lvAddrBook->selectRow(row);
  lvAddrBook->scrollTo(FModel->index(row, 0));
}

void TFormAddressBook::UpdateButtons() {
  const bool selected = SelectedRow() >= 0;
  btEdit->setEnabled(selected);
  btDelete->setEnabled(selected);
}

void TFormAddressBook::FitColumns() {
  // Each column as wide as its longest text, the last one filling the rest.
  lvAddrBook->resizeColumnsToContents();
  // Only the first two columns get a 120-pixel floor; for example, a MAC column whose text fits in
  // 80 pixels is widened to 120. The last column stretches to fill the rest.
  for (int c = 0; c < 2; ++c)
    lvAddrBook->setColumnWidth(c, std::max(lvAddrBook->columnWidth(c), 120));
}

void TFormAddressBook::NewEntry() {
  TAddressBookChangeForm form(this);
  form.setWindowTitle(tr("Add entry"));
  // A cancelled form leaves the book untouched.
  if (Prompts().ExecDialog(&form) != QDialog::Accepted) return;
  FBook.Add(form.Item());
  FModel->Refresh();
  FitColumns();
  SelectRow(FModel->rowCount() - 1);
}

void TFormAddressBook::EditEntry() {
  const int row = SelectedRow();
  if (row < 0) return;
  TAddressBookChangeForm form(this);
  form.setWindowTitle(tr("Edit entry"));
  // The form starts with the current entry. The result replaces it at the same index, so the same
  // row is selected again afterwards.
  form.SetItem(FBook[static_cast<size_t>(row)]);
  if (Prompts().ExecDialog(&form) != QDialog::Accepted) return;
  FBook.Replace(static_cast<size_t>(row), form.Item());
  FModel->Refresh();
  FitColumns();
  SelectRow(row);
}

void TFormAddressBook::DeleteEntry() {
  const int row = SelectedRow();
  if (row < 0) return;
  FBook.Delete(static_cast<size_t>(row));
  FModel->Refresh();
  // The selection stays at the deleted index, or moves to the new last row. For example, deleting
  // index 4 of 5 rows gives min(4, 3) = 3; deleting the only row gives -1, which clears the
  // selection.
  SelectRow(std::min(row, FModel->rowCount() - 1));
}

void TFormAddressBook::lvAddrBookColumnClick(int column) {
  if (FBook.Empty()) return;
  // Clicking the same column flips the sign, and another column starts ascending. For example, the
  // first click on column 1 gives 2, the next gives -2, and then column 0 gives 1.
  FSortTag = std::abs(FSortTag) == column + 1 ? -FSortTag : column + 1;
  // The chosen entry stays chosen where the sort puts it.
  const int row = SelectedRow();
  // A copy, because the sort moves items; after the sort the entry is found again by equality, and
  // the first equal entry wins.
  const TBookItem chosen = row >= 0 ? FBook[static_cast<size_t>(row)] : TBookItem();
  FBook.Sort(static_cast<TBookColumn>(column), FSortTag > 0,
             [](const std::string& a, const std::string& b) {
               // Returns a negative, zero or positive order, following the user's locale.
               return QString::fromStdString(a).localeAwareCompare(QString::fromStdString(b));
             });
  FModel->Refresh();
  lvAddrBook->horizontalHeader()->setSortIndicatorShown(true);
  lvAddrBook->horizontalHeader()->setSortIndicator(
      column, FSortTag > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
  if (row >= 0) {
    const auto it = std::find(FBook.begin(), FBook.end(), chosen);
    // If the entry is not found, the index equals Count(), and SelectRow clears the selection.
    SelectRow(static_cast<int>(it - FBook.begin()));
  }
}

void TFormAddressBook::RowDoubleClicked() {
  // In pick mode a double click means OK; otherwise it opens the entry for editing.
  if (FPopUp)
    accept();
  else
    Guarded(this, [this] { EditEntry(); });
}

void TFormAddressBook::accept() {
  const int row = SelectedRow();
  // OK without a chosen row still closes, but Selected() stays false. Outside pick mode nothing is
  // recorded.
  if (FPopUp && row >= 0) {
    const TBookItem& item = FBook[static_cast<size_t>(row)];
    FSelected = true;
    FSelIP = item.FIP;
    FSelMAC = item.FMAC;
  }
  QDialog::accept();
}

bool PickFromAddressBook(QWidget* parent, TBookItem& chosen) {
  TFormAddressBook form(parent);
  form.SetPopUp(true);
  // A pick needs both OK and a chosen row.
  const bool picked = Prompts().ExecDialog(&form) == QDialog::Accepted && form.Selected();
  if (picked) {
    chosen.FIP = form.SelIP();
    chosen.FMAC = form.SelMAC();
  }
  // Entries made or changed while picking are kept like any other change of the book.
  SaveAddressBook();
  return picked;
}

void ExportAddressBook(QWidget* parent) {
  const QString file = Prompts().SaveFileName(
      parent, {QObject::tr("Export Address Book"), kBookFileFilter, QStringLiteral("xml"), true});
  // An empty name means the dialog was cancelled.
  if (file.isEmpty()) return;
  try {
    ExportBook(AddressBook().Items(), file.toStdString());
  } catch (const std::exception& e) {
    // Only errors derived from std::exception are caught and shown.
    ErrorBox(parent, QString::fromStdString(e.what()));
  }
}

bool ImportAddressBook(QWidget* parent) {
  const QString file = Prompts().OpenFileName(
      parent, {QObject::tr("Import Address Book"), kBookFileFilter, QStringLiteral("xml"), false});
  if (file.isEmpty()) return false;
  std::vector<TBookItem> items;
  std::vector<std::string> refused;
  try {
    // The whole file is read before the question, so a file that cannot be read returns false and
    // leaves the book as it was.
    items = ReadBookFile(file.toStdString(), &refused);
  } catch (const std::exception& e) {
    ErrorBox(parent, QString::fromStdString(e.what()));
    return false;
  }
  // Cancel at this point also leaves the book unchanged.
  if (Prompts().Message(parent, QMessageBox::Question, QStringLiteral("Tarnwick"),
                        QObject::tr(kBookOverwriteQuestion),
                        QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return false;
  AddressBook().Assign(std::move(items));
  SaveAddressBook();
  if (!refused.empty()) {
    // The entries that make no sense were left out: say how many, and why (the first ones).
    QString text = refused.size() == 1
                       ? QObject::tr("1 entry of the file was refused and not imported:")
                       : QObject::tr("%1 entries of the file were refused and not imported:")
                             .arg(refused.size());
    // At most ten reasons are listed. For example, 13 refused entries give ten lines plus "... and
    // 3 more".
    constexpr size_t kShown = 10;
    for (size_t i = 0; i < refused.size() && i < kShown; ++i)
      text += u'\n' + QString::fromStdString(refused[i]);
    if (refused.size() > kShown)
      text += QObject::tr("\n... and %1 more").arg(refused.size() - kShown);
    Prompts().Message(parent, QMessageBox::Warning, QStringLiteral("Tarnwick"), text,
                      QMessageBox::Ok);
  }
  return true;
}

}  // namespace tw::gui
