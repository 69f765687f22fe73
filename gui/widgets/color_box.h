// A colour box: a drop-down list of named standard and extended colours with a swatch each, plus
// "Custom..." that opens the colour dialog.
#pragma once

#include <QColor>
#include <QComboBox>
#include <functional>
#include <optional>

namespace tw::gui {

class TColorBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TColorBox(QWidget* parent = nullptr);

  QColor Color() const;
  // Selects the named entry of the colour, or adds one for a colour without a name.
  void SetColor(const QColor& color);
  // Picks a custom colour (the colour dialog unless replaced, as tests do); nullopt: cancelled.
  std::function<std::optional<QColor>(const QColor& initial)> ChooseCustom;

 private:
  void AddColor(const QColor& color, const QString& name);
  void Activated(int index);
  int FLastIndex = -1;
};

}  // namespace tw::gui
