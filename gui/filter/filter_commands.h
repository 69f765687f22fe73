// The filter commands that any window may offer on a filter (the main window's "Filters" menu,
// the analysis windows): edit it in "Filter Settings", load it from a file and save it to one.
// Each shows its own messages and returns whether it did its work.
#pragma once

#include <QString>

#include "core/filter/filter.h"

class QWidget;

namespace tw::gui {

// Opens "Filter Settings" filled from the filter (read under its lock); on OK the filter is
// rebuilt from the dialog (ApplyFilterEditor). "Error while applying options (...)" and
// "Unable to recompile the filter program" are shown in boxes.
bool EditFilter(QWidget* parent, TFilter& filter = GlobalFilter());
// Replaces the filter with a file's; "Unable to load the filter (...)" and the warnings in
// warning boxes.
bool LoadFilterFile(QWidget* parent, const QString& fileName, TFilter& filter = GlobalFilter());
// "Unable to save the filter (...)" in a warning box.
bool SaveFilterFile(QWidget* parent, const QString& fileName, TFilter& filter = GlobalFilter());

// The file dialogs' filter: "Filters|*.xml".
extern const char* const kFilterFileFilter;

}  // namespace tw::gui
