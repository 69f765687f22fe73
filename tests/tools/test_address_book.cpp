// The address book: its XML file written and read back, hostile files refused whole, sorting,
// and the settings section.
#include <gtest/gtest.h>
#include <strings.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/filter/filter_ip.h"
#include "core/shared/errors.h"
#include "core/tools/address_book.h"
#include "tests/common/test_support.h"

namespace tw {
namespace {

// Uses the book's own MAC parser, so expected entries follow the same rules as the files. An empty
// text gives an all-zero MAC.
THWAddr Mac(const char* text) {
  return BookMacFromText(text);
}

TBookItem Item(const char* name, const char* ip, const char* mac) {
  // Fields in the order name, address, MAC. InetAddr parses the dotted text.
  return {name, InetAddr(ip), Mac(mac)};
}

// Gives the message of the TError that BookFromXml throws, or a marker when nothing is thrown.
// Other exception types pass through.
std::string ErrorOf(std::string_view xml) {
  try {
    BookFromXml(xml);
  } catch (const TError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(AddressBookFile, ExportsEachEntryAsAnItemWithItsThreeAttributes) {
  const std::string xml = BookToXml({Item("Router", "192.168.1.1", "00-1A-2B-3C-4D-5E")});
  EXPECT_NE(xml.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<addressbook-xml-document>"), std::string::npos) << xml;
  // Attributes in the order ip, mac, name; the MAC without separators.
  EXPECT_NE(xml.find("<item ip=\"192.168.1.1\" mac=\"001A2B3C4D5E\" name=\"Router\""),
            std::string::npos)
      << xml;
  // An empty book still gets the header and root, but no item.
  EXPECT_EQ(BookToXml({}).find("<item"), std::string::npos);
}

// Reading back what was written, through text and through a file, must give an equal list in the
// same order. This covers XML special characters, non-ASCII text, surrounding blanks, tabs and
// line breaks, an empty name and repeated entries.
TEST(AddressBookFile, OddNamesAndAddressesSurviveTheRoundTrip) {
  const std::vector<TBookItem> items = {
      Item("Tom's \"lab\" <router> & switch", "10.0.0.1", "001A2B3C4D5E"),
      Item("Café Ω 日本 Zürich", "0.0.0.0", "000000000000"),
      Item("  blanks around  ", "255.255.255.255", "FFFFFFFFFFFF"),
      Item("tab\there, line\nbreak, semicolon;", "1.2.3.4", "0A0B0C0D0E0F"),
      Item("", "172.16.0.9", "000000000001"),
      Item("Router", "192.168.1.1", "001A2B3C4D5E"),  // a duplicate is kept
      Item("Router", "192.168.1.1", "001A2B3C4D5E"),
  };
  EXPECT_EQ(BookFromXml(BookToXml(items)), items);

  test::TTempDir dir;
  const std::string file = (dir / "book.xml").string();
  ExportBook(items, file);
  EXPECT_EQ(ReadBookFile(file), items);
  // Exporting again replaces the file and leaves nothing beside it.
  ExportBook({items[0]}, file);
  EXPECT_EQ(ReadBookFile(file), std::vector<TBookItem>{items[0]});
  // One entry in the folder shows that the replacement left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(AddressBookFile, ReadsEntriesAsTheProgramDoes) {
  std::vector<std::string> refused;
  // Any element inside the root is an entry, whatever its name. Comments and text between elements
  // are skipped, and an element nested in an entry is not an entry of its own.
  const std::vector<TBookItem> items = BookFromXml(
      "<addressbook-xml-document>"
      "<!-- a comment, not an entry & no entity -->"
      "<item name='a' ip='10.1' mac='00:1a:2b:3c:4d:5e'/>"
      "  text between items  "
      "<host name='b' ip=' 10.0.0.2 ' mac=''/>"  // any element is an entry
      "<item ip='0.0.0.0'/>"
      "<item name='c' ip='192.168.0.1' mac='001A2B3C4D5E'><nested ip='1.1.1.1'/></item>"
      "</addressbook-xml-document>",
      &refused);
  EXPECT_TRUE(refused.empty());
  // Four, not five, because the nested element is ignored.
  ASSERT_EQ(items.size(), 4u);
  // The system's dotted-address parser, short forms included.
  EXPECT_EQ(items[0], Item("a", "10.0.0.1", "001A2B3C4D5E"));
  // An empty or missing mac is no MAC (all zero), a missing name an empty one.
  EXPECT_EQ(items[1], Item("b", "10.0.0.2", "000000000000"));
  // A missing mac gives an all-zero MAC, and a missing name gives an empty one.
  EXPECT_EQ(items[2], Item("", "0.0.0.0", "000000000000"));
  EXPECT_EQ(items[3], Item("c", "192.168.0.1", "001A2B3C4D5E"));
}

// An entry that makes no sense is refused with its line; the others are read. None of these
// became an entry with an invented address or a mangled name before.
TEST(AddressBookFile, RefusesNonsenseEntriesWithTheirLines) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<addressbook-xml-document>\n"
      "  <item ip=\"10.0.0.1\" mac=\"001A2B3C4D5E\" name=\"good\"/>\n"
      "  <item ip=\"999.1.1.1\" mac=\"001A2B3C4D5E\" name=\"big octet\"/>\n"
      "  <item mac=\"001A2B3C4D5E\" name=\"no ip\"/>\n"
      "  <item ip=\"10.0.0.4\" mac=\"zz\" name=\"bad mac\"/>\n"
      "  <item ip=\"10.0.0.5\" mac=\"\" name=\"caf\xe9\"/>\n"
      "  <item ip=\"10.0.0.6\" mac=\"\" name=\"cut&#0;here\"/>\n"
      "  <item ip=\"10.0.0.7\" mac=\"\" name=\"bell\x07\"/>\n"
      "  <item ip=\"\" mac=\"\" name=\"empty ip\"/>\n"
      "  <item ip=\"10.0.0.9\" mac=\"00-1A-2B-3C-4D\" name=\"short mac\"/>\n"
      "  <item ip=\"10.0.0.10\" mac=\"\" name=\"&#xFFFE;\"/>\n"
      "  <item ip=\"10.0.0.11\" mac=\"\" name=\"overlong \xc0\xaf\"/>\n"
      "  <item ip=\"10.0.0.12\" mac=\"\" name=\"last &#x263A;\"/>\n"
      "</addressbook-xml-document>\n";
  std::vector<std::string> refused;
  const std::vector<TBookItem> items = BookFromXml(xml, &refused);
  // Refusals do not stop the reading: the first and last entries come through in their order.
  EXPECT_EQ(items, (std::vector<TBookItem>{Item("good", "10.0.0.1", "001A2B3C4D5E"),
                                           Item("last \u263A", "10.0.0.12", "")}));
  // One message per refused entry, in file order, each with its line. Both kinds of bad UTF-8 give
  // the same message.
  EXPECT_EQ(refused, (std::vector<std::string>{
                         "line 4: the ip address \"999.1.1.1\" is not an IPv4 address",
                         "line 5: the entry has no ip address",
                         "line 6: the MAC address \"zz\" is not twelve hexadecimal digits",
                         "line 7: the name is not UTF-8 text",
                         "line 8: the name holds &#0;, a character XML does not allow",
                         "line 9: the name holds the control character 0x07, which XML does not "
                         "allow",
                         "line 10: the ip address \"\" is not an IPv4 address",
                         "line 11: the MAC address \"00-1A-2B-3C-4D\" is not twelve hexadecimal "
                         "digits",
                         "line 12: the name holds &#xFFFE;, a character XML does not allow",
                         "line 13: the name is not UTF-8 text",
                     }));
}

// Whole-file problems throw instead of refusing single entries. The limit cases go just past
// kBookMaxEntries, kBookMaxAttribute and kBookMaxFileSize, and 100000 levels of nesting.
TEST(AddressBookFile, RefusesWhatIsNotABookWithItsReason) {
  std::string deep = "<addressbook-xml-document>";
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  std::string many = "<addressbook-xml-document>";
  // The `<=` makes kBookMaxEntries + 1 items, one over the limit.
  for (size_t i = 0; i <= kBookMaxEntries; ++i) many += "<item/>";
  many += "</addressbook-xml-document>";
  struct TCase {
    const char* Name;
    std::string Xml;
    std::string Error;
  } cases[] = {
      {"another root", "<filters-xml-document/>", "Not a Tarnwick address book"},
      {"root in other letters", "<AddressBook-XML-Document/>", "Not a Tarnwick address book"},
      {"empty file", "", "Not a Tarnwick address book"},
      {"malformed", "<addressbook-xml-document>\n<item name='a'>\n</addressbook-xml-document>",
       "Start-end tags mismatch at line 3, column 3"},
      {"entity declared",
       "<!DOCTYPE d [<!ENTITY x 'Router'>]><addressbook-xml-document><item name='&x;'/>"
       "</addressbook-xml-document>",
       "the file declares a document type, which address books never do"},
      {"external entity",
       "<!DOCTYPE d [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><addressbook-xml-document/>",
       "the file declares a document type, which address books never do"},
      {"undefined entity",
       "<addressbook-xml-document>\n  <item name='&x;'/></addressbook-xml-document>",
       "the file refers to an entity that XML does not define, at line 2, column 15"},
      {"deep nesting", deep + "</addressbook-xml-document>",
       "the file nests elements deeper than an address book does"},
      {"huge attribute",
       "<addressbook-xml-document><item name='" + std::string(kBookMaxAttribute + 1, 'x') +
           "'/></addressbook-xml-document>",
       "entry 1: the \"name\" attribute is longer than 1024 bytes"},
      {"too many entries", many, "the file holds more than 100000 entries"},
      {"too large",
       "<addressbook-xml-document><!--" + std::string(kBookMaxFileSize, ' ') +
           "--></addressbook-xml-document>",
       "the file is too large for an address book"},
  };
  // The root name is compared case by case. A document type is refused even when its entities go
  // unused. Parse errors give their line and column.
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.Xml), c.Error) << c.Name;

  // Predefined entities and character references are fine.
  const auto items = BookFromXml(
      "<addressbook-xml-document><item name='a&amp;b&#x263A;&#65;&lt;' ip='1.2.3.4'/>"
      "</addressbook-xml-document>");
  ASSERT_EQ(items.size(), 1u);
  // Predefined entities and numeric references are decoded into UTF-8.
  EXPECT_EQ(items[0].FName, "a&b\u263AA<");
}

// A missing file's message names the path and the system's reason. A file with another root gives
// the plain not-a-book message without the path.
TEST(AddressBookFile, FileErrorsNameTheFile) {
  test::TTempDir dir;
  const std::string missing = (dir / "missing.xml").string();
  EXPECT_THROW(
      {
        try {
          ReadBookFile(missing);
        } catch (const TError& e) {
          EXPECT_EQ(std::string(e.what()),
                    "Unable to read the address book " + missing + " (No such file or directory)");
          // Rethrown so that EXPECT_THROW sees the exception.
          throw;
        }
      },
      TError);
  std::ofstream(dir / "filter.xml") << "<filters-xml-document/>";
  try {
    ReadBookFile((dir / "filter.xml").string());
    ADD_FAILURE() << "a filter file was read as a book";
  } catch (const TError& e) {
    EXPECT_STREQ(e.what(), "Not a Tarnwick address book");
  }
  // A folder that does not exist: the export fails and says where.
  try {
    // An export into a missing folder names the file and the system's reason.
    ExportBook({}, (dir / "no" / "book.xml").string());
    ADD_FAILURE() << "exported into a missing folder";
  } catch (const TError& e) {
    EXPECT_NE(std::string(e.what()).find("book.xml (No such file or directory)"), std::string::npos)
        << e.what();
  }
}

// The names in the book's current order.
std::vector<std::string> Names(const TAddressBook& book) {
  std::vector<std::string> names;
  for (const TBookItem& i : book) names.push_back(i.FName);
  return names;
}

// Two entries share an address. Each case starts from name-ascending order, so ties show that
// sorting is stable. In byte order "B" comes before "a".
TEST(AddressBook, SortsByEachColumnBothWays) {
  TAddressBook book;
  book.Add(Item("b", "9.0.0.3", "00000000000A"));
  book.Add(Item("B", "10.0.0.2", "010000000000"));
  book.Add(Item("a", "1.1.1.1", "000000000100"));
  book.Add(Item("a2", "1.1.1.1", "000000000000"));  // the same address as "a"
  using V = std::vector<std::string>;
  struct TCase {
    TBookColumn Column;
    bool Ascending;
    V Expected;
  } cases[] = {
      // By value, the first octet weighing most: 9.0.0.3 before 10.0.0.2; equal keys keep
      // their order.
      {bcIP, true, {"a", "a2", "b", "B"}},
      {bcIP, false, {"B", "b", "a", "a2"}},
      // MACs as 48-bit numbers, first byte most significant.
      {bcMAC, true, {"a2", "b", "a", "B"}},
      {bcMAC, false, {"B", "a", "b", "a2"}},
      // Names byte by byte unless the caller compares them.
      {bcName, true, {"B", "a", "a2", "b"}},
  };
  for (const TCase& c : cases) {
    book.Sort(c.Column, c.Ascending);
    EXPECT_EQ(Names(book), c.Expected) << c.Column << " " << c.Ascending;
    // Sorts back to name order so the next case starts from a known order.
    book.Sort(bcName, true);  // the next case starts from one order
  }
  // The comparer returns a negative, zero or positive int. Under it "B" and "b" tie and keep their
  // order from the sort before.
  book.Sort(bcName, false, [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str());
  });
  EXPECT_EQ(Names(book), (V{"B", "b", "a2", "a"}));  // "B" and "b" equal: their order kept
}

// Replace and Delete with a row past the end do nothing. With one entry, rows 5 and 1 are both out
// of range.
TEST(AddressBook, EditsIgnoreRowsThatAreNotThere) {
  TAddressBook book;
  book.Add(Item("a", "1.1.1.1", ""));
  book.Replace(5, Item("x", "2.2.2.2", ""));
  book.Delete(1);
  EXPECT_EQ(Names(book), std::vector<std::string>{"a"});
  book.Replace(0, Item("b", "2.2.2.2", ""));
  book.Delete(0);
  EXPECT_TRUE(book.Empty());
}

TEST(AddressBookSection, WritesAndReadsNumberedValues) {
  std::map<std::string, std::string> store;
  std::vector<std::string> numbers;
  const std::vector<TBookItem> items = {Item("host 0", "10.0.0.1", "001A2B3C4D5E"),
                                        Item("host 1", "0.0.0.0", "")};
  // Only Count is flagged as a number. The other values are named by field and index, and an empty
  // MAC is written as twelve zeros.
  WriteBookSection(items, [&](const std::string& name, const std::string& text, bool number) {
    store[name] = text;
    if (number) numbers.push_back(name);
  });
  EXPECT_EQ(numbers, std::vector<std::string>{"Count"});
  EXPECT_EQ(store, (std::map<std::string, std::string>{{"Count", "2"},
                                                       {"Name0", "host 0"},
                                                       {"MAC0", "001A2B3C4D5E"},
                                                       {"IPv40", "10.0.0.1"},
                                                       {"Name1", "host 1"},
                                                       {"MAC1", "000000000000"},
                                                       {"IPv41", "0.0.0.0"}}));
  // A name not in the store reads as an empty string.
  auto read = [&](const std::string& name) { return store.count(name) ? store[name] : ""; };
  EXPECT_EQ(ReadBookSection(read), items);

  // A damaged section: separators in the MAC, values missing, a count beyond them.
  store = {{"Count", "3"}, {"Name0", "x"}, {"MAC0", "00:1a:2b:3c:4d:5e"}, {"IPv40", "10.1"}};
  // The count of 3 beats the single stored entry. Separators in the MAC and the short address form
  // are accepted. Missing entries become an empty name, kInetNone and a zero MAC.
  const std::vector<TBookItem> damaged = ReadBookSection(read);
  ASSERT_EQ(damaged.size(), 3u);
  EXPECT_EQ(damaged[0], Item("x", "10.0.0.1", "001A2B3C4D5E"));
  EXPECT_EQ(damaged[2], (TBookItem{"", kInetNone, THWAddr()}));
  // A negative, non-numeric or empty count gives no entries.
  for (const char* count : {"-1", "many", ""}) {
    store = {{"Count", count}};
    EXPECT_TRUE(ReadBookSection(read).empty()) << count;
  }
  store = {{"Count", "2000000000"}};
  // A huge count is capped at kBookMaxEntries.
  EXPECT_EQ(ReadBookSection(read).size(), kBookMaxEntries);
}

}  // namespace
}  // namespace tw
