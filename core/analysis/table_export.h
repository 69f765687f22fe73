// Saving a report table (the statistics windows' lists, the connection table) as rich text, HTML,
// plain text or CSV, and the table as tab-separated text for the clipboard. The export knows only
// what the list shows: column captions and, per row, the first column's text and the texts of
// the following columns, in display order. Texts come and go as UTF-8.
//
// Encodings: rich text is 7-bit ASCII (other characters as \uN escapes); HTML is UTF-8 with a
// byte-order mark; plain text and CSV are Windows-1252 (characters it lacks become '?'). Lines end
// with CR LF.
//
// Every text is written so that it reads back as it was: RTF control characters (\ { }) are
// escaped, HTML markup characters become entities, and CSV fields holding the separator, a
// double quote or a line break are quoted (RFC 4180).
#pragma once

#include <string>
#include <vector>

namespace tw {

struct TExportTable {
  std::vector<std::string> Columns;
  // Each row: the first column's text, then the other columns' texts. A row may hold fewer
  // texts than there are columns (the missing ones are empty).
  std::vector<std::vector<std::string>> Rows;
};

// The file formats in the order of the save dialog's filter (its 1-based filter index).
enum class TTableFormat : int { RichText = 1, Html = 2, PlainText = 3, Csv = 4 };

// The save dialog's choices: "MS Word (*.rtf)", "HTML (*.htm)", "Plain text (*.txt)",
// "CSV (*.csv)", each with its pattern and extension (".rtf", ".htm", ".txt", ".csv").
struct TTableFormatInfo {
  TTableFormat Format;
  const char* Caption;
  const char* Pattern;
  const char* Extension;
};
const std::vector<TTableFormatInfo>& TableFormats();

// The format a file name's extension names (either case; ".html" too), else `chosen`: what the
// user typed wins over the dialog's filter when it is one of the formats offered.
TTableFormat TableFormatOfName(const std::string& name, TTableFormat chosen);

// The file's bytes in each format. `title` heads the document (rich text, HTML, plain text).
std::string TableToRichText(const TExportTable& table, const std::string& title);
std::string TableToHtml(const TExportTable& table, const std::string& title);
std::string TableToPlainText(const TExportTable& table, const std::string& title);
// `separator`: the user's list separator (',' or ';').
std::string TableToCsv(const TExportTable& table, char separator = ',');
// Captions joined by TAB, a line of "=" under each caption, then the rows joined by TAB; each
// line ended by CR LF. UTF-8 (the clipboard takes Unicode text).
std::string TableToTabText(const TExportTable& table);

// Writes the table to a file in a format (replacing the file, TAtomicFile). A failure throws
// TFileError with the system's reason and leaves an existing file as it was and no partly written
// one; a link or anything but a regular file at the name is refused.
void SaveTable(const TExportTable& table, const std::string& fileName, TTableFormat format,
               const std::string& title, char csvSeparator = ',');

// "Tarnwick NetStat at 12/03/2024 14:05": the title "%s %s at %s" of a saved table, from the
// window's caption and the date and time text.
std::string TableTitle(const std::string& caption, const std::string& dateTime);

}  // namespace tw
