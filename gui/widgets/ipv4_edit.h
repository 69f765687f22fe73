// An IPv4 address field: takes only dotted addresses of four decimal octets. While typing, a
// part may be missing ("192.168."); when the field is left, missing parts become 0, so a field
// holds either nothing or a whole address. A "." or a third digit moves on to the next octet, as
// the classic address controls do. An octet above 255 is kept as typed (never split into two)
// and the field shows it is invalid until it is corrected; Problem() says why.
#pragma once

#include <QLineEdit>
#include <QValidator>
#include <cstdint>

namespace tw::gui {

class TIPv4Validator : public QValidator {
  Q_OBJECT

 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
  // Fills missing octets with 0 and writes each octet without leading zeros.
  void fixup(QString& input) const override;
};

class TIPv4Edit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TIPv4Edit(QWidget* parent = nullptr);

  // The address as a number in host order (the first octet most significant); 0 when blank.
  uint32_t Address() const;
  void SetAddress(uint32_t hostOrder);
  // Dotted decimal of Address(), "0.0.0.0" when blank.
  QString AddressText() const;
  bool IsBlank() const { return text().trimmed().isEmpty(); }
  // False while an octet is above 255.
  bool IsValid() const { return Problem().isEmpty(); }
  // Why the text is not an address ("300 is not between 0 and 255"); empty when it is one.
  QString Problem() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Complete();
  void ShowValidity();
};

// Parses a whole or partial dotted address; false when it is not one (an octet above 255, a
// character other than digits and dots, more than four parts). Missing octets read as 0.
bool ParseIPv4Text(const QString& text, uint32_t& hostOrder);
QString IPv4Text(uint32_t hostOrder);
// The first octet of a dotted text above 255 ("300 is not between 0 and 255"); empty when none.
QString IPv4OctetProblem(const QString& text);

}  // namespace tw::gui
