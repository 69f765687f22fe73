// The built-in vendor list (MAC address prefixes) and service list (TCP/UDP ports), loaded once
// into sorted tables and searched by binary search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The OUI as a number: first byte * 65536 + second * 256 + third.
struct TDBMACAddr {
  uint32_t AsLong = 0;
};

struct TDBMACAddrItem {
  TDBMACAddr MACAddr;
  std::string Name;          // compact name, e.g. "XeroxCorpor"
  std::string_view Comment;  // the vendor text as listed
};

class TEthernetDB {
 public:
  // Loads from a resource text ("XXXXXX text" lines); the text must outlive the table.
  explicit TEthernetDB(std::string_view resource);
  bool Lookup(uint8_t a1, uint8_t a2, uint8_t a3, std::string& name, std::string& comment) const;
  const TDBMACAddrItem* Find(uint8_t a1, uint8_t a2, uint8_t a3) const;
  size_t Count() const { return FItems.size(); }
  const std::vector<TDBMACAddrItem>& Items() const { return FItems; }

  // The compact name of a vendor text (at most its first 12 characters, blanks dropped,
  // each word capitalised).
  static std::string CompactName(std::string_view text);

 private:
  std::vector<TDBMACAddrItem> FItems;
};

struct TDBPortItem {
  uint16_t PortNo = 0;
  std::string_view ShortName;
  std::string_view LongName;
};

class TPortDB {
 public:
  // Loads from a resource text ("short,port,long" lines); the text must outlive the table.
  // Throws TError on a line whose port is not a number.
  explicit TPortDB(std::string_view resource);
  bool Lookup(uint16_t port, std::string& shortName, std::string& longName, size_t& index) const;
  // The entry of a port, or null.
  const TDBPortItem* Find(uint16_t port) const;
  size_t Count() const { return FItems.size(); }
  const std::vector<TDBPortItem>& Items() const { return FItems; }

 private:
  std::vector<TDBPortItem> FItems;
};

// The process-wide tables built from the built-in resources (built on first use).
const TEthernetDB& EthernetDB();
const TPortDB& PortDB();

// The short name of a port, empty when the port is not listed.
std::string_view PortCaption(uint16_t port);

// "00-1A-2B-3C-4D-5E"; with the setting ResolveMacAddr on and a listed vendor,
// "XEROXCORPOR 3C-4D-5E".
std::string MacAddressText(const uint8_t* mac);
std::string MacAddressText(const uint8_t* mac, bool resolveVendor);

}  // namespace tw
