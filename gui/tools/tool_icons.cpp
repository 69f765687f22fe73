#include "gui/tools/tool_icons.h"

// The resources live in a static library, so they are registered explicitly.
static void InitToolResources() {
  Q_INIT_RESOURCE(tools);
}

namespace tw::gui {

QIcon ToolIcon(const char* name) {
  static const bool loaded = [] {
    InitToolResources();
    return true;
  }();
  (void)loaded;
  return QIcon(QStringLiteral(":/tools/icons/%1.svg").arg(QLatin1String(name)));
}

}  // namespace tw::gui
