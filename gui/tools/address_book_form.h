// The "Address Book" window: the process-wide book as a list with the columns "Host Name or
// Comment", "MAC Address" and "IP Address", sorted by a header click, with "&New ...",
// "&Edit ..." and "&Delete". Changes apply to the book at once; OK and Cancel both close.
//
// Pick mode (PopUp): another dialog lets the user choose an entry; a double-click or OK with a
// row chosen sets Selected(), SelIP() and SelMAC(). PickFromAddressBook() does all of that.
//
// The book's file commands of the main window: ExportAddressBook() and ImportAddressBook().
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <cstdint>

#include "core/tools/address_book.h"

class QPushButton;
class QTableView;

namespace tw::gui {

// The owner-data list over a book.
class TAddressBookModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TAddressBookModel(TAddressBook& book, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The book changed under the list: rows recounted and redrawn.
  void Refresh();

 private:
  TAddressBook& FBook;
};

class TFormAddressBook : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAddressBook(QWidget* parent = nullptr, TAddressBook& book = AddressBook());

  // Pick mode, set by the caller before the window is shown.
  bool PopUp() const { return FPopUp; }
  void SetPopUp(bool popUp) { FPopUp = popUp; }
  // The results of pick mode.
  bool Selected() const { return FSelected; }
  uint32_t SelIP() const { return FSelIP; }  // wire order, as the book holds it
  const THWAddr& SelMAC() const { return FSelMAC; }

  QTableView* lvAddrBook = nullptr;
  QPushButton* btNew = nullptr;
  QPushButton* btEdit = nullptr;
  QPushButton* btDelete = nullptr;
  TAddressBookModel* Model() const { return FModel; }

  // The buttons and the header, as the user works them.
  void NewEntry();
  void EditEntry();
  void DeleteEntry();
  void lvAddrBookColumnClick(int column);
  // The sort state: column + 1, negative when descending, 0 before the first sort.
  int SortTag() const { return FSortTag; }
  // The chosen row, -1 without one.
  int SelectedRow() const;
  void SelectRow(int row);

  void accept() override;

 private:
  TAddressBook& FBook;
  TAddressBookModel* FModel;
  bool FPopUp = false;
  bool FSelected = false;
  uint32_t FSelIP = 0;
  THWAddr FSelMAC;
  int FSortTag = 0;
  void RowDoubleClicked();
  void UpdateButtons();
  void FitColumns();
};

// Opens the book in pick mode; true with the chosen entry when the user chose one.
bool PickFromAddressBook(QWidget* parent, TBookItem& chosen);

extern const char* const kBookOverwriteQuestion;
// "Your current address book will be overwritten. Do you want to continue?"

// "&Export Address Book": a save dialog, then the file. Errors are shown in a box.
void ExportAddressBook(QWidget* parent);
// "&Import Address Book": an open dialog, the file read whole, the question, then the book is
// replaced and saved with the settings. A file that is not a book leaves the book as it was.
// True when the book was replaced.
bool ImportAddressBook(QWidget* parent);

}  // namespace tw::gui
