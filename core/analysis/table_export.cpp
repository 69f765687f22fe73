/*
 * Turns a TExportTable into file bytes in one of four formats, or into tab-separated clipboard
 * text, and saves a file through TAtomicFile. Each writer walks the captions and then every row.
 * Cell supplies an empty text for any column a row lacks, and Line ends each line with CR LF. The
 * escaping helpers RtfText, HtmlText and CsvField run on each text before it is written. SaveTable
 * picks the writer by TTableFormat and commits the bytes in one step.
 */
#include "core/analysis/table_export.h"

#include "core/shared/atomic_file.h"
#include "core/shared/codepage.h"
#include "core/shared/formatting.h"

namespace tw {

namespace {

constexpr const char* kCrLf = "\r\n";

// The text of column `c` of a row; empty past its end.
const std::string& Cell(const std::vector<std::string>& row, size_t c) {
  // A static empty string lets Cell return a reference for a missing column without a temporary.
  static const std::string kEmpty;
  return c < row.size() ? row[c] : kEmpty;
}

void Line(std::string& out, std::string_view text) {
  out += text;
  out += kCrLf;
}

// Rich text: ASCII as it is but for the three characters RTF gives a meaning, everything else as
// \uN with '?' for readers without Unicode.
std::string RtfText(const std::string& utf8) {
  std::string out = "\\ucl2 ";
  for (char16_t c : Utf8ToUtf16(utf8)) {
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 128) {
      out += static_cast<char>(c);
    } else {
      out += "\\u" + std::to_string(static_cast<unsigned>(c)) + "?";
    }
  }
  return out;
}

std::string HtmlText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string CsvField(const std::string& text, char separator) {
  // A field is written as it is unless it holds the separator, a quote, CR or LF; then it is
  // enclosed in quotes with each quote doubled, so a"b becomes "a""b".
  if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Blanks that right-align `text` in a field of `width` characters (none when it does not fit).
std::string LeftPad(const std::string& text, size_t width) {
  // Counts UTF-8 characters, not bytes, so a text with multibyte characters pads by its visible
  // length: "5%" in a 20-wide field gets 18 blanks.
  const size_t length = Utf8Length(text);
  return std::string(length < width ? width - length : 0, ' ') + text;
}

}  // namespace

const std::vector<TTableFormatInfo>& TableFormats() {
  static const std::vector<TTableFormatInfo> kFormats = {
      {TTableFormat::RichText, "MS Word (*.rtf)", "*.rtf", ".rtf"},
      {TTableFormat::Html, "HTML (*.htm)", "*.htm", ".htm"},
      {TTableFormat::PlainText, "Plain text (*.txt)", "*.txt", ".txt"},
      {TTableFormat::Csv, "CSV (*.csv)", "*.csv", ".csv"},
  };
  return kFormats;
}

TTableFormat TableFormatOfName(const std::string& name, TTableFormat chosen) {
  // Looking for separators too keeps a dot in a directory name from counting: "C:\out.dir\report"
  // keeps `chosen`, while "Report.CSV" gives Csv.
  const size_t dot = name.find_last_of("./\\");
  if (dot == std::string::npos || name[dot] != '.') return chosen;
  std::string extension = name.substr(dot);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // TableFormats offers only ".htm", so ".html" is matched here on its own.
  if (extension == ".html") return TTableFormat::Html;
  for (const TTableFormatInfo& f : TableFormats())
    if (extension == f.Extension) return f.Format;
  return chosen;
}

std::string TableToRichText(const TExportTable& table, const std::string& title) {
  std::string out;
  Line(out, "{\\rtf1\\ansi\\deff0\\deftab720");
  Line(out, "{\\fonttbl{\\f0\\fnil Tahoma;}{\\f1\\fnil Tahoma;}}");
  Line(out, "{\\colortbl\\red0\\green0\\blue0;}");
  Line(out, "\\f0\\fs20");
  Line(out, "\\qc{" + RtfText(title) + "}");
  Line(out, "\\par");
  Line(out, "\\trowd\\trql\\trgaph0\\trleft36");
  for (size_t c = 0; c < table.Columns.size(); ++c) {
    Line(out, "\\clbrdrl\\brdrth \\clbrdrr\\brdrth \\clbrdrt\\brdrth \\clbrdrb\\brdrth");
    // \cellx gives a cell's right edge, so with 2000 twips per column, column c ends at (c + 1) *
    // 2000.
    Line(out, "\\cellx" + std::to_string((c + 1) * 2000));
  }
  Line(out, "\\f0\\fs20");
  for (const std::string& caption : table.Columns)
    Line(out, "\\pard\\intbl\\li30\\ri30{\\b " + RtfText(caption) + "}\\cell");
  Line(out, "\\row");
  Line(out, "\\f0\\fs20");
  for (const auto& row : table.Rows) {
    // The first cell keeps the default alignment; every following cell is right-aligned by \qr.
    Line(out, "\\pard\\intbl\\li30\\ri30{" + RtfText(Cell(row, 0)) + "}");
    for (size_t c = 1; c < table.Columns.size(); ++c)
      Line(out, "\\cell\\pard\\intbl\\li30\\ri30\\qr{" + RtfText(Cell(row, c)) + "}");
    Line(out, "\\cell\\row");
  }
  Line(out, "\\pard");
  Line(out, "\\par");
  Line(out, "}");
  return out;
}

std::string TableToHtml(const TExportTable& table, const std::string& title) {
  std::string out = "\xEF\xBB\xBF";
  Line(out, "<html><head>");
  Line(out, "<title>" + HtmlText(title) + "</title>");
  Line(out, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
  Line(out, "</head>");
  Line(out, "<body>");
  Line(out, "<h2>" + HtmlText(title) + "</h2>");
  Line(out, "<table border=\"1\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\">");
  // Every column gets an equal whole percent of the width, rounded down: three columns get 33%
  // each.
  const size_t width = table.Columns.empty() ? 100 : 100 / table.Columns.size();
  Line(out, "<tr>");
  for (const std::string& caption : table.Columns)
    Line(out, Format(" <th width=\"%zu%%\">", width) + HtmlText(caption) + "</th>");
  Line(out, "</tr>");
  for (size_t r = 0; r < table.Rows.size(); ++r) {
    // Even rows take #F8F8FF and odd rows #E0E0F0, starting with the lighter one for row 0.
    Line(out, r % 2 ? "<tr bgcolor=\"#E0E0F0\">" : "<tr bgcolor=\"#F8F8FF\">");
    for (size_t c = 0; c < table.Columns.size(); ++c) {
      const std::string& text = Cell(table.Rows[r], c);
      Line(out, Format(" <td width=\"%zu%%\">", width) +
                    (text.empty() ? "&nbsp;" : HtmlText(text)) + "</td>");
    }
    Line(out, "</tr>");
  }
  Line(out, "</table>");
  Line(out, "</body></html>");
  return out;
}

std::string TableToPlainText(const TExportTable& table, const std::string& title) {
  std::string out;
  const size_t titleLength = Utf8Length(title);
  // Centres the title on an 80-character line: a 20-character title is indented by 30 blanks, and
  // a title of 80 characters or more is not indented.
  const size_t indent = titleLength / 2 < 40 ? 40 - titleLength / 2 : 0;
  Line(out, std::string(indent, ' ') + title);
  Line(out, std::string(indent, ' ') + std::string(titleLength, '-'));
  Line(out, "");
  // Each column gets an equal share of 80 characters, such as 20 each for four columns; a text
  // longer than its field pushes the rest of the line right.
  const size_t field = table.Columns.empty() ? 80 : 80 / table.Columns.size();
  std::string line;
  for (const std::string& caption : table.Columns) line += LeftPad(caption, field);
  Line(out, line);
  Line(out, "");
  for (const auto& row : table.Rows) {
    line.clear();
    for (size_t c = 0; c < table.Columns.size(); ++c) line += LeftPad(Cell(row, c), field);
    Line(out, line);
  }
  return Utf8ToAnsi(out);
}

std::string TableToCsv(const TExportTable& table, char separator) {
  std::string out;
  auto line = [&](auto&& text) {
    for (size_t c = 0; c < table.Columns.size(); ++c) {
      if (c) out += separator;
      // The count of fields follows the captions, so cells a row holds beyond them are dropped,
      // and captions and rows share this one writer through the accessor.
      out += CsvField(text(c), separator);
    }
    out += kCrLf;
  };
  line([&](size_t c) -> const std::string& { return table.Columns[c]; });
  for (const auto& row : table.Rows)
    line([&](size_t c) -> const std::string& { return Cell(row, c); });
  return Utf8ToAnsi(out);
}

std::string TableToTabText(const TExportTable& table) {
  std::string out;
  auto join = [&](auto&& text) {
    for (size_t c = 0; c < table.Columns.size(); ++c) {
      if (c) out += '\t';
      out += text(c);
    }
    out += kCrLf;
  };
  join([&](size_t c) { return table.Columns[c]; });
  // The underline has one '=' per UTF-8 character of the caption.
  join([&](size_t c) { return std::string(Utf8Length(table.Columns[c]), '='); });
  for (const auto& row : table.Rows) join([&](size_t c) { return Cell(row, c); });
  return out;
}

void SaveTable(const TExportTable& table, const std::string& fileName, TTableFormat format,
               const std::string& title, char csvSeparator) {
  std::string bytes;
  // A format value outside the four cases leaves `bytes` empty, and an empty file is then
  // committed.
  switch (format) {
    case TTableFormat::RichText:
      bytes = TableToRichText(table, title);
      break;
    case TTableFormat::Html:
      bytes = TableToHtml(table, title);
      break;
    case TTableFormat::PlainText:
      bytes = TableToPlainText(table, title);
      break;
    case TTableFormat::Csv:
      bytes = TableToCsv(table, csvSeparator);
      break;
  }
  // Put in place only when complete: a full disk leaves an existing file as it was.
  TAtomicFile file(fileName);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

std::string TableTitle(const std::string& caption, const std::string& dateTime) {
  return "Tarnwick " + caption + " at " + dateTime;
}

}  // namespace tw
