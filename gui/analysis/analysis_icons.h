// The icons of the analysis windows and of their actions in the main window.
#pragma once

#include <QIcon>

namespace tw::gui {

QIcon AnalysisIcon(const char* name);

}  // namespace tw::gui
