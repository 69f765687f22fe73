// The address book's list, its sorting, its XML file and its settings section.
//
// An imported file is outside input: it is read whole with a size limit; a document type
// declaration (where entities would be declared) refuses the file, as does a reference to an
// entity that XML does not define; pugixml expands nothing else and never fetches anything;
// nesting, attribute lengths and the number of entries are bounded; and the entries go into a
// new list that replaces the book only when the whole file was read.
#include "core/tools/address_book.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "core/filter/filter_ip.h"
#include "core/filter/filter_mac.h"
#include "core/filter/filter_text.h"
#include "core/shared/atomic_file.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"

namespace tw {

const char* const kBookRoot = "addressbook-xml-document";
const char* const kBookNotABookText = "Not an %s address book";

namespace {

// Elements below the root's items: a book has two levels; a little room for hand-made files.
constexpr int kBookMaxDepth = 8;

// Line and column (from 1) of a byte offset, for messages.
void LineColumn(std::string_view text, size_t offset, int& line, int& column) {
  line = 1;
  column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

std::string At(std::string_view text, size_t offset) {
  int line, column;
  LineColumn(text, offset, line, column);
  return Format("line %d, column %d", line, column);
}

bool StartsWith(std::string_view text, size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// The length of a predefined entity or character reference starting at text[at] ('&'), or 0.
size_t ReferenceLength(std::string_view text, size_t at) {
  for (std::string_view name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
    if (StartsWith(text, at, name)) return name.size();
  size_t i = at + 1;
  if (i >= text.size() || text[i] != '#') return 0;
  ++i;
  const bool hex = i < text.size() && text[i] == 'x';
  if (hex) ++i;
  const size_t digits = i;
  while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                                 : std::isdigit(static_cast<unsigned char>(text[i]))))
    ++i;
  if (i == digits || i >= text.size() || text[i] != ';') return 0;
  return i + 1 - at;
}

// Refuses an '&' in markup or text that does not start one of XML's own references: without a
// document type, any other entity is undefined (and pugixml would keep it as text).
void CheckReferences(std::string_view xml) {
  size_t i = 0;
  while (i < xml.size()) {
    std::string_view close;
    if (StartsWith(xml, i, "<!--"))
      close = "-->";
    else if (StartsWith(xml, i, "<![CDATA["))
      close = "]]>";
    else if (StartsWith(xml, i, "<?"))
      close = "?>";
    if (!close.empty()) {
      size_t end = xml.find(close, i);
      if (end == std::string_view::npos) return;  // the parser reports it
      i = end + close.size();
      continue;
    }
    if (xml[i] == '&') {
      const size_t n = ReferenceLength(xml, i);
      if (n == 0)
        throw TError("the file refers to an entity that XML does not define, at " + At(xml, i));
      i += n;
      continue;
    }
    ++i;
  }
}

// The depth of the deepest element below the document (the root is 1), walked without recursion.
int Depth(const pugi::xml_document& doc) {
  int depth = 0, deepest = 0;
  pugi::xml_node node = doc.first_child();
  while (node) {
    if (node.type() == pugi::node_element) deepest = std::max(deepest, depth + 1);
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node) node = node.next_sibling();
  }
  return deepest;
}

std::string Attribute(pugi::xml_node node, const char* name, size_t index) {
  const char* value = node.attribute(name).value();
  const size_t length = std::strlen(value);
  if (length > kBookMaxAttribute)
    throw TError(Format("entry %zu: the \"%s\" attribute is longer than %zu bytes", index + 1, name,
                        kBookMaxAttribute));
  return std::string(value, length);
}

std::string ReadWholeFile(const std::string& fileName) {
  std::error_code ec;
  if (std::filesystem::is_directory(fileName, ec)) throw TError(std::strerror(EISDIR));
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw TError(std::strerror(errno ? errno : ENOENT));
  std::string text;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
    if (text.size() > kBookMaxFileSize) throw TError("the file is too large for an address book");
  }
  if (in.bad()) throw TError(std::strerror(errno ? errno : EIO));
  return text;
}

}  // namespace

bool IsBookMacText(std::string_view text) {
  return IsHWAddrText(text);
}

THWAddr BookMacFromText(std::string_view text) {
  return IsHWAddrText(text) ? HWAddrFromText(text) : THWAddr();
}

std::string BookMacListText(const THWAddr& mac) {
  return HWAddrToText(mac, '-');
}

std::string BookMacText(const THWAddr& mac) {
  return HWAddrToText(mac);
}

std::string BookIPText(uint32_t ip) {
  return InetNtoa(ip);
}

void TAddressBook::Replace(size_t index, TBookItem item) {
  if (index < FItems.size()) FItems[index] = std::move(item);
}

void TAddressBook::Delete(size_t index) {
  if (index < FItems.size()) FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(index));
}

