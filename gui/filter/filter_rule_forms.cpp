/*
 * Implements the two rule dialogs used by the filter editor. Each constructor builds two address
 * fields and a direction box, then places them with the shared helpers in the anonymous namespace.
 * The dialog installs itself as event filter on both fields, so a double-click reaches PickAddress
 * and fills that field from the address book. accept() checks both fields and closes only when
 * they pass. A caller fills an existing rule with SetRule before running the dialog and reads
 * Address1, Direction and Address2 once it was accepted.
 */
#include "gui/filter/filter_rule_forms.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/filter/filter_ip.h"
#include "core/filter/filter_mac.h"
#include "gui/base/user_prompts.h"
#include "gui/tools/address_book_form.h"
#include "gui/widgets/ipv4_edit.h"

namespace tw::gui {

namespace {

// The order matters: index 0, "<=>", is what a new rule starts with and what any unknown direction
// text falls back to.
const QStringList& Directions() {
  static const QStringList directions = {QStringLiteral("<=>"), QStringLiteral("=>"),
                                         QStringLiteral("<=")};
  return directions;
}

QComboBox* DirectionBox(QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->addItems(Directions());
  box->setCurrentIndex(0);
  box->setObjectName(QStringLiteral("cbDirection"));
  return box;
}

void SetDirection(QComboBox* box, const QString& text) {
  // indexOf gives -1 for a text that is not in the list, so, for example, an empty or garbled
  // direction cell opens the dialog with "<=>" chosen.
  const int i = static_cast<int>(Directions().indexOf(text));
  box->setCurrentIndex(i < 0 ? 0 : i);
}

QLabel* Hint(const QString& text, QWidget* parent) {
  auto* hint = new QLabel(text, parent);
  hint->setWordWrap(true);
  // The placeholder text role gives the hint the same dimmed colour as the empty fields'
  // placeholders.
  hint->setForegroundRole(QPalette::PlaceholderText);
  return hint;
}

// Address 1, the direction and Address 2 in a row under their labels, the hint below, then OK
// (the default button) and Cancel.
void LayOut(QDialog* dialog, const QString& caption1, QWidget* edit1, QComboBox* direction,
            const QString& caption2, QWidget* edit2, const QString& hint) {
  auto* grid = new QGridLayout;
  auto* label1 = new QLabel(caption1, dialog);
  auto* label2 = new QLabel(caption2, dialog);
  auto* labelD = new QLabel(QObject::tr("Direction"), dialog);
  label1->setBuddy(edit1);
  label2->setBuddy(edit2);
  labelD->setBuddy(direction);
  grid->addWidget(label1, 0, 0);
  grid->addWidget(labelD, 0, 1);
  grid->addWidget(label2, 0, 2);
  grid->addWidget(edit1, 1, 0);
  grid->addWidget(direction, 1, 1);
  grid->addWidget(edit2, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  // OK is the default button, so Enter in a field runs the dialog's accept override and with it
  // the address checks.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(grid);
  layout->addWidget(Hint(hint, dialog));
  layout->addStretch(1);
  layout->addWidget(buttons);
  // The width is fixed at 440 pixels and the height is the layout's preferred height, so the
  // hint's word wrap settles within that width.
  dialog->resize(440, dialog->sizeHint().height());
}

}  // namespace

// field is 1 or 2, as passed by the dialogs' accept loops.
QString InvalidMacText(int field) {
  return QStringLiteral("Address %1 is an invalid MAC address").arg(field);
}

TFilterMacAddressesForm::TFilterMacAddressesForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Add MAC Filter"));
  edAddress1 = new QLineEdit(this);
  edAddress2 = new QLineEdit(this);
  for (QLineEdit* e : {edAddress1, edAddress2}) {
    // Twelve digits, or seventeen with "-" or ":" between the pairs, as addresses are pasted.
    e->setMaxLength(17);
    e->setPlaceholderText(QStringLiteral("000000000000"));
    // The dialog watches the field's events itself, which is how a double-click on the field
    // reaches eventFilter.
    e->installEventFilter(this);
    // Each edit made by the user is upper-cased in place. The cursor position is put back because
    // setText moves the cursor to the end. setText does not emit textEdited, so this handler does
    // not run again on its own change.
    connect(e, &QLineEdit::textEdited, e, [e](const QString& text) {
      const int pos = e->cursorPosition();
      e->setText(text.toUpper());
      e->setCursorPosition(pos);
    });
  }
  edAddress1->setObjectName(QStringLiteral("edAddress1"));
  edAddress2->setObjectName(QStringLiteral("edAddress2"));
  cbDirection = DirectionBox(this);
  LayOut(this, tr("Address 1"), edAddress1, cbDirection, tr("Address 2"), edAddress2,
         tr("Hint: Double-click a field to open the address book. A zero address "
            "(000000000000) means any MAC address."));
}

QString TFilterMacAddressesForm::Address1() const {
  // The typed text is parsed and printed again, so the rule row gets one form whatever separators
  // were typed. accept has already checked the text with IsHWAddrText at this point.
  return QString::fromStdString(HWAddrToText(HWAddrFromText(edAddress1->text().toStdString())));
}

QString TFilterMacAddressesForm::Address2() const {
  return QString::fromStdString(HWAddrToText(HWAddrFromText(edAddress2->text().toStdString())));
}

QString TFilterMacAddressesForm::Direction() const {
  return cbDirection->currentText();
}

void TFilterMacAddressesForm::SetRule(const QString& address1, const QString& direction,
                                      const QString& address2) {
  edAddress1->setText(address1);
  edAddress2->setText(address2);
  SetDirection(cbDirection, direction);
}

void TFilterMacAddressesForm::PickAddress(int field) {
  TBookItem chosen;
  if (!PickFromAddressBook(this, chosen)) return;
  QLineEdit* edit = field == 1 ? edAddress1 : edAddress2;
  // The whole field is replaced by the book entry's MAC text. Like typed text, it is only checked
  // when OK is pressed.
  edit->setText(QString::fromStdString(BookMacText(chosen.FMAC)));
}

bool TFilterMacAddressesForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick &&
      (watched == edAddress1 || watched == edAddress2)) {
    PickAddress(watched == edAddress1 ? 1 : 2);
    // Returning true consumes the double-click, so the line edit does not also select a word.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFilterMacAddressesForm::accept() {
  for (int field : {1, 2}) {
    QLineEdit* edit = field == 1 ? edAddress1 : edAddress2;
    // An empty field shows the zero address as its placeholder and means any address.
    const QString text = edit->text().trimmed();
    if (!text.isEmpty() && !IsHWAddrText(text.toStdString())) {
      ErrorBox(this, InvalidMacText(field));
      edit->setFocus();
      edit->selectAll();
      // Returning before QDialog::accept keeps the dialog open with the bad field focused and
      // selected, ready to be retyped.
      return;
    }
  }
  QDialog::accept();
}

