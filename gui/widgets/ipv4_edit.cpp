#include "gui/widgets/ipv4_edit.h"

#include <QKeyEvent>
#include <QPalette>
#include <QStringList>

namespace tw::gui {

bool ParseIPv4Text(const QString& text, uint32_t& hostOrder) {
  const QString t = text.trimmed();
  if (t.isEmpty()) {
    hostOrder = 0;
    return true;
  }
  const QStringList parts = t.split(u'.');
  if (parts.size() > 4) return false;
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t octet = 0;
    if (i < parts.size()) {
      const QString& p = parts[i];
      if (p.size() > 3) return false;
      for (QChar c : p)
        if (c < u'0' || c > u'9') return false;
      octet = p.isEmpty() ? 0 : p.toUInt();
      if (octet > 255) return false;
    }
    value = value << 8 | octet;
  }
  hostOrder = value;
  return true;
}

QString IPv4Text(uint32_t a) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(a >> 24)
      .arg(a >> 16 & 0xFF)
      .arg(a >> 8 & 0xFF)
      .arg(a & 0xFF);
}

QString IPv4OctetProblem(const QString& text) {
  for (const QString& p : text.trimmed().split(u'.'))
    if (p.toUInt() > 255)
      return QObject::tr(
                 "%1 is not between 0 and 255: each of the four numbers of an IPv4 "
                 "address is 0 to 255")
          .arg(p);
  return {};
}

QValidator::State TIPv4Validator::validate(QString& input, int&) const {
  uint32_t value = 0;
  if (input.trimmed().isEmpty()) return Acceptable;
  const QStringList parts = input.trimmed().split(u'.');
  if (!ParseIPv4Text(input, value)) {
    // Only an octet above 255 is kept: it shows as invalid until corrected rather than being
    // refused keystroke by keystroke or split into two octets.
    if (IPv4OctetProblem(input).isEmpty() || parts.size() > 4) return Invalid;
    for (const QString& p : parts) {
      if (p.size() > 3) return Invalid;
      for (QChar c : p)
        if (c < u'0' || c > u'9') return Invalid;
    }
    return Intermediate;
  }
  if (parts.size() < 4) return Intermediate;
  for (const QString& p : parts)
    if (p.isEmpty()) return Intermediate;
  return input == input.trimmed() ? Acceptable : Intermediate;
}

void TIPv4Validator::fixup(QString& input) const {
  uint32_t value = 0;
  if (input.trimmed().isEmpty()) {
    input.clear();
  } else if (ParseIPv4Text(input, value)) {
    input = IPv4Text(value);
  }
}

TIPv4Edit::TIPv4Edit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new TIPv4Validator(this));
  setMaxLength(15 + 2);  // room for blanks around a pasted address
  setPlaceholderText(QStringLiteral("0.0.0.0"));
  connect(this, &QLineEdit::editingFinished, this, &TIPv4Edit::Complete);
  connect(this, &QLineEdit::textChanged, this, &TIPv4Edit::ShowValidity);
}

QString TIPv4Edit::Problem() const {
  return IPv4OctetProblem(text());
}

void TIPv4Edit::ShowValidity() {
  // Red text and the reason as the tool tip while an octet is out of range.
  const QString problem = Problem();
  QPalette p = palette();
  p.setColor(QPalette::Text, problem.isEmpty() ? QPalette().color(QPalette::Text) : Qt::red);
  setPalette(p);
  setToolTip(problem);
  setProperty("invalid", !problem.isEmpty());
}

uint32_t TIPv4Edit::Address() const {
  uint32_t value = 0;
  return ParseIPv4Text(text(), value) ? value : 0;
}

void TIPv4Edit::SetAddress(uint32_t hostOrder) {
  setText(IPv4Text(hostOrder));
}

QString TIPv4Edit::AddressText() const {
  return IPv4Text(Address());
}

void TIPv4Edit::Complete() {
  QString t = text();
  validator()->fixup(t);
  if (t != text()) setText(t);
}

void TIPv4Edit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  Complete();
}

void TIPv4Edit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  const bool atEnd = cursorPosition() == text().size() && !hasSelectedText();
  const QStringList parts = text().split(u'.');
  if (typed == QLatin1String(".") && atEnd && (text().isEmpty() || text().endsWith(u'.'))) {
    // The octet was already left (by its third digit): the dot is not doubled.
    event->accept();
    return;
  }
  if (typed.size() == 1 && typed[0].isDigit() && atEnd && parts.size() < 4) {
    // A fourth digit starts the next octet. A value above 255 stays in its octet, shown invalid.
    const QString octet = parts.last() + typed;
    if (octet.size() > 3) {
      insert(QStringLiteral(".") + typed);
      event->accept();
      return;
    }
  }
  const QString before = text();
  QLineEdit::keyPressEvent(event);
  if (typed.size() != 1 || !typed[0].isDigit() || text() == before || !atEnd) return;
  // A third digit of an octet, typed at the end, moves on to the next one.
  const QStringList now = text().split(u'.');
  if (now.size() < 4 && now.last().size() == 3) insert(QStringLiteral("."));
}

}  // namespace tw::gui
