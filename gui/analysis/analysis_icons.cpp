#include "gui/analysis/analysis_icons.h"

// The resources live in a static library, so they are registered explicitly.
static void InitAnalysisResources() {
  Q_INIT_RESOURCE(analysis);
}

namespace tw::gui {

QIcon AnalysisIcon(const char* name) {
  static const bool loaded = [] {
    InitAnalysisResources();
    return true;
  }();
  (void)loaded;
  return QIcon(QStringLiteral(":/analysis/icons/%1.svg").arg(QLatin1String(name)));
}

}  // namespace tw::gui
