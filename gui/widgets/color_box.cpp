/*
 * Combo box of colours with a swatch icon each. Item 0 is a Custom... entry that holds no colour.
 * Each colour is stored as its item's data, so Color reads the current item's data and SetColor
 * searches it by RGB. When no item matches, SetColor appends an entry named by its upper-case hex
 * code. FLastIndex tracks the last real colour, so cancelling the custom picker returns to it.
 */
#include "gui/widgets/color_box.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace tw::gui {

namespace {

struct TNamedColor {
  const char* Name;
  QRgb Rgb;
};

// The standard colours, then the extended ones.
const TNamedColor kColors[] = {
    {"Black", 0x000000}, {"Maroon", 0x800000},      {"Green", 0x008000},
    {"Olive", 0x808000}, {"Navy", 0x000080},        {"Purple", 0x800080},
    {"Teal", 0x008080},  {"Gray", 0x808080},        {"Silver", 0xC0C0C0},
    {"Red", 0xFF0000},   {"Lime", 0x00FF00},        {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},  {"Fuchsia", 0xFF00FF},     {"Aqua", 0x00FFFF},
    {"White", 0xFFFFFF}, {"Money Green", 0xC0DCC0}, {"Sky Blue", 0xA6CAF0},
    {"Cream", 0xFFFBF0}, {"Medium Gray", 0xA4A0A0},
};

// The named colours start right after this entry, so the constructor's index 1 is Black.
constexpr int kCustomIndex = 0;

QIcon Swatch(const QColor& color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(color);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
  return QIcon(pixmap);
}

}  // namespace

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
  addItem(tr("Custom..."));
  for (const TNamedColor& c : kColors)
    AddColor(QColor::fromRgb(c.Rgb), QString::fromLatin1(c.Name));
  ChooseCustom = [this](const QColor& initial) -> std::optional<QColor> {
    QColor chosen = QColorDialog::getColor(initial, this);
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
  };
  connect(this, &QComboBox::activated, this, &TColorBox::Activated);
  setCurrentIndex(1);
  FLastIndex = 1;
}

void TColorBox::AddColor(const QColor& color, const QString& name) {
  addItem(Swatch(color), name, color);
}

QColor TColorBox::Color() const {
  return currentData().value<QColor>();
}

void TColorBox::SetColor(const QColor& color) {
  // Index 0 is skipped since Custom... has no colour data. Comparing rgb() ignores alpha, so a
  // half-transparent red still selects Red.
  for (int i = 1; i < count(); ++i) {
    if (itemData(i).value<QColor>().rgb() == color.rgb()) {
      setCurrentIndex(i);
      FLastIndex = i;
      return;
    }
  }
  // The new entry is named like "#A0B1C2" and stays in the list for later SetColor calls.
  AddColor(color, color.name().toUpper());
  setCurrentIndex(count() - 1);
  FLastIndex = currentIndex();
}

void TColorBox::Activated(int index) {
  if (index != kCustomIndex) {
    FLastIndex = index;
    return;
  }
  // The last real colour seeds the picker. If the hook is unset or returns nullopt, the selection
  // goes back to that colour instead of staying on Custom....
  QColor previous = itemData(FLastIndex).value<QColor>();
  std::optional<QColor> chosen = ChooseCustom ? ChooseCustom(previous) : std::nullopt;
  if (chosen) {
    SetColor(*chosen);
  } else {
    setCurrentIndex(FLastIndex);
  }
}

}  // namespace tw::gui
