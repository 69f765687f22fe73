/*
 * Parses the two built-in text lists into vectors sorted by key and answers lookups with
 * lower_bound. Entries keep string_views into the resource text, so a table is usable only while
 * that text lives. The process-wide tables use the resources linked into the program.
 * MacAddressText and PortCaption turn these lookups into display texts.
 */
#include "core/shared/reference_db.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/shared/errors.h"
#include "core/shared/resources.h"
#include "core/shared/settings.h"

namespace tw {

namespace {

// Calls `fn` for every line of a CR LF (or LF) separated text, without the line break.
template <class Fn>
void ForEachLine(std::string_view text, Fn fn) {
  // A trailing line break yields no final empty line, since pos then equals the size; empty lines
  // inside the text are passed on.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    pos = end + 1;
  }
}

// -1 for any character that is not a hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Counts characters by UTF-8 lead byte, blanks included, and stops after 12. Blanks are dropped
// and make the next letter a capital, other ASCII letters are lowered, and multibyte characters
// are copied unchanged. "Xerox Corporation" gives "XeroxCorpor": the blank is the 6th character
// and "Corpor" the 7th to 12th.
std::string TEthernetDB::CompactName(std::string_view text) {
  std::string out;
  bool upperNext = true;
  size_t chars = 0;
  for (size_t i = 0; i < text.size() && chars < 12; ++chars) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // A sequence cut off by the end of the text is clipped to what remains.
    if (i + len > text.size()) len = text.size() - i;
    if (c == ' ') {
      upperNext = true;
    } else if (len == 1) {
      out += static_cast<char>(upperNext ? std::toupper(c) : std::tolower(c));
      upperNext = false;
    } else {
      out.append(text.substr(i, len));
      upperNext = false;
    }
    i += len;
  }
  return out;
}

TEthernetDB::TEthernetDB(std::string_view resource) {
  FItems.reserve(resource.size() / 30);
  ForEachLine(resource, [&](std::string_view line) {
    // Lines shorter than 6 or not starting with six hex digits are skipped; the vendor text starts
    // at column 7, after one separator character.
    if (line.size() < 6) return;
    uint32_t value = 0;
    for (int i = 0; i < 6; ++i) {
      int d = HexDigit(line[i]);
      if (d < 0) return;
      value = value << 4 | static_cast<uint32_t>(d);
    }
    TDBMACAddrItem item;
    item.MACAddr.AsLong = value;
    item.Comment = line.size() > 7 ? line.substr(7) : std::string_view();
    item.Name = CompactName(item.Comment);
    FItems.push_back(std::move(item));
  });
  // stable_sort keeps duplicate prefixes in file order, so Find returns the first one listed.
  std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) {
    return a.MACAddr.AsLong < b.MACAddr.AsLong;
  });
}

const TDBMACAddrItem* TEthernetDB::Find(uint8_t a1, uint8_t a2, uint8_t a3) const {
  // 00-1A-2B gives key 0x001A2B.
  uint32_t key = uint32_t(a1) << 16 | uint32_t(a2) << 8 | a3;
  auto it = std::lower_bound(
      FItems.begin(), FItems.end(), key,
      [](const TDBMACAddrItem& item, uint32_t k) { return item.MACAddr.AsLong < k; });
  if (it == FItems.end() || it->MACAddr.AsLong != key) return nullptr;
  return &*it;
}

bool TEthernetDB::Lookup(uint8_t a1, uint8_t a2, uint8_t a3, std::string& name,
                         std::string& comment) const {
  const TDBMACAddrItem* item = Find(a1, a2, a3);
  // The outputs are cleared on a miss.
  if (!item) {
    name.clear();
    comment.clear();
    return false;
  }
  name = item->Name;
  comment = std::string(item->Comment);
  return true;
}

TPortDB::TPortDB(std::string_view resource) {
  FItems.reserve(resource.size() / 30);
  // "http,80,World Wide Web" gives short name "http", port 80 and long name "World Wide Web". A
  // line without a comma is taken whole as both the port text and the short name. The port must be
  // all digits up to 65535; otherwise TError is thrown and the table is not built.
  ForEachLine(resource, [&](std::string_view line) {
    if (line.empty()) return;
    size_t c1 = line.find(',');
    size_t c2 = c1 == std::string_view::npos ? c1 : line.find(',', c1 + 1);
    std::string_view portText =
        c1 == std::string_view::npos
            ? line
            : line.substr(c1 + 1,
                          c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1);
    unsigned port = 0;
    auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || ptr != portText.data() + portText.size() || portText.empty() ||
        port > 65535)
      throw TError("'" + std::string(portText) + "' is not a valid integer value");
    TDBPortItem item;
    item.PortNo = static_cast<uint16_t>(port);
    item.ShortName = line.substr(0, c1);
    if (c2 != std::string_view::npos) {
      // Field 3 ends at the next comma, if any.
      std::string_view rest = line.substr(c2 + 1);
      item.LongName = rest.substr(0, rest.find(','));
    }
    FItems.push_back(item);
  });
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& a, const auto& b) { return a.PortNo < b.PortNo; });
}

const TDBPortItem* TPortDB::Find(uint16_t port) const {
  auto it = std::lower_bound(FItems.begin(), FItems.end(), port,
                             [](const TDBPortItem& item, uint16_t p) { return item.PortNo < p; });
  if (it == FItems.end() || it->PortNo != port) return nullptr;
  return &*it;
}

bool TPortDB::Lookup(uint16_t port, std::string& shortName, std::string& longName,
                     size_t& index) const {
  const TDBPortItem* item = Find(port);
  if (!item) {
    shortName.clear();
    longName.clear();
    index = 0;
    return false;
  }
  shortName = std::string(item->ShortName);
  longName = std::string(item->LongName);
  // The position in Items(), which is sorted by port.
  index = static_cast<size_t>(item - FItems.data());
  return true;
}

// Built on the first call; C++ makes this initialisation happen once even with several threads.
const TEthernetDB& EthernetDB() {
  static const TEthernetDB db(EthernetResource());
  return db;
}

const TPortDB& PortDB() {
  static const TPortDB db(ServicesResource());
  return db;
}

std::string_view PortCaption(uint16_t port) {
  const TDBPortItem* item = PortDB().Find(port);
  return item ? item->ShortName : std::string_view();
}

std::string MacAddressText(const uint8_t* mac, bool resolveVendor) {
  char buf[18];
  // 17 characters and the terminator fill buf exactly.
  std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  if (resolveVendor) {
    if (const TDBMACAddrItem* item = EthernetDB().Find(mac[0], mac[1], mac[2])) {
      std::string out;
      for (char c : item->Name)
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out += ' ';
      // buf + 9 skips the first three bytes and their dashes, leaving "3C-4D-5E".
      out += buf + 9;
      return out;
    }
  }
  return buf;
}

std::string MacAddressText(const uint8_t* mac) {
  return MacAddressText(mac, Settings().ResolveMacAddr);
}

}  // namespace tw
