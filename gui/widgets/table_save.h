// A report list's table as the table export takes it, and the "Save" of a report window: the save
// dialog with the four formats, the file written, a failure shown in an error box.
#pragma once

#include <QString>

#include "core/analysis/table_export.h"

class QAbstractItemModel;
class QHeaderView;
class QWidget;

namespace tw::gui {

// The texts a list shows: column captions in display order (hidden columns left out, moved ones
// where the user put them) and each row's display texts, top to bottom.
TExportTable ExportTableOf(const QAbstractItemModel& model, const QHeaderView* header = nullptr);

// The user's list separator for CSV: a semicolon where the decimal separator is a comma.
char CsvListSeparator();

// Asks for a file name and format and writes the table; a write error is shown in an error box.
// False when cancelled or failed.
bool SaveTableAs(QWidget* parent, const TExportTable& table, const QString& title);

// "%s %s at %s": "Tarnwick", the window's caption and the date and time now (short format).
QString SavedTableTitle(const QString& caption);

}  // namespace tw::gui