TFilterIpAddressesForm::TFilterIpAddressesForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Add IP Filter"));
  edAddress1 = new TIPv4Edit(this);
  edAddress2 = new TIPv4Edit(this);
  edAddress1->setObjectName(QStringLiteral("edAddress1"));
  edAddress2->setObjectName(QStringLiteral("edAddress2"));
  // The IP fields get the same double-click handling as the MAC fields through this dialog's
  // eventFilter.
  for (TIPv4Edit* e : {edAddress1, edAddress2}) e->installEventFilter(this);
  cbDirection = DirectionBox(this);
  LayOut(this, tr("IP Address 1"), edAddress1, cbDirection, tr("IP Address 2"), edAddress2,
         tr("Hint: Double-click a field to open the address book. A zero address means any "
            "address. For example x.x.x.0 means all addresses between x.x.x.1 and x.x.x.255"));
}

QString TFilterIpAddressesForm::Address1() const {
  return edAddress1->AddressText();
}

QString TFilterIpAddressesForm::Address2() const {
  return edAddress2->AddressText();
}

QString TFilterIpAddressesForm::Direction() const {
  return cbDirection->currentText();
}

void TFilterIpAddressesForm::SetRule(const QString& address1, const QString& direction,
                                     const QString& address2) {
  // Each field is set from its text. Text that ParseIPv4Text rejects gives 0, so the field shows
  // the zero address, which the hint describes as any address.
  for (auto [edit, text] : {std::pair{edAddress1, address1}, std::pair{edAddress2, address2}}) {
    uint32_t host = 0;
    edit->SetAddress(ParseIPv4Text(text, host) ? host : 0);
  }
  SetDirection(cbDirection, direction);
}

void TFilterIpAddressesForm::PickAddress(int field) {
  TBookItem chosen;
  if (!PickFromAddressBook(this, chosen)) return;
  (field == 1 ? edAddress1 : edAddress2)->setText(QString::fromStdString(BookIPText(chosen.FIP)));
}

bool TFilterIpAddressesForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick &&
      (watched == edAddress1 || watched == edAddress2)) {
    PickAddress(watched == edAddress1 ? 1 : 2);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFilterIpAddressesForm::accept() {
  for (int field : {1, 2}) {
    TIPv4Edit* edit = field == 1 ? edAddress1 : edAddress2;
    // Validity and the problem text come from TIPv4Edit. The first bad field, in order 1 then 2,
    // is the one reported.
    if (!edit->IsValid()) {
      ErrorBox(this, tr("IP Address %1 is invalid: %2").arg(field).arg(edit->Problem()));
      edit->setFocus();
      edit->selectAll();
      return;
    }
  }
  QDialog::accept();
}

}  // namespace tw::gui
