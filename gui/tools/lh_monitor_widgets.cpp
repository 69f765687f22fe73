/*
 * Supplies the loopback monitor's process icons, cached per executable file name in a
 * function-static hash so each theme lookup runs once, and the filter combo box, which calls
 * OnDropDown before opening so its entries can be rebuilt.
 */
#include "gui/tools/lh_monitor_widgets.h"

#include <QHash>

#include "core/tools/loopback_session.h"
#include "gui/tools/tool_icons.h"

namespace tw::gui {

QIcon ProcessIcon(const std::string& processName) {
  static QHash<QString, QIcon> icons;
  const QString name = QString::fromStdString(ProcessFileName(processName));
  auto it = icons.find(name);
  if (it != icons.end()) return *it;
  QIcon icon;
  if (processName == "System" || processName.rfind("0x", 0) == 0)
    icon = ToolIcon("system");
  else
    icon = QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : ToolIcon("application");
  icons.insert(name, icon);
  return icon;
}

void TProcessFilterBox::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

}  // namespace tw::gui
