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
const char* const kBookNotABookText = "Not a %s address book";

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

// The character a reference names (`text` from '&' to ';' inclusive), or -1 for another entity.
int64_t ReferencedCharacter(std::string_view text) {
  static const std::pair<std::string_view, int64_t> kNamed[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& [name, c] : kNamed)
    if (text == name) return c;
  if (text.size() < 4 || text[1] != '#') return -1;
  const bool hex = text[2] == 'x';
  int64_t value = 0;
  for (char c : text.substr(hex ? 3 : 2, text.size() - (hex ? 4 : 3))) {
    const int digit = c >= '0' && c <= '9'          ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
    if (digit < 0) return -1;
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0x10FFFF) return 0x110000;  // beyond Unicode: not a character either
  }
  return value;
}

// XML 1.0's characters: tab, line feed, carriage return and U+0020 on, without the surrogates,
// U+FFFE and U+FFFF.
bool XmlCharacter(int64_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendUtf8(std::string& out, int64_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next character of UTF-8 text at `i` (advanced past it), or -1 for a byte that does not
// start a well-formed sequence (overlong forms, surrogates and values past U+10FFFF included).
int64_t NextUtf8(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  const size_t length = c < 0x80                 ? 1
                        : c >= 0xC2 && c <= 0xDF ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || i + length > text.size()) return -1;
  int64_t value = length == 1 ? c : c & (0x3F >> (length - 1));
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return -1;
    value = value << 6 | (byte(i + k) & 0x3F);
  }
  static const int64_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return -1;
  i += length;
  return value;
}

// An attribute's text as the file means it: the raw value (read without pugixml's own expansion)
// with the predefined entities and character references replaced. Throws TError when the text is
// not UTF-8 or holds a character XML does not allow (a reference such as &#0; would cut the text
// short, raw control characters do not belong in an XML file).
std::string EntryText(std::string_view raw, const char* name) {
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] == '&') {
      const size_t end = raw.find(';', i);
      const std::string_view reference =
          raw.substr(i, end == std::string_view::npos ? 1 : end + 1 - i);
      const int64_t c = ReferencedCharacter(reference);
      if (c < 0) {  // left as text, as the parser leaves an entity it does not know
        out += raw.substr(i, reference.size());
      } else if (!XmlCharacter(c)) {
        throw TError(Format("the %s holds %s, a character XML does not allow", name,
                            std::string(reference).c_str()));
      } else {
        AppendUtf8(out, c);
      }
      i += reference.size();
      continue;
    }
    const size_t at = i;
    const int64_t c = NextUtf8(raw, i);
    if (c < 0) throw TError(Format("the %s is not UTF-8 text", name));
    if (!XmlCharacter(c))
      throw TError(Format("the %s holds the control character 0x%02X, which XML does not allow",
                          name, static_cast<unsigned>(c)));
    out.append(raw.substr(at, i - at));
  }
  return out;
}

// The attributes of one entry as written (their length bounded: TError for the whole file).
struct TRawEntry {
  std::string Name, Ip, Mac;
  bool HasIp;
};

TRawEntry RawEntry(pugi::xml_node node, size_t index) {
  return {Attribute(node, "name", index), Attribute(node, "ip", index),
          Attribute(node, "mac", index), static_cast<bool>(node.attribute("ip"))};
}

// One entry of the file, or TError with the reason it is refused.
TBookItem ReadEntry(const TRawEntry& raw) {
  TBookItem item;
  item.FName = EntryText(raw.Name, "name");
  if (!raw.HasIp) throw TError("the entry has no ip address");
  const std::string ip = EntryText(raw.Ip, "ip address");
  if (!ParseInetAddr(FilterTrimmed(ip), item.FIP))
    throw TError(Format("the ip address \"%s\" is not an IPv4 address", ip.c_str()));
  // No MAC (the attribute missing or empty) is the all-zero address, as the entry dialog keeps
  // an empty MAC field; anything else must be a MAC text.
  const std::string mac = EntryText(raw.Mac, "MAC address");
  if (!FilterTrimmed(mac).empty()) {
    if (!IsBookMacText(mac))
      throw TError(Format("the MAC address \"%s\" is not twelve hexadecimal digits", mac.c_str()));
    item.FMAC = BookMacFromText(mac);
  }
  return item;
}

// Line numbers of offsets met in increasing order, counted once over the text.
class TLineCounter {
 public:
  explicit TLineCounter(std::string_view text) : FText(text) {}
  int LineOf(size_t offset) {
    offset = std::min(offset, FText.size());
    if (offset < FOffset) FOffset = 0, FLine = 1;  // never in document order, but stay right
    for (; FOffset < offset; ++FOffset) FLine += FText[FOffset] == '\n';
    return FLine;
  }

 private:
  std::string_view FText;
  size_t FOffset = 0;
  int FLine = 1;
};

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

std::vector<TBookItem> BookFromXml(std::string_view xml, std::vector<std::string>* refused) {
  if (xml.size() > kBookMaxFileSize) throw TError("the file is too large for an address book");
  pugi::xml_document doc;
  // References are replaced here, entry by entry (EntryText), so that one naming a character XML
  // does not allow refuses its entry instead of cutting a name short.
  const unsigned options = (pugi::parse_default | pugi::parse_doctype) & ~pugi::parse_escapes;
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
  TLineCounter lines(xml);
  size_t index = 0;
  for (pugi::xml_node node : root.children()) {
    if (node.type() != pugi::node_element) continue;
    if (index == kBookMaxEntries)
      throw TError(Format("the file holds more than %zu entries", kBookMaxEntries));
    const TRawEntry raw = RawEntry(node, index++);
    try {
      items.push_back(ReadEntry(raw));
    } catch (const TError& e) {
      // The entry is left out, never filled in with an invented address; the rest is read.
      const int line =
          lines.LineOf(static_cast<size_t>(std::max<ptrdiff_t>(node.offset_debug(), 0)));
      if (refused) refused->push_back(Format("line %d: %s", line, e.what()));
    }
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

std::vector<TBookItem> ReadBookFile(const std::string& fileName,
                                    std::vector<std::string>* refused) {
  const std::string notABook = Format(kBookNotABookText, "Tarnwick");
  try {
    return BookFromXml(ReadWholeFile(fileName), refused);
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