void TAddressBook::Sort(TBookColumn column, bool ascending, const TBookNameCompare& compareNames) {
  auto compare = [&](const TBookItem& a, const TBookItem& b) -> int {
    switch (column) {
      case bcName:
        return compareNames ? compareNames(a.FName, b.FName) : a.FName.compare(b.FName);
      case bcMAC:
        return std::memcmp(a.FMAC.FValue, b.FMAC.FValue, 6);
      case bcIP:
        return CompareIPAddr(TIPAddr::FromV4Stored(a.FIP), TIPAddr::FromV4Stored(b.FIP));
    }
    return 0;
  };
  std::stable_sort(FItems.begin(), FItems.end(), [&](const TBookItem& a, const TBookItem& b) {
    const int c = compare(a, b);
    return ascending ? c < 0 : c > 0;
  });
}

TAddressBook& AddressBook() {
  static TAddressBook book;
  return book;
}

std::string BookToXml(const std::vector<TBookItem>& items) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  pugi::xml_node root = doc.append_child(kBookRoot);
  for (const TBookItem& item : items) {
    pugi::xml_node node = root.append_child("item");
    node.append_attribute("ip") = BookIPText(item.FIP).c_str();
    node.append_attribute("mac") = BookMacText(item.FMAC).c_str();
    node.append_attribute("name") = item.FName.c_str();
  }
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

std::vector<TBookItem> BookFromXml(std::string_view xml) {
  if (xml.size() > kBookMaxFileSize) throw TError("the file is too large for an address book");
  pugi::xml_document doc;
  const unsigned options = pugi::parse_default | pugi::parse_doctype;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), options);
  if (parsed.status == pugi::status_no_document_element)
    throw TError(Format(kBookNotABookText, "Tarnwick"));
  if (!parsed)
    throw TError(std::string(parsed.description()) + " at " +
                 At(xml, static_cast<size_t>(parsed.offset)));
  for (pugi::xml_node node : doc.children())
    if (node.type() == pugi::node_doctype)
      throw TError("the file declares a document type, which address books never do");
  // An entity of its own would need a document type, refused above; a reference to an undefined
  // one is refused here in UTF-8 files (what the program writes). In a UTF-16 or UTF-32 file it
  // stays plain text, as pugixml leaves it: nothing is ever expanded.
  if (parsed.encoding == pugi::encoding_utf8) CheckReferences(xml);
  if (Depth(doc) > kBookMaxDepth)
    throw TError("the file nests elements deeper than an address book does");
  pugi::xml_node root = doc.document_element();
  if (std::strcmp(root.name(), kBookRoot) != 0) throw TError(Format(kBookNotABookText, "Tarnwick"));

  std::vector<TBookItem> items;
  for (pugi::xml_node node : root.children()) {
    if (node.type() != pugi::node_element) continue;
    if (items.size() == kBookMaxEntries)
      throw TError(Format("the file holds more than %zu entries", kBookMaxEntries));
    const size_t index = items.size();
    TBookItem item;
    item.FName = Attribute(node, "name", index);
    item.FIP = InetAddr(Attribute(node, "ip", index));
    item.FMAC = BookMacFromText(Attribute(node, "mac", index));
    items.push_back(std::move(item));
  }
  return items;
}

void ExportBook(const std::vector<TBookItem>& items, const std::string& fileName) {
  const std::string text = BookToXml(items);
  // Written beside the target under a name of its own and put in place when complete
  // (TAtomicFile): a failed export leaves an old file as it was, a replaced file keeps its mode,
  // and a link, a device or a pipe at the name is refused, never followed or replaced.
  try {
    TAtomicFile file(fileName);
    file.Write(text.data(), text.size());
    file.Sync();
    file.Commit();
  } catch (const TFileError& e) {
    throw TError(Format("Unable to write %s (%s)", fileName.c_str(), e.Reason().c_str()));
  }
}

std::vector<TBookItem> ReadBookFile(const std::string& fileName) {
  const std::string notABook = Format(kBookNotABookText, "Tarnwick");
  try {
    return BookFromXml(ReadWholeFile(fileName));
  } catch (const std::bad_alloc&) {
    throw TError(Format("Unable to read the address book %s (out of memory)", fileName.c_str()));
  } catch (const std::exception& e) {
    if (e.what() == notABook) throw;
    throw TError(Format("Unable to read the address book %s (%s)", fileName.c_str(), e.what()));
  }
}

std::vector<TBookItem> ReadBookSection(const TBookSectionValue& value) {
  int64_t count = 0;
  if (!FilterParseInt(value("Count"), count) || count < 0) count = 0;
  count = std::min<int64_t>(count, static_cast<int64_t>(kBookMaxEntries));
  std::vector<TBookItem> items;
  items.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    TBookItem item;
    item.FName = value("Name" + n);
    item.FMAC = BookMacFromText(value("MAC" + n));
    item.FIP = InetAddr(value("IPv4" + n));
    items.push_back(std::move(item));
  }
  return items;
}

void WriteBookSection(const std::vector<TBookItem>& items, const TBookSectionWrite& write) {
  write("Count", std::to_string(items.size()), true);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string n = std::to_string(i);
    write("Name" + n, items[i].FName, false);
    write("MAC" + n, BookMacText(items[i].FMAC), false);
    write("IPv4" + n, BookIPText(items[i].FIP), false);
  }
}

}  // namespace tw
