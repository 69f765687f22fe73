/*
 * Serves the built-in SVG icons from the Qt resource system. Every request first makes sure the
 * resources are registered, and the tree icons are cached after their first use.
 */
#include "gui/base/icons.h"

#include <QFile>
#include <array>

// The resources live in a static library, so they are registered explicitly.
static void InitTarnwickResources() {
  Q_INIT_RESOURCE(tarnwick);
}

namespace tw::gui {

namespace {

void EnsureResources() {
  // The function-local static runs the registration once, on the first icon request, whatever the
  // order of the callers.
  static const bool done = [] {
    InitTarnwickResources();
    return true;
  }();
  (void)done;
}

// Indexed by decode-tree icon number; each name forms a path such as ":/icons/tree/02_data.svg".
const char* const kTreeIconFiles[kDecodeTreeIconCount] = {
    "00_folder",   "01_checksum", "02_data", "03_hwaddr",    "04_bits", "05_field",
    "06_collapse", "07_expand",   "08_save", "09_copy_plus", "10_copy", "11_error"};

}  // namespace

QIcon ActionIcon(const char* name) {
  EnsureResources();
  return QIcon(QStringLiteral(":/icons/actions/%1.svg").arg(QLatin1String(name)));
}

QIcon DecodeTreeIcon(int index) {
  EnsureResources();
  // The twelve tree icons are built on the first call, and copies of the cached icons are returned
  // after that.
  static std::array<QIcon, kDecodeTreeIconCount> icons = [] {
    std::array<QIcon, kDecodeTreeIconCount> all;
    for (int i = 0; i < kDecodeTreeIconCount; ++i)
      all[i] = QIcon(QStringLiteral(":/icons/tree/%1.svg").arg(QLatin1String(kTreeIconFiles[i])));
    return all;
  }();
  // An index of -1 or 12 falls back to icon 0.
  return icons[index >= 0 && index < kDecodeTreeIconCount ? index : 0];
}

QIcon AppIcon() {
  return ActionIcon("app");
}

}  // namespace tw::gui
