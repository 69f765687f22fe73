/*
 * A dialog edits one address-book entry. SetItem fills the fields from a TBookItem, turning its
 * wire-order IPv4 address into the host-order number the edit uses; Item does the reverse.
 * accept() checks the MAC, then the IP, then the name, focusing the first bad field and keeping
 * the dialog open. AddToAddressBook runs the dialog, appends the confirmed entry and saves the
 * book.
 */
#include "gui/tools/address_book_change_form.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/filter/filter_ip.h"
#include "gui/base/settings_store.h"
#include "gui/base/user_prompts.h"
#include "gui/widgets/ipv4_edit.h"

namespace tw::gui {

const char* const kBookInvalidMac = "The entered address is an invalid MAC address";
const char* const kBookNameMissing = "Please enter a host name or comment";

namespace {

// Reads the four bytes in memory order, most significant first, so the result does not depend on
// the CPU's byte order. The bytes 192,168,0,1 give 0xC0A80001.
uint32_t WireToHost(uint32_t wire) {
  const auto* b = reinterpret_cast<const uint8_t*>(&wire);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The inverse of WireToHost: the highest byte goes first in memory, so HostToWire(0xC0A80001)
// stores 192,168,0,1.
uint32_t HostToWire(uint32_t host) {
  uint32_t wire = 0;
  auto* b = reinterpret_cast<uint8_t*>(&wire);
  b[0] = static_cast<uint8_t>(host >> 24);
  b[1] = static_cast<uint8_t>(host >> 16);
  b[2] = static_cast<uint8_t>(host >> 8);
  b[3] = static_cast<uint8_t>(host);
  return wire;
}

}  // namespace

TAddressBookChangeForm::TAddressBookChangeForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Add entry"));
  leName = new QLineEdit(this);
  leName->setObjectName(QStringLiteral("leName"));
  leName->setMaxLength(kBookNameMaxLength);
  leMacAddr = new QLineEdit(this);
  leMacAddr->setObjectName(QStringLiteral("leMacAddr"));
  // Seventeen characters leave room for six two-digit groups with five separators. The placeholder
  // shows the shorter form without them.
  leMacAddr->setMaxLength(17);
  leMacAddr->setPlaceholderText(QStringLiteral("001A2B3C4D5E"));
  // Typed letters become upper case.
  connect(leMacAddr, &QLineEdit::textEdited, this, [this](const QString& text) {
    // setText moves the cursor to the end, so the position is saved and restored. Upper-casing
    // keeps the length of ASCII text, so the old position stays valid.
    const int pos = leMacAddr->cursorPosition();
    leMacAddr->setText(text.toUpper());
    leMacAddr->setCursorPosition(pos);
  });
  edIPAddr = new TIPv4Edit(this);
  edIPAddr->setObjectName(QStringLiteral("edIPAddr"));

  auto* name = new QLabel(tr("Host Name or Comment"), this);
  name->setBuddy(leName);
  auto* mac = new QLabel(tr("MAC Address"), this);
  mac->setBuddy(leMacAddr);
  auto* ip = new QLabel(tr("IP Address"), this);
  ip->setBuddy(edIPAddr);
  auto* grid = new QGridLayout;
  grid->addWidget(name, 0, 0, 1, 2);
  grid->addWidget(leName, 1, 0, 1, 2);
  grid->addWidget(mac, 2, 0);
  grid->addWidget(ip, 2, 1);
  grid->addWidget(leMacAddr, 3, 0);
  grid->addWidget(edIPAddr, 3, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &TAddressBookChangeForm::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addWidget(buttons);
  // The width starts at 360; the height is what the layout asks for.
  resize(360, sizeHint().height());
}

uint32_t TAddressBookChangeForm::GetAddr() const {
  return edIPAddr->Address();
}

void TAddressBookChangeForm::SetAddr(uint32_t hostOrder) {
  edIPAddr->SetAddress(hostOrder);
}

TBookItem TAddressBookChangeForm::Item() const {
  TBookItem item;
  item.FName = leName->text().toStdString();
  const QString mac = leMacAddr->text().trimmed();
  // An empty field leaves the MAC at its default value.
  if (!mac.isEmpty()) item.FMAC = BookMacFromText(mac.toStdString());
  item.FIP = HostToWire(GetAddr());
  return item;
}

void TAddressBookChangeForm::SetItem(const TBookItem& item) {
  leName->setText(QString::fromStdString(item.FName));
  leMacAddr->setText(QString::fromStdString(BookMacText(item.FMAC)));
  SetAddr(WireToHost(item.FIP));
}

void TAddressBookChangeForm::accept() {
  const QString mac = leMacAddr->text().trimmed();
  // An empty MAC passes; only typed text must parse.
  if (!mac.isEmpty() && !IsBookMacText(mac.toStdString())) {
    leMacAddr->setFocus();
    ErrorBox(this, tr(kBookInvalidMac));
    return;
  }
  if (!edIPAddr->IsValid()) {
    edIPAddr->setFocus();
    ErrorBox(this, tr("The entered IP address is invalid: %1").arg(edIPAddr->Problem()));
    return;
  }
  if (leName->text().trimmed().isEmpty()) {
    leName->setFocus();
    Warning(this, tr(kBookNameMissing));
    return;
  }
  QDialog::accept();
}

bool AddToAddressBook(QWidget* parent, const TBookItem& proposal) {
  TAddressBookChangeForm form(parent);
  form.setWindowTitle(QObject::tr("Add entry"));
  form.SetItem(proposal);
  // SetItem would write a zero MAC as text. Clearing the field lets it pass the MAC check as
  // empty.
  if (proposal.FMAC.IsZero()) form.leMacAddr->clear();  // nothing known rather than zeros
  if (Prompts().ExecDialog(&form) != QDialog::Accepted) return false;
  // Item() is read only after accept() has passed every check.
  AddressBook().Add(form.Item());
  // The book is saved at once, so the entry is kept even if the program ends before the settings
  // are written.
  SaveAddressBook();
  return true;
}

}  // namespace tw::gui
