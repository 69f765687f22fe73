/*
 * Looks up the maker of a network card from the first three octets of its MAC address.
 * ManufacturerLookupText parses the typed prefix into three bytes and asks EthernetDB for a match.
 * An empty result means the input was malformed, and the form answers that with a prompt.
 */
#include "gui/tools/mac_lookup.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "core/shared/reference_db.h"
#include "gui/base/user_prompts.h"

namespace tw::gui {

namespace {

int HexValue(QChar c) {
  char16_t u = c.unicode();
  // Only upper-case hex digits count, which is why both the edit and Lookup upper-case the text
  // first.
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

QString ManufacturerLookupText(const QString& prefix) {
  // Expects exactly eight characters. Digit pairs are read at indices 0-1, 3-4 and 6-7, so
  // "00:50:BF" gives the bytes 0x00, 0x50 and 0xBF.
  if (prefix.size() != 8) return {};
  uint8_t bytes[3];
  for (int i = 0; i < 3; ++i) {
    int high = HexValue(prefix[i * 3]);
    int low = HexValue(prefix[i * 3 + 1]);
    if (high < 0 || low < 0) return {};
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  std::string name, comment;
  // When the vendor entry has a comment, it is shown in place of the short name.
  if (!EthernetDB().Lookup(bytes[0], bytes[1], bytes[2], name, comment))
    return QStringLiteral("MAC address is not found");
  return QStringLiteral("Manufacturer: ") +
         QString::fromStdString(comment.empty() ? name : comment);
}

TMacLookupForm::TMacLookupForm(QWidget* parent)
    : QDialog(parent), FEdit(new QLineEdit(this)), FResult(new QLabel(tr("Manufacturer:"), this)) {
  setWindowTitle(tr("Ethernet Card Manufacturer Lookup"));
  auto* hint = new QLabel(
      tr("Please enter the first three octets of MAC address of the network card  (for example "
         "00:50:BF)"),
      this);
  hint->setWordWrap(true);
  FEdit->setMaxLength(8);
  FEdit->setPlaceholderText("00:50:BF");
  // Typed letters become upper case.
  connect(FEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    // setText moves the cursor to the end, so its place is saved and restored. textEdited fires
    // only for user edits, so this setText does not call the lambda again.
    int pos = FEdit->cursorPosition();
    FEdit->setText(text.toUpper());
    FEdit->setCursorPosition(pos);
  });
  FResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FResult->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* lookup = buttons->addButton(tr("&Lookup"), QDialogButtonBox::ActionRole);
  lookup->setDefault(true);
  lookup->setAutoDefault(true);
  buttons->addButton(tr("&Close"), QDialogButtonBox::RejectRole);
  connect(lookup, &QPushButton::clicked, this, &TMacLookupForm::Lookup);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(hint);
  layout->addWidget(FEdit);
  layout->addWidget(FResult);
  layout->addStretch(1);
  layout->addWidget(buttons);
  resize(420, 170);
}

void TMacLookupForm::Lookup() {
  // Upper-cased again because text set through Edit() never passes through the textEdited handler.
  QString text = ManufacturerLookupText(FEdit->text().toUpper());
  if (text.isEmpty()) {
    Information(this, tr("Incorrect MAC address. Please enter\na correct MAC address as XX:XX:XX"));
    FEdit->setFocus();
    return;
  }
  FResult->setText(text);
}

}  // namespace tw::gui
