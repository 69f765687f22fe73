// The two small dialogs of the filter editor that edit one address rule: two addresses and the
// direction between them ("<=>", "=>", "<="). A double-click on an address field opens the
// address book to take the address of one of its entries.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;

namespace tw::gui {

class TIPv4Edit;

// "Address 1 is an invalid MAC address" / "Address 2 ...".
QString InvalidMacText(int field);

class TFilterMacAddressesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFilterMacAddressesForm(QWidget* parent = nullptr);

  // Addresses as twelve upper-case hexadecimal digits once OK accepted them; an empty field is
  // the zero address (any).
  QString Address1() const;
  QString Address2() const;
  QString Direction() const;
  // Fills the dialog from a rule row; the direction by its text ("<=>" for an unknown one).
  void SetRule(const QString& address1, const QString& direction, const QString& address2);

  QLineEdit* edAddress1 = nullptr;
  QLineEdit* edAddress2 = nullptr;
  QComboBox* cbDirection = nullptr;

  // Opens the address book for an address field (1 or 2) and writes the chosen entry's MAC.
  void PickAddress(int field);
  // Checks both addresses; an invalid one is reported, focused, and the dialog stays open.
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class TFilterIpAddressesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFilterIpAddressesForm(QWidget* parent = nullptr);

  // Dotted decimal ("0.0.0.0" for an empty field).
  QString Address1() const;
  QString Address2() const;
  QString Direction() const;
  void SetRule(const QString& address1, const QString& direction, const QString& address2);

  TIPv4Edit* edAddress1 = nullptr;
  TIPv4Edit* edAddress2 = nullptr;
  QComboBox* cbDirection = nullptr;

  // Opens the address book for an address field (1 or 2) and writes the chosen entry's IPv4
  // address.
  void PickAddress(int field);
  // An address with an octet above 255 is reported, focused, and the dialog stays open.
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tw::gui
