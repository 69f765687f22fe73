// The entry dialog of the address book ("Add entry" / "Edit entry"): a name or comment, a MAC
// address and an IPv4 address. OK refuses an invalid MAC address and an empty name.
//
// Other windows add hosts with AddToAddressBook(), which opens the dialog filled with what they
// know and appends the entry when the user confirms it.
#pragma once

#include <QDialog>
#include <cstdint>

#include "core/tools/address_book.h"

class QLineEdit;

namespace tw::gui {

class TIPv4Edit;

extern const char* const kBookInvalidMac;   // "The entered address is an invalid MAC address"
extern const char* const kBookNameMissing;  // "Please enter a host name or comment"

class TAddressBookChangeForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAddressBookChangeForm(QWidget* parent = nullptr);

  // The IPv4 address edit as a number in host order.
  uint32_t GetAddr() const;
  void SetAddr(uint32_t hostOrder);

  // The whole entry: the name as typed, the MAC parsed (all zero when the field is empty), the
  // address in wire order.
  TBookItem Item() const;
  void SetItem(const TBookItem& item);

  QLineEdit* leName = nullptr;
  QLineEdit* leMacAddr = nullptr;
  TIPv4Edit* edIPAddr = nullptr;

  // OK: the checks, in order; the dialog stays open when one fails.
  void accept() override;
};

// Opens "Add entry" filled with `proposal` (any field may be empty) and appends the confirmed
// entry to the process-wide book, which is saved with the settings at once. True when added.
bool AddToAddressBook(QWidget* parent, const TBookItem& proposal);

}  // namespace tw::gui
