// "Ethernet Card Manufacturer Lookup": names the vendor of the first three octets of a MAC
// address from the built-in vendor list.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace tw::gui {

// The result label's text for a typed prefix ("00:50:BF" or "00-50-BF"), or an empty text
// when the prefix is not of that form.
QString ManufacturerLookupText(const QString& prefix);

class TMacLookupForm : public QDialog {
  Q_OBJECT

 public:
  explicit TMacLookupForm(QWidget* parent = nullptr);

  QLineEdit* Edit() const { return FEdit; }
  QLabel* Result() const { return FResult; }
  // The "&Lookup" button.
  void Lookup();

 private:
  QLineEdit* FEdit;
  QLabel* FResult;
};

}  // namespace tw::gui
