// tarnwick-cli filter show: a filter file as the program reads it; tarnwick-cli addressbook
// import|export: the book of the per-user settings moved through files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/filter/filter_ip.h"
#include "core/tools/address_book.h"
#include "tests/cli/cli_fixture.h"

namespace tw {
namespace {

// "TRUE" and "1" both count as true, as the expected "ARP, IP, VLAN" shows. MACs come dashed and
// plain. The text content holds quotes to test escaping. The script has one line that assembles
// and one that does not.
const char* const kFilterFile =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><filters-xml-document>"
    "<filter-modes protocol=\"1\" mac=\"0\" ip=\"1\" port=\"0\" hardware-filter=\"3\" "
    "data-filter-mode=\"1\"/>"
    "<ethernet-layer><arp>true</arp><ip>TRUE</ip><vlan>1</vlan></ethernet-layer>"
    "<ip-layer><tcp>true</tcp><icmp>true</icmp></ip-layer>"
    "<mac-addresses><item src=\"00-11-22-33-44-55\" dst=\"000000000000\" direction=\"0\"/>"
    "</mac-addresses>"
    "<ip-addresses><item src=\"10.0.0.0\" dst=\"0.0.0.0\" direction=\"1\"/></ip-addresses>"
    "<ip-ports><item>80</item><item>443</item></ip-ports>"
    "<content><item type=\"0\" offset=\"0\">GET \"/\"</item><item type=\"2\" offset=\"3\">0d0a"
    "</item></content>"
    // "ret -1\r\nbogus" as UTF-16LE hex: the second line does not assemble.
    "<script enabled=\"true\">72006500740020002D0031000D000A0062006F00670075007300</script>"
    "</filters-xml-document>";

TEST(FilterShowCommand, PrintsEverySectionAndTheScriptsReports) {
  test::TTempDir dir;
  const std::string file = (dir / "f.xml").string();
  std::ofstream(file) << kFilterFile;
  int status = -1;
  std::string errors;
  // The run exits 0 even though the script does not compile. Its only standard-error line is the
  // recompile notice, and the compile reports go into the listing.
  const std::string out = test::RunCli("filter show " + file, &status, &errors);
  EXPECT_EQ(status, 0) << errors;
  EXPECT_EQ(errors, "tarnwick-cli: Unable to recompile the filter program\n");
  // The expected lines show how the numbers read: mode 1 is exclusive and 0 inclusive, hardware
  // filter 3 is Broadcast, and data filter mode 1 is "all of them". Direction 0 prints "=>" and 1
  // prints "<=". MACs lose their dashes and hex content is upper case.
  const std::vector<std::string> expected = {
      "Filter file: " + file,
      "Hardware filter: Broadcast",
      "Protocols (exclusive)",
      "  Ethernet frames: ARP, IP, VLAN",
      "  IP protocol layer frames: TCP, ICMP",
      "MAC addresses (inclusive)",
      "  001122334455 => 000000000000",
      "IP addresses (exclusive)",
      "  10.0.0.0 <= 0.0.0.0",
      "Ports (inclusive): 80, 443",
      "Content (all of them)",
      "  TXT \"GET \\\"/\\\"\" from offset 0",
      "  HEX 0D0A from offset 3",
      "Script: enabled, 2 lines, does not compile",
      "  2:1: Error: Wrong instruction code",
  };
  // SplitLines drops the empty piece after the last newline, so the trailing newline is not part
  // of the comparison.
  EXPECT_EQ(test::SplitLines(out), expected) << out;

  const std::string json = test::RunCli("filter show --json " + file, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(
      json.find(
          "\"script\":{\"enabled\":true,\"compiles\":false,\"text\":\"ret -1\\u000d\\u000abogus\","
          "\"messages\":[{\"line\":2,\"column\":1,\"text\":\"Error: Wrong instruction "
          "code\"}]}"),
      std::string::npos)
      << json;
  // The whole JSON document is one line ending in a single newline.
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1);
}

TEST(FilterShowCommand, AFileThatDoesNotLoadFails) {
  test::TTempDir dir;
  // The root element is matched with its case, so this file is a wrong format. A missing file
  // gives the system's error text instead. Both print nothing on standard output and exit 1.
  std::ofstream(dir / "other.xml") << "<Filters-XML-Document/>";
  struct TCase {
    std::string File;
    std::string Error;
  } cases[] = {
      {(dir / "other.xml").string(), "tarnwick-cli: Unable to load the filter (wrong format)\n"},
      {(dir / "none.xml").string(),
       "tarnwick-cli: Unable to load the filter (No such file or directory)\n"},
  };
  for (const TCase& c : cases) {
    int status = -1;
    std::string errors;
    EXPECT_EQ(test::RunCli("filter show " + c.File, &status, &errors), "");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, c.Error);
  }
}

// Each test gets a settings folder of its own.
class AddressBookCommand : public ::testing::Test {
 protected:
  // Each test points XDG_CONFIG_HOME at its own temporary folder, where the settings file is
  // expected under Olvanti/Tarnwick.conf, so no test sees another's book.
  void SetUp() override { setenv("XDG_CONFIG_HOME", FDir.Path().c_str(), 1); }
  // Unset so the setting does not outlive this fixture's folder.
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  std::string Path(const char* name) { return (FDir / name).string(); }
  // Run checks the exit status against what the caller expects, tagging a failure with the
  // arguments, and returns standard output.
  std::string Run(const std::string& args, int expectedStatus, std::string* errors = nullptr) {
    int status = -1;
    std::string out = test::RunCli(args, &status, errors);
    EXPECT_EQ(status, expectedStatus) << args;
    return out;
  }
  test::TTempDir FDir;
};

TEST_F(AddressBookCommand, ImportedEntriesComeBackOutOfTheSettings) {
  // The names carry commas, semicolons, quotes, an ampersand, angle brackets, non-ASCII letters
  // and a leading "=", so the round trip through the XML file and the settings file must keep each
  // one unchanged. THWAddr() is an entry with no MAC.
  const std::vector<TBookItem> items = {
      {"Router, main; \"one\" & <two>", InetAddr("192.168.1.1"), BookMacFromText("001A2B3C4D5E")},
      {"Café Ω", InetAddr("10.0.0.2"), THWAddr()},
      {"=leading", InetAddr("0.0.0.0"), BookMacFromText("FFFFFFFFFFFF")},
  };
  // ExportBook writes the file in this process, so the import reads the format the library itself
  // produces.
  ExportBook(items, Path("in.xml"));
  EXPECT_EQ(Run("addressbook import " + Path("in.xml"), 0),
            "3 entries imported from " + Path("in.xml") + "\n");
  // Kept in the program's own settings file, in its "AddrBook" section.
  std::ifstream conf(Path("Olvanti/Tarnwick.conf"));
  std::stringstream text;
  text << conf.rdbuf();
  // The section header must be followed at once by Count=3, the number of entries imported.
  EXPECT_NE(text.str().find("[AddrBook]\nCount=3\n"), std::string::npos) << text.str();

  // A later run (a restart) exports the same entries.
  EXPECT_EQ(Run("addressbook export " + Path("out.xml"), 0),
            "3 entries exported to " + Path("out.xml") + "\n");
  // ReadBookFile parses the exported file, so the items are compared whole, names and addresses
  // alike.
  EXPECT_EQ(ReadBookFile(Path("out.xml")), items);

  // A file that is not a book, or not there, changes nothing.
  std::ofstream(Path("filter.xml")) << "<filters-xml-document/>";
  std::string errors;
  // RunCli replaces the text in errors on each run, so each check sees only the message of its own
  // run.
  Run("addressbook import " + Path("filter.xml"), 1, &errors);
  EXPECT_EQ(errors, "tarnwick-cli: Not a Tarnwick address book\n");
  Run("addressbook import " + Path("missing.xml"), 1, &errors);
  EXPECT_EQ(errors, "tarnwick-cli: Unable to read the address book " + Path("missing.xml") +
                        " (No such file or directory)\n");
  // After the two failed imports the book still holds the three entries.
  Run("addressbook export " + Path("again.xml"), 0);
  EXPECT_EQ(ReadBookFile(Path("again.xml")), items);
}

TEST_F(AddressBookCommand, ANonsenseEntryIsRefusedWithItsLineAndTheRestImported) {
  std::ofstream(Path("odd.xml")) << "<addressbook-xml-document>\n"
                                    "<item ip=\"10.0.0.1\" mac=\"\" name=\"kept\"/>\n"
                                    "<item ip=\"999.1.1.1\" mac=\"\" name=\"refused\"/>\n"
                                    "</addressbook-xml-document>\n";
  std::string errors;
  // One bad entry makes the status 1 while the good one is still imported. The count uses the
  // singular "entry".
  EXPECT_EQ(Run("addressbook import " + Path("odd.xml"), 1, &errors),
            "1 entry imported from " + Path("odd.xml") + "\n");
  // There are two error lines: the reason with file and line, then the count of refused entries.
  EXPECT_EQ(errors, "tarnwick-cli: " + Path("odd.xml") +
                        ", line 3: the ip address \"999.1.1.1\" is not an IPv4 address\n"
                        "tarnwick-cli: 1 entry of " +
                        Path("odd.xml") + " refused\n");
  Run("addressbook export " + Path("out.xml"), 0);
  EXPECT_EQ(ReadBookFile(Path("out.xml")),
            (std::vector<TBookItem>{{"kept", InetAddr("10.0.0.1"), THWAddr()}}));
}

TEST_F(AddressBookCommand, ReadsTheSectionAsTheWindowWritesIt) {
  // The folder must exist before the settings file can be written here, since the CLI has not yet
  // run.
  std::filesystem::create_directories(FDir / "Olvanti");
  // This is the section as the window writes it: Count, then IPv4<i>, MAC<i> and Name<i> indexed
  // from 0. A quoted name keeps its comma without the quotes, a dashed MAC is read, and an empty
  // MAC gives THWAddr().
  std::ofstream(Path("Olvanti/Tarnwick.conf"))
      << "[General]\nWidth=800\n\n[AddrBook]\nCount=2\nIPv40=10.0.0.1\nIPv41=10.0.0.2\n"
         "MAC0=00-1A-2B-3C-4D-5E\nMAC1=\nName0=\"a, b\"\nName1=plain\n";
  Run("addressbook export " + Path("out.xml"), 0);
  const std::vector<TBookItem> expected = {
      {"a, b", InetAddr("10.0.0.1"), BookMacFromText("001A2B3C4D5E")},
      {"plain", InetAddr("10.0.0.2"), THWAddr()}};
  EXPECT_EQ(ReadBookFile(Path("out.xml")), expected);
  // An import replaces the book and leaves the other sections alone.
  ExportBook({expected[1]}, Path("one.xml"));
  Run("addressbook import " + Path("one.xml"), 0);
  std::ifstream conf(Path("Olvanti/Tarnwick.conf"));
  std::stringstream text;
  text << conf.rdbuf();
  EXPECT_NE(text.str().find("Width=800"), std::string::npos) << text.str();
  // Name1 is gone, so the import replaced the two entries with one rather than adding to them,
  // while Width=800 in [General] is kept.
  EXPECT_EQ(text.str().find("Name1"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace tw
