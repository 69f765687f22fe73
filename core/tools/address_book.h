// The address book: the user's own list of hosts, each with a name or comment, a MAC address and
// an IPv4 address. One process-wide book (AddressBook()) lives from start to end; the settings
// store fills it at start-up and writes it back, the Address Book window edits it, and it is
// exchanged with other machines as an XML file (root "addressbook-xml-document", one "item"
// element per entry with the attributes "ip", "mac" and "name").
//
// Used on the user-interface thread only (the command-line program has one thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared/ip_util.h"

namespace tw {

struct TBookItem {
  std::string FName;  // UTF-8
  uint32_t FIP = 0;   // the four octets in wire order, as InetAddr gives them
  THWAddr FMAC;       // all zero when none was given
  bool operator==(const TBookItem&) const = default;
};

enum TBookColumn : int { bcName = 0, bcMAC = 1, bcIP = 2 };

// Longest name the entry dialog takes.
constexpr int kBookNameMaxLength = 50;

extern const char* const kBookRoot;          // "addressbook-xml-document"
extern const char* const kBookNotABookText;  // "Not a %s address book"

// A MAC text of the book: twelve hexadecimal digits once every "-" and ":" is removed.
bool IsBookMacText(std::string_view text);
// The address of a MAC text; all zero when the text is not one.
THWAddr BookMacFromText(std::string_view text);
// "00-1A-2B-3C-4D-5E", as the list shows it.
std::string BookMacListText(const THWAddr& mac);
// Twelve upper-case hexadecimal digits, as the settings, the files and the entry dialog hold it.
std::string BookMacText(const THWAddr& mac);
// Dotted decimal of an address in wire order.
std::string BookIPText(uint32_t ip);

// Compares two names: negative, 0 or positive. The window passes the locale's comparison.
using TBookNameCompare = std::function<int(const std::string&, const std::string&)>;

class TAddressBook {
 public:
  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  const TBookItem& operator[](size_t i) const { return FItems[i]; }
  const std::vector<TBookItem>& Items() const { return FItems; }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

  void Add(TBookItem item) { FItems.push_back(std::move(item)); }
  // Out-of-range indexes are ignored.
  void Replace(size_t index, TBookItem item);
  void Delete(size_t index);
  void Clear() { FItems.clear(); }
  void Assign(std::vector<TBookItem> items) { FItems = std::move(items); }

  // Reorders the book by one column. Equal keys keep their order. Names compare byte by byte
  // unless `compareNames` is given.
  void Sort(TBookColumn column, bool ascending, const TBookNameCompare& compareNames = {});

 private:
  std::vector<TBookItem> FItems;
};

// The process-wide book.
TAddressBook& AddressBook();

// The XML file. Export writes the document; the reader takes any well-formed XML 1.0 file whose
// root is "addressbook-xml-document" and gives its entries without touching any book.
std::string BookToXml(const std::vector<TBookItem>& items);
// Throws TError with the reason: "Not a Tarnwick address book" for another root, the parser's
// message with line and column for malformed XML, and a plain reason for a file that is too
// large, declares a document type, refers to entities XML does not define, nests elements
// deeper than a book does, or holds an attribute or more entries than a book can.
// An entry that makes no sense is left out and the rest read: one without an ip address or
// whose ip is not an IPv4 address, whose mac is neither empty nor a MAC text, or whose texts are
// not UTF-8 or hold a character XML does not allow (&#0;). Each goes into `refused` as
// "line N: reason".
std::vector<TBookItem> BookFromXml(std::string_view xml,
                                   std::vector<std::string>* refused = nullptr);
// Writes the file beside its place and renames it over any old one; TError on failure.
void ExportBook(const std::vector<TBookItem>& items, const std::string& fileName);
// Reads a file (at most kBookMaxFileSize bytes) with BookFromXml. TError: "Not a Tarnwick
// address book" as it stands, any other reason as "Unable to read the address book FILE (...)".
std::vector<TBookItem> ReadBookFile(const std::string& fileName,
                                    std::vector<std::string>* refused = nullptr);

constexpr size_t kBookMaxFileSize = 16 << 20;
constexpr size_t kBookMaxEntries = 100000;
constexpr size_t kBookMaxAttribute = 1024;  // bytes of one attribute's value

// The settings section "AddrBook": "Count", then "Name"+i, "MAC"+i (twelve hex digits) and
// "IPv4"+i (dotted decimal) for each entry i from 0. The store hands values in and out as text:
// `value` gives "" for a missing one, and `write` is told which values are numbers. A "Count"
// beyond kBookMaxEntries reads as that many.
using TBookSectionValue = std::function<std::string(const std::string& name)>;
using TBookSectionWrite =
    std::function<void(const std::string& name, const std::string& text, bool number)>;
std::vector<TBookItem> ReadBookSection(const TBookSectionValue& value);
void WriteBookSection(const std::vector<TBookItem>& items, const TBookSectionWrite& write);

}  // namespace tw
