// A titled group of radio buttons whose choice is an index, like a radio group of the classic
// toolkits. An index without a button (a value this program does not know, read from a file)
// chooses none and is given back by ItemIndex() until a button is chosen, so it is not lost.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace tw::gui {

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  TRadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr);

  int ItemIndex() const;
  void SetItemIndex(int index);
  QRadioButton* Button(int index) const;
  int Count() const;

 signals:
  void ItemIndexChanged(int index);

 private:
  QButtonGroup* FGroup;
  int FIndexWithoutButton = -1;
};

}  // namespace tw::gui
