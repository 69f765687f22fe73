// The loopback monitor's own controls: process icons and the process filter's drop-down.
#pragma once

#include <QComboBox>
#include <QIcon>
#include <functional>
#include <string>

namespace tw::gui {

// The process icons: the icon theme's icon for the executable's name, a generic application
// icon otherwise, the system icon for "System" and unknown processes.
QIcon ProcessIcon(const std::string& processName);

// The process filter's drop-down: its entries are made again each time it opens.
class TProcessFilterBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override;
};

}  // namespace tw::gui
