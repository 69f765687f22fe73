// DHCP (BOOTP): the fixed header field by field, the magic cookie, and the options, each with its
// code, length and decoded value.
#include <algorithm>
#include <array>
#include <cstring>

#include "decoders/decoder_util.h"
#include "decoders/decoders.h"
#include "shared/codepage.h"

namespace tw {

namespace {

std::string_view DhcpHardwareTypeName(uint8_t type) {
  static const char* const kNames[] = {"Unknown",
                                       "Ethernet",
                                       "Experimental Ethernet",
                                       "Amateur Radio AX.25",
                                       "Proteon ProNET Token Ring",
                                       "Chaos",
                                       "IEEE 802",
                                       "ARCNET",
                                       "Hyperchannel",
                                       "Lanstar",
                                       "Autonet Short Address",
                                       "LocalTalk",
                                       "LocalNet (IBM PCNet or SYTEK LocalNET)",
                                       "Ultra link",
                                       "SMDS",
                                       "Frame Relay",
                                       "ATM, Asynchronous Transmission Mode",
                                       "HDLC",
                                       "Fibre Channel",
                                       "ATM, Asynchronous Transmission Mode",
                                       "Serial Line",
                                       "ATM, Asynchronous Transmission Mode",
                                       "MIL-STD-188-220",
                                       "Metricom",
                                       "IEEE 1394.1995",
                                       "MAPOS",
                                       "Twinaxial",
                                       "EUI-64",
                                       "HIPARP",
                                       "IP and ARP over ISO 7816-3",
                                       "ARPSec",
                                       "IPsec tunnel",
                                       "Infiniband"};
  return type < std::size(kNames) ? kNames[type] : "Unknown";
}

struct TOptionName {
  uint8_t Code;
  const char* Name;
};

constexpr TOptionName kOptionNames[] = {
    {0, "Pad"},
    {1, "Subnet Mask"},
    {2, "Time Offset"},
    {3, "Router"},
    {4, "Time Server"},
    {5, "Name Server"},
    {6, "Domain Server"},
    {7, "Log Server"},
    {8, "Quotes Server"},
    {9, "LPR Server"},
    {10, "Impress Server"},
    {11, "RLP Server"},
    {12, "Host Name"},
    {13, "Boot File Size"},
    {14, "Merit Dump File"},
    {15, "Domain Name"},
    {16, "Swap Server"},
    {17, "Root Path"},
    {18, "Extension File"},
    {19, "Forward On/Off"},
    {20, "SrcRte On/Off"},
    {21, "Policy Filter"},
    {22, "Max DG Assembly"},
    {23, "Default IP TTL"},
    {24, "MTU Timeout"},
    {25, "MTU Plateau"},
    {26, "MTU Interface"},
    {27, "MTU Subnet"},
    {28, "Broadcast Address"},
    {29, "Mask Discovery"},
    {30, "Mask Supplier"},
    {31, "Router Discovery"},
    {32, "Router Request"},
    {33, "Static Route"},
    {34, "Trailers"},
    {35, "ARP Timeout"},
    {36, "Ethernet"},
    {37, "Default TCP TTL"},
    {38, "Keepalive Time"},
    {39, "Keepalive Data"},
    {40, "NIS Domain"},
    {41, "NIS Servers"},
    {42, "NTP Servers"},
    {43, "Vendor Specific"},
    {44, "NETBIOS Name Srv"},
    {45, "NETBIOS Dist Srv"},
    {46, "NETBIOS Node Type"},
    {47, "NETBIOS Scope"},
    {48, "X Window Font"},
    {49, "X Window Manager"},
    {50, "Address Request"},
    {51, "Address Time"},
    {52, "Overload"},
    {53, "DHCP Msg Type"},
    {54, "DHCP Server Id"},
    {55, "Parameter List"},
    {56, "DHCP Message"},
    {57, "DHCP Max Msg Size"},
    {58, "Renewal Time"},
    {59, "Rebinding Time"},
    {60, "Class Id"},
    {61, "Client Id"},
    {62, "Netware/IP Domain"},
    {63, "Netware/IP Option"},
    {64, "NIS-Domain-Name"},
    {65, "NIS-Server-Addr"},
    {66, "Server-Name"},
    {67, "Bootfile-Name"},
    {68, "Home-Agent-Addrs"},
    {69, "SMTP-Server"},
    {70, "POP3-Server"},
    {71, "NNTP-Server"},
    {72, "WWW-Server"},
    {73, "Finger-Server"},
    {74, "IRC-Server"},
    {75, "StreetTalk-Server"},
    {76, "STDA-Server"},
    {77, "User-Class"},
    {78, "Directory Agent"},
    {79, "Service Scope"},
    {81, "Client FQDN"},
    {82, "Relay Agent Information"},
    {85, "NDS Servers"},
    {86, "NDS Tree Name"},
    {87, "NDS Context"},
    {90, "Authentication"},
    {93, "Client System"},
    {94, "Client NDI"},
    {95, "LDAP"},
    {97, "UUID/GUID"},
    {98, "User-Auth"},
    {112, "Netinfo Address"},
    {113, "Netinfo Tag"},
    {114, "URL"},
    {116, "Auto-Config"},
    {117, "Name Service Search"},
    {118, "Subnet Selection Option"},
    {119, "Domain Search"},
    {120, "SIP Servers DHCP Option"},
    {121, "Classless Static Route"},
    {122, "CCC"},
    {123, "GeoConf Option"},
    {126, "Extension"},
    {127, "Extension"},
    {255, "End"},
};
static_assert(std::size(kOptionNames) == 105);

// Indexed by code: a DHCP frame names every option and every requested parameter.
constexpr std::array<const char*, 256> kOptionNameByCode = [] {
  std::array<const char*, 256> table{};
  for (const char*& name : table) name = "Unknown";
  for (const TOptionName& o : kOptionNames) table[o.Code] = o.Name;
  return table;
}();

std::string_view DhcpOptionName(uint8_t code) {
  return kOptionNameByCode[code];
}

// Bytes as text, one character per byte, up to the first zero byte.
std::string FieldText(const uint8_t* p, size_t count) {
  const void* zero = std::memchr(p, 0, count);
  const size_t n = zero ? static_cast<const uint8_t*>(zero) - p : count;
  return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
}

std::string HexPairs(const uint8_t* p, size_t count, const char* separator) {
  static const char kDigits[] = "0123456789ABCDEF";
  const std::string_view sep = separator;
  std::string out;
  out.reserve(count * (2 + sep.size()));
  for (size_t i = 0; i < count; ++i) {
    if (i) out += sep;
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// A one-byte setting whose values 0 and 1 have names.
struct TModeOption {
  uint8_t Code;
  const char* Format;
  const char* Off;
  const char* On;
  const char* Other;
};
constexpr TModeOption kModeOptions[] = {
    {19, "IP forwarding: %s", "Disable IP forwarding", "Enable IP forwarding", "Unknown mode"},
    {20, "Non-Local Source Routing: %s", "Disable", "Enable", "Unknown mode"},
    {27, "Subnets: %s", "Some subnets may have smaller MTUs", "All subnets share the same MTU",
     "Unknown mode"},
    {29, "Mask Discovery: %s", "Don't perform mask discovery", "Perform mask discovery",
     "Unknown mode"},
    {30, "Mask Supplier: %s", "Don't respond", "Respond", "Unknown mode"},
    {31, "Router Discovery: %s", "Don't perform router discovery", "Perform router discovery",
     "Unknown mode"},
    {34, "Trailer Encapsulation: %s", "Don't attempt to use trailers", "Attempt to use trailers",
     "Unknown mode"},
    {36, "Ethernet Encapsulation: %s", "Use Ethernet II", "Use IEEE 802.3", "Unknown"},
    {39, "Value: %s", "Don't send a garbage octet", "Send a garbage octet", "Unknown mode"},
    {116, "Value: %s", "Don't auto configure", "Auto configure", "Unknown"},
};

struct TOption {
  TDecodeTree& Tree;
  TDecodeNode* Node;  // the option's node
  const uint8_t* P;   // its data
  uint16_t L;         // their count
  uint16_t D;         // their frame offset

  void Require(bool ok) const {
    if (!ok) dec::Fail("Wrong DHCP option length");
  }
  template <class... Args>
  void Field(uint32_t at, uint32_t size, const char* format, const Args&... args) const {
    dec::Node(Tree, Node, niField, D + at, size, format, args...);
  }
  void Addresses() const {
    Require(L >= 4 && L % 4 == 0);
    for (uint16_t k = 0; k < L; k += 4) Field(k, 4, "Address: %s", dec::IPv4Text(P + k));
  }
  void AddressPairs(const char* first, const char* second) const {
    Require(L >= 8 && L % 8 == 0);
    for (uint16_t k = 0; k < L; k += 8) {
      Field(k, 4, first, dec::IPv4Text(P + k));
      Field(k + 4, 4, second, dec::IPv4Text(P + k + 4));
    }
  }
  void Text(const char* label) const {
    Require(L >= 1);
    Field(0, L, "%s: %s", label, AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(P), L)));
  }
};

// Decodes an option's data; false when the code has no decoder of its own.
bool DecodeOptionData(const TOption& o, uint8_t code) {
  for (const TModeOption& m : kModeOptions) {
    if (m.Code != code) continue;
    o.Require(o.L == 1);
    o.Field(0, 1, m.Format, o.P[0] == 0 ? m.Off : o.P[0] == 1 ? m.On : m.Other);
    return true;
  }
  switch (code) {
    case 1:
    case 16:
    case 28:
    case 32:
    case 50:
    case 54: {
      const char* label = code == 1    ? "Mask"
                          : code == 16 ? "Swap Server"
                          : code == 28 ? "Broadcast Address"
                          : code == 32 ? "Address"
                          : code == 50 ? "Requested Address"
                                       : "Server Address";
      o.Require(o.L == 4);
      o.Field(0, 4, "%s: %s", label, dec::IPv4Text(o.P));
      return true;
    }
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 41:
    case 42:
    case 44:
    case 45:
    case 48:
    case 49:
    case 65:
    case 69:
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
    case 75:
    case 76:
    case 85:
      o.Addresses();
      return true;
    case 68:
      if (o.L == 0)
        dec::NodeNoRange(o.Tree, o.Node, niField, "No home agents are available");
      else
        o.Addresses();
      return true;
    case 12:
      o.Text("Host Name");
      return true;
    case 14:
      o.Text("Path");
      return true;
    case 15:
    case 62:
      o.Text("Domain Name");
      return true;
    case 17:
      o.Text("Root Path");
      return true;
    case 18:
      o.Text("Extensions Path");
      return true;
    case 47:
      o.Text("NetBIOS Scope");
      return true;
    case 56:
      o.Text("Error Text");
      return true;
    case 64:
      o.Text("NIS Client");
      return true;
    case 66:
      o.Text("TFTP Server");
      return true;
    case 67:
      o.Text("Boot file name");
      return true;
    case 86:
      o.Text("NDS Tree Name");
      return true;
    case 87:
      o.Text("NDS Context");
      return true;
    case 40:
      o.Text("NIS Domain Name");
      return true;
    case 24:
    case 35:
    case 51:
    case 58:
    case 59: {
      const char* label = code == 24   ? "Path MTU timeout"
                          : code == 35 ? "Timeout"
                          : code == 51 ? "Lease Time"
                          : code == 58 ? "T1 Interval"
                                       : "T2 Interval";
      o.Require(o.L == 4);
      o.Field(0, 4, "%s: %u sec", label, LoadBE32(o.P));
      return true;
    }
    case 22:
    case 26:
    case 57: {
      const char* label = code == 22 ? "Max Reasm Size" : code == 26 ? "Interface MTU" : "Max Size";
      o.Require(o.L == 2);
      o.Field(0, 2, "%s: %u", label, LoadBE16(o.P));
      return true;
    }
    case 23:
      o.Require(o.L == 1);
      o.Field(0, 1, "%s: %u", "Default TTL", o.P[0]);
      return true;
    case 2:
      o.Require(o.L == 4);
      o.Field(0, 4, "Time Offset: %d", static_cast<int32_t>(LoadBE32(o.P)));
      return true;
    case 13: {
      o.Require(o.L == 2);
      const uint16_t blocks = LoadBE16(o.P);
      o.Field(0, 2, "Boot File Size: %u blocks (%u bytes)", blocks, uint32_t(blocks) * 512);
      return true;
    }
    case 21:
      o.AddressPairs("IP Address: %s", "Netmask: %s");
      return true;
    case 33:
      o.AddressPairs("Destination Address: %s", "Router Address: %s");
      return true;
    case 25:
      o.Require(o.L >= 2 && o.L % 2 == 0);
      for (uint16_t k = 0; k < o.L; k += 2) o.Field(k, 2, "MTU: %u", LoadBE16(o.P + k));
      return true;
    case 37:
      o.Require(o.L == 1);
      o.Field(0, 1, "TTL: %u", o.P[0]);
      return true;
    case 38:
      o.Require(o.L == 4);
      o.Field(0, 4, "Time: %u sec", LoadBE32(o.P));
      return true;
    case 46: {
      o.Require(o.L == 1);
      const uint8_t v = o.P[0];
      o.Field(0, 1, "Node Type: %s",
              v == 1   ? "B-node"
              : v == 2 ? "P-node"
              : v == 4 ? "M-node"
              : v == 8 ? "H-node"
                       : "Unknown");
      return true;
    }
    case 52: {
      o.Require(o.L == 1);
      const uint8_t v = o.P[0];
      o.Field(0, 1, "Value: %s",
              v == 1   ? "The 'file' field is used to hold options"
              : v == 2 ? "The 'sname' field is used to hold options"
              : v == 3 ? "both fields are used to hold options"
                       : "Unknown");
      return true;
    }
    case 53: {
      o.Require(o.L == 1);
      static const char* const kTypes[] = {"Unknown", "Discover", "Offer",   "Request", "Decline",
                                           "Ack",     "Nak",      "Release", "Inform"};
      const uint8_t v = o.P[0];
      o.Field(0, 1, "Type: %s", v < std::size(kTypes) ? kTypes[v] : "Unknown");
      return true;
    }
    case 55:
      o.Require(o.L >= 1);
      for (uint16_t k = 0; k < o.L; ++k) o.Field(k, 1, "%u = %s", o.P[k], DhcpOptionName(o.P[k]));
      return true;
    case 61: {
      o.Require(o.L >= 2);
      const uint8_t t = o.P[0];
      if (t == 0) {
        o.Field(0, o.L, "Client ID: %s", HexPairs(o.P, o.L, ""));
      } else {
        o.Field(0, 1, "Hardware type: %s (0x%.2x)", DhcpHardwareTypeName(t), t);
        o.Field(1, o.L - 1, "Hardware address: %s", HexPairs(o.P + 1, o.L - 1u, t == 1 ? ":" : ""));
      }
      return true;
    }
    default:
      return false;
  }
}

void DecodeDhcpOptions(TDecodeTree& tree, TDecodeNode* header, uint16_t base, const uint8_t* p,
                       uint16_t n) {
  TDecodeNode* options = dec::Node(tree, header, niHeader, base, n, "Options: %u bytes", n);
  uint32_t pos = 0;
  while (pos < n) {
    const uint8_t code = p[pos];
    TDecodeNode* option = tree.Add(options, DhcpOptionName(code));
    const uint16_t at = static_cast<uint16_t>(base + pos);
    if (code == 0 || code == 255) {
      SetNodeParams(option, niHeader, at, 1);
      if (code == 255) break;
      pos += 1;
      continue;
    }
    if (pos + 1 >= n) {
      // The length byte itself lies past the end of the options.
      SetNodeParams(option, niHeader, 0, 0);
      dec::Node(tree, option, niField, at, 1, "Code: 0x%.2x", code);
      dec::NodeNoRange(tree, option, niField, "Length: missing");
      dec::Fail("Wrong DHCP option length");
    }
    const uint16_t l = p[pos + 1];
    const bool fits = pos + l + 2 <= n;
    SetNodeParams(option, niHeader, fits ? at : 0, fits ? l + 2 : 0);
    dec::Node(tree, option, niField, at, 1, "Code: 0x%.2x", code);
    dec::Node(tree, option, niField, at + 1, 1, "Length: %u bytes", l + 2);
    if (!fits) dec::Fail("Wrong DHCP option length");
    const TOption o{tree, option, p + pos + 2, l, static_cast<uint16_t>(at + 2)};
    if (!DecodeOptionData(o, code)) {
      if (l == 0)
        dec::NodeNoRange(tree, option, niData, "Option data: No data");
      else
        dec::Node(tree, option, niData, at + 2, l, "Option data: %u bytes", l);
    }
    pos += l + 2u;
  }
  pos += 1;
  if (pos < n) dec::Node(tree, options, niData, base + pos, n - pos, "Padding: %u bytes", n - pos);
}

}  // namespace

void DecodeDHCP(TDecodeTree& tree, const uint8_t* data, uint16_t captured, uint16_t offset,
                uint16_t length, TDecodeNode* parent) {
  // The message ends where the UDP layer says it does; bytes after it (Ethernet padding, a
  // trailer) are not part of it.
  const uint16_t size = std::min(captured, length);
  const uint16_t o = offset;
  if (size < 236) dec::Fail("DHCP header corrupted");
  TDecodeNode* header = dec::Node(tree, parent, niHeader, o, size, "DHCP header");
  auto field = [&](uint16_t at, uint16_t n, const char* format, const auto&... args) {
    dec::Node(tree, header, niField, o + at, n, format, args...);
  };
  const uint8_t op = data[0], htype = data[1], hlen = data[2];
  field(0, 1, "Operation: %s (0x%.2x)", op == 1 ? "Request" : op == 2 ? "Reply" : "Unknown", op);
  field(1, 1, "Hardware Addr type: %s (0x%.2x)", DhcpHardwareTypeName(htype), htype);
  field(2, 1, "Hardware Addr len: %u bytes", hlen);
  field(3, 1, "Hops: %u", data[3]);
  field(4, 4, "Transaction ID: 0x%.8x", LoadBE32(data + 4));
  field(8, 2, "Seconds elapsed: %u", LoadBE16(data + 8));

  const uint16_t f = LoadBE16(data + 10);
  TDecodeNode* flags = dec::NodeNoRange(tree, header, niHeader, "Flags: 0x%.4x", f);
  const std::string s = BitString(f);
  const std::string_view bits = s;
  dec::Node(tree, flags, niField, o + 10, 2, "%s....... ........ = %s", bits.substr(0, 1),
            f & 0x8000 ? "Broadcast" : "Unicast");
  // Bits 14 to 0: the seven of the first byte, a blank, the eight of the second.
  dec::Node(tree, flags, niField, o + 10, 2, ".%s %s (Reserved)", bits.substr(1, 7),
            bits.substr(8, 8));

  field(12, 4, "Client Address: %s", dec::IPv4Text(data + 12));
  field(16, 4, "Your Address: %s", dec::IPv4Text(data + 16));
  field(20, 4, "Server Address: %s", dec::IPv4Text(data + 20));
  field(24, 4, "Gateway Address: %s", dec::IPv4Text(data + 24));
  field(28, 16, "Client Hardware Address: %s",
        HexPairs(data + 28, std::min<size_t>(hlen, 16), ":"));
  field(44, 64, "Server Host Name: %s", FieldText(data + 44, 64));
  field(108, 128, "Boot File Name: %s", FieldText(data + 108, 128));

  uint16_t start = 236;
  if (size >= 240) {
    const uint32_t cookie = LoadBE32(data + 236);
    if (cookie == 0x63825363) {
      field(236, 4, "BOOTP Cookie: 0x%.8x (OK)", cookie);
      start = 240;
    } else {
      dec::NodeNoRange(tree, header, niField, "No BOOTP Cookie");
    }
  }
  if (start < size)
    DecodeDhcpOptions(tree, header, o + start, data + start, size - start);
  else
    dec::NodeNoRange(tree, header, niHeader, "No options");
}

}  // namespace tw
