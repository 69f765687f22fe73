/*
 * Turns the visible columns of a model into a plain table and saves it in the format the user
 * picks, showing a write exception in an error box. SaveTableAs builds its dialog filter from
 * TableFormats, and SavedTableTitle adds the current local date and time to a caption.
 */
#include "gui/widgets/table_save.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>

#include "gui/base/user_prompts.h"

namespace tw::gui {

TExportTable ExportTableOf(const QAbstractItemModel& model, const QHeaderView* header) {
  std::vector<int> columns;
  // Walks visual positions and maps each to its logical column, so a header's moved and hidden
  // sections set both the order and the content; without a header the model's order is used.
  for (int visual = 0; visual < model.columnCount(); ++visual) {
    const int logical = header ? header->logicalIndex(visual) : visual;
    if (logical < 0 || (header && header->isSectionHidden(logical))) continue;
    columns.push_back(logical);
  }
  TExportTable table;
  for (int c : columns)
    table.Columns.push_back(
        model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  table.Rows.reserve(static_cast<size_t>(model.rowCount()));
  for (int r = 0; r < model.rowCount(); ++r) {
    std::vector<std::string> row;
    row.reserve(columns.size());
    for (int c : columns)
      row.push_back(model.index(r, c).data(Qt::DisplayRole).toString().toStdString());
    table.Rows.push_back(std::move(row));
  }
  return table;
}

char CsvListSeparator() {
  // Where the locale writes decimals with a comma, a semicolon keeps a number like "1,5" in a
  // single CSV field.
  return QLocale().decimalPoint() == QStringLiteral(",") ? ';' : ',';
}

bool SaveTableAs(QWidget* parent, const TExportTable& table, const QString& title) {
  TFileRequest request;
  QStringList filter;
  for (const TTableFormatInfo& f : TableFormats())
    filter << QString::fromLatin1(f.Caption) << QString::fromLatin1(f.Pattern);
  // Captions and patterns alternate, all joined by '|'.
  request.Filter = filter.join(QLatin1Char('|'));
  request.DefaultSuffix = QStringLiteral("rtf");
  request.ConfirmOverwrite = true;
  int index = 0;
  QString name = Prompts().SaveFileName(parent, request, &index);
  if (name.isEmpty()) return false;
  const auto& formats = TableFormats();
  // The extension typed wins over the filter when it names one of the formats.
  const TTableFormat format = TableFormatOfName(
      name.toStdString(),
      formats[static_cast<size_t>(std::clamp(index, 0, static_cast<int>(formats.size()) - 1))]
          .Format);
  try {
    SaveTable(table, name.toStdString(), format, title.toStdString(), CsvListSeparator());
  } catch (const std::exception& e) {
    // SaveTable reports a failure by throwing; its message goes to an error box and the call
    // returns false.
    ErrorBox(parent, QString::fromUtf8(e.what()), QString());
    return false;
  }
  return true;
}

QString SavedTableTitle(const QString& caption) {
  const QString now = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
  return QString::fromStdString(TableTitle(caption.toStdString(), now.toStdString()));
}

}  // namespace tw::gui
