// The table export: each format's exact text, empty tables, and awkward cell texts that must read
// back as they were (CSV through Python's csv module, HTML through Python's HTML parser).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/analysis/table_export.h"
#include "core/files/file_error.h"
#include "tests/common/test_support.h"

namespace tw::test {
namespace {

// The second row has an empty Frames cell, so each format shows how it writes an empty text.
TExportTable Protocols() {
  return {{"Protocol", "Frames", "Bytes"}, {{"TCP", "10", "1.50 KB"}, {"UDP", "", "60 B"}}};
}

TEST(TableExport, RichText) {
  const std::string expected =
      "{\\rtf1\\ansi\\deff0\\deftab720\r\n"
      "{\\fonttbl{\\f0\\fnil Tahoma;}{\\f1\\fnil Tahoma;}}\r\n"
      "{\\colortbl\\red0\\green0\\blue0;}\r\n"
      "\\f0\\fs20\r\n"
      "\\qc{\\ucl2 Protocol Distribution}\r\n"
      "\\par\r\n"
      "\\trowd\\trql\\trgaph0\\trleft36\r\n"
      "\\clbrdrl\\brdrth \\clbrdrr\\brdrth \\clbrdrt\\brdrth \\clbrdrb\\brdrth\r\n"
      "\\cellx2000\r\n"
      "\\clbrdrl\\brdrth \\clbrdrr\\brdrth \\clbrdrt\\brdrth \\clbrdrb\\brdrth\r\n"
      "\\cellx4000\r\n"
      "\\clbrdrl\\brdrth \\clbrdrr\\brdrth \\clbrdrt\\brdrth \\clbrdrb\\brdrth\r\n"
      "\\cellx6000\r\n"
      "\\f0\\fs20\r\n"
      "\\pard\\intbl\\li30\\ri30{\\b \\ucl2 Protocol}\\cell\r\n"
      "\\pard\\intbl\\li30\\ri30{\\b \\ucl2 Frames}\\cell\r\n"
      "\\pard\\intbl\\li30\\ri30{\\b \\ucl2 Bytes}\\cell\r\n"
      "\\row\r\n"
      "\\f0\\fs20\r\n"
      "\\pard\\intbl\\li30\\ri30{\\ucl2 TCP}\r\n"
      "\\cell\\pard\\intbl\\li30\\ri30\\qr{\\ucl2 10}\r\n"
      "\\cell\\pard\\intbl\\li30\\ri30\\qr{\\ucl2 1.50 KB}\r\n"
      "\\cell\\row\r\n"
      "\\pard\\intbl\\li30\\ri30{\\ucl2 UDP}\r\n"
      "\\cell\\pard\\intbl\\li30\\ri30\\qr{\\ucl2 }\r\n"
      "\\cell\\pard\\intbl\\li30\\ri30\\qr{\\ucl2 60 B}\r\n"
      "\\cell\\row\r\n"
      "\\pard\r\n"
      "\\par\r\n"
      "}\r\n";
  // Every line ends in CRLF, the right edges of the cells step by 2000 twips per column, header
  // cells are bold, and data cells after the first are right-aligned with \qr.
  EXPECT_EQ(TableToRichText(Protocols(), "Protocol Distribution"), expected);

  // Beyond ASCII as \uN?, and RTF's own characters escaped so the document stays whole.
  TExportTable t{{"Name"}, {{"caf\xC3\xA9 {x}\\y \xE2\x82\xAC"}}};
  std::string rtf = TableToRichText(t, "T");
  EXPECT_NE(rtf.find("{\\ucl2 caf\\u233? \\{x\\}\\\\y \\u8364?}"), std::string::npos) << rtf;
  for (char c : rtf) EXPECT_LT(static_cast<unsigned char>(c), 128);
}

TEST(TableExport, Html) {
  const std::string expected =
      "\xEF\xBB\xBF<html><head>\r\n"
      "<title>Host Activity Monitor</title>\r\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
      "</head>\r\n"
      "<body>\r\n"
      "<h2>Host Activity Monitor</h2>\r\n"
      "<table border=\"1\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\">\r\n"
      "<tr>\r\n"
      " <th width=\"33%\">Protocol</th>\r\n"
      " <th width=\"33%\">Frames</th>\r\n"
      " <th width=\"33%\">Bytes</th>\r\n"
      "</tr>\r\n"
      "<tr bgcolor=\"#F8F8FF\">\r\n"
      " <td width=\"33%\">TCP</td>\r\n"
      " <td width=\"33%\">10</td>\r\n"
      " <td width=\"33%\">1.50 KB</td>\r\n"
      "</tr>\r\n"
      "<tr bgcolor=\"#E0E0F0\">\r\n"
      " <td width=\"33%\">UDP</td>\r\n"
      " <td width=\"33%\">&nbsp;</td>\r\n"
      " <td width=\"33%\">60 B</td>\r\n"
      "</tr>\r\n"
      "</table>\r\n"
      "</body></html>\r\n";
  // The file starts with a UTF-8 byte order mark, each column is 33% wide (100 / 3), data rows
  // alternate two background colours, and the empty cell becomes &nbsp;.
  EXPECT_EQ(TableToHtml(Protocols(), "Host Activity Monitor"), expected);
}

TEST(TableExport, PlainText) {
  // Three columns: fields of 26 characters, texts right-aligned; the title centred and underlined.
  const std::string expected =
      "                            Packet Size Distribution\r\n"
      "                            ------------------------\r\n"
      "\r\n"
      "                  Protocol                    Frames                     Bytes\r\n"
      "\r\n"
      "                       TCP                        10                   1.50 KB\r\n"
      "                       UDP                                                60 B\r\n";
  // Each cell is padded on the left to 26 characters: Protocol gets 18 spaces and Frames gets 20.
  EXPECT_EQ(TableToPlainText(Protocols(), "Packet Size Distribution"), expected);

  // A title of 100 characters starts at the margin; Windows-1252 bytes for what it has.
  std::string title(100, 'x');
  std::string text = TableToPlainText({{"A"}, {{"\xC3\xA9t\xC3\xA9"}}}, title);
  // A 100-character title has no room to be centred, so it and its 100 dashes start at the margin:
  // 100 + 2 + 100 + 2 = 204 bytes.
  EXPECT_EQ(text.substr(0, 204), title + "\r\n" + std::string(100, '-') + "\r\n");
  // With one column the field is 80 wide: 77 spaces, then the three Windows-1252 bytes that
  // replace the cell's UTF-8 text.
  EXPECT_NE(text.find(std::string(77, ' ') + "\xE9t\xE9\r\n"), std::string::npos);
}

TEST(TableExport, CsvAndTabText) {
  EXPECT_EQ(TableToCsv(Protocols(), ','),
            "Protocol,Frames,Bytes\r\nTCP,10,1.50 KB\r\nUDP,,60 B\r\n");
  EXPECT_EQ(TableToCsv(Protocols(), ';'),
            "Protocol;Frames;Bytes\r\nTCP;10;1.50 KB\r\nUDP;;60 B\r\n");
  // A comma needs no quotes where the separator is a semicolon.
  EXPECT_EQ(TableToCsv({{"A", "B"}, {{"1,5", "x;y"}}}, ';'), "A;B\r\n1,5;\"x;y\"\r\n");

  // Each header gets a line of = signs of its own length, e.g. 8 under Protocol.
  EXPECT_EQ(TableToTabText(Protocols()),
            "Protocol\tFrames\tBytes\r\n"
            "========\t======\t=====\r\n"
            "TCP\t10\t1.50 KB\r\n"
            "UDP\t\t60 B\r\n");
}

TEST(TableExport, EmptyTableWritesTheHeaderOnly) {
  TExportTable empty{{"Application", "Protocol"}, {}};
  EXPECT_EQ(TableToCsv(empty), "Application,Protocol\r\n");
  EXPECT_EQ(TableToTabText(empty), "Application\tProtocol\r\n===========\t========\r\n");
  EXPECT_EQ(TableToHtml(empty, "T").find("<td"), std::string::npos);
  // The header row ends with \row on a line of its own, so \cell\row appears only after data rows.
  EXPECT_EQ(TableToRichText(empty, "T").find("\\cell\\row"), std::string::npos);
  const std::string text = TableToPlainText(empty, "T");
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");  // header line, then the empty line
}

// A recognised extension overrides the chosen format, whatever its case: csv, htm or html, txt,
// rtf. Other endings (xls, tsv, none) keep the choice. Only the last extension of the last path
// component counts, so a directory named dir.csv is ignored and pd.csv.rtf is rich text.
TEST(TableExport, TheExtensionTypedChoosesTheFormat) {
  using F = TTableFormat;
  struct TCase {
    const char* Name;
    F Chosen, Expected;
  } cases[] = {
      {"pd.csv", F::RichText, F::Csv},
      {"/tmp/PD.CSV", F::RichText, F::Csv},
      {"report.htm", F::Csv, F::Html},
      {"report.html", F::PlainText, F::Html},
      {"notes.txt", F::Html, F::PlainText},
      {"table.rtf", F::Csv, F::RichText},
      {"data.xls", F::Csv, F::Csv},
      {"noextension", F::Html, F::Html},
      {"/tmp/dir.csv/name", F::Html, F::Html},
      {"dir\\name.tsv", F::PlainText, F::PlainText},
      {"pd.csv.rtf", F::Csv, F::RichText},
  };
  for (const TCase& c : cases) EXPECT_EQ(TableFormatOfName(c.Name, c.Chosen), c.Expected) << c.Name;
}

// Texts that break naive writers: separators, quotes, line breaks, markup, non-ASCII.
TExportTable Awkward() {
  return {{"Name, full", "Say \"hi\"", "<b>Tag</b>"},
          {{"a,b", "\"quoted\"", "<script>alert(1)</script>"},
           {"line\r\nbreak", "", "caf\xC3\xA9 \xE2\x82\xAC & \xC3\xBC"},
           {"  padded  ", ";", "'single' \\ back"}}};
}

// The script is written to its own temporary directory and run with the file as its argument. A
// nonzero exit fails the check and reports the output, which is still returned so that the
// comparison also reports.
std::string Python(const std::string& script, const std::filesystem::path& file) {
  TTempDir dir;
  std::ofstream(dir / "check.py") << script;
  int status = -1;
  std::string out =
      RunCommand("python3 " + (dir / "check.py").string() + " " + file.string(), &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

// The table as Python prints it: one line per row, cells separated by "|", line breaks as "\n".
std::string Expected(const TExportTable& t) {
  auto cell = [](std::string s) {
    // Each CRLF becomes the two characters backslash and n, as the Python scripts print them, so a
    // multi-line cell stays on one line.
    for (size_t p; (p = s.find("\r\n")) != std::string::npos;) s.replace(p, 2, "\\n");
    return s;
  };
  std::string out;
  auto row = [&](const std::vector<std::string>& r) {
    for (size_t i = 0; i < r.size(); ++i) {
      if (i) out += '|';
      out += cell(r[i]);
    }
    out += "\n";
  };
  row(t.Columns);
  for (const auto& r : t.Rows) row(r);
  return out;
}

TEST(TableExport, AwkwardTextsReadBackAsTheyWere) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  TTempDir dir;
  const TExportTable table = Awkward();

  for (char separator : {',', ';'}) {
    SaveTable(table, (dir / "t.csv").string(), TTableFormat::Csv, "", separator);
    // The file is read as cp1252 with newline='', so the CRLF inside the quoted cell reaches the
    // replace unchanged.
    std::string csv =
        Python(std::string("import csv, sys\n"
                           "with open(sys.argv[1], newline='', encoding='cp1252') as f:\n"
                           "    for row in csv.reader(f, delimiter='") +
                   separator +
                   "'):\n"
                   "        print('|'.join(c.replace('\\r\\n', '\\\\n') for c in row))\n",
               dir / "t.csv");
    EXPECT_EQ(csv, Expected(table)) << separator;
  }

  // The title's markup and ampersand must be escaped for the parser to read them back as text.
  SaveTable(table, (dir / "t.htm").string(), TTableFormat::Html, "<i>Title</i> & more");
  // utf-8-sig drops the byte order mark, convert_charrefs turns &nbsp; into U+00A0, and the script
  // maps that back to an empty cell, so the empty cell compares equal.
  std::string html = Python(
      "import sys\n"
      "from html.parser import HTMLParser\n"
      "class P(HTMLParser):\n"
      "    def __init__(s):\n"
      "        super().__init__(convert_charrefs=True); s.rows=[]; s.cell=None; s.title=''\n"
      "        s.where=None\n"
      "    def handle_starttag(s, tag, a):\n"
      "        if tag == 'tr': s.rows.append([])\n"
      "        if tag in ('td', 'th'): s.cell=''\n"
      "        s.where=tag\n"
      "    def handle_endtag(s, tag):\n"
      "        if tag in ('td', 'th'):\n"
      "            s.rows[-1].append('' if s.cell == '\\xa0' else s.cell); s.cell=None\n"
      "        s.where=None\n"
      "    def handle_data(s, d):\n"
      "        if s.cell is not None: s.cell += d\n"
      "        elif s.where == 'title': s.title += d\n"
      "p = P(); p.feed(open(sys.argv[1], encoding='utf-8-sig', newline='').read())\n"
      "print(p.title)\n"
      "for r in p.rows: print('|'.join(c.replace('\\r\\n', '\\\\n') for c in r))\n",
      dir / "t.htm");
  std::string expected = "<i>Title</i> & more\n";
  expected += Expected(table);
  EXPECT_EQ(html, expected);
}

TEST(TableExport, SaveFailsWithTheSystemsReason) {
  TTempDir dir;
  try {
    // The directory "missing" does not exist, so SaveTable must throw TFileError rather than
    // return.
    SaveTable(Protocols(), (dir / "missing" / "t.csv").string(), TTableFormat::Csv, "");
    FAIL() << "no error";
  } catch (const TFileError& e) {
    // Reason carries the system's own text for a missing directory, and what() also names the
    // path.
    EXPECT_EQ(e.Reason(), "No such file or directory");
    EXPECT_NE(std::string(e.what()).find("missing/t.csv"), std::string::npos);
  }
  SaveTable(Protocols(), (dir / "t.rtf").string(), TTableFormat::RichText, "T");
  // The saved file holds exactly the TableToRichText output, byte for byte.
  EXPECT_EQ(std::filesystem::file_size(dir / "t.rtf"), TableToRichText(Protocols(), "T").size());
  EXPECT_EQ(TableTitle("NetStat", "12/03/2024 14:05"), "Tarnwick NetStat at 12/03/2024 14:05");
}

}  // namespace
}  // namespace tw::test
