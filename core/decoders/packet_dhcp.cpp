// DHCP (BOOTP): the fixed header field by field, the magic cookie, and the options, each with its
// code, length and decoded value.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/shared/codepage.h"

namespace tw {

namespace {

// Looks up a hardware type name by its value. Values 0 to 32 index the table directly, and any
// larger value reads "Unknown". For example, 1 gives "Ethernet" and 200 gives "Unknown".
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
  // The bound check guards the array read, because a byte can reach 255 but the table holds only
  // 33 names.
  return type < std::size(kNames) ? kNames[type] : "Unknown";
}

struct TOptionName {
  uint8_t Code;
  const char* Name;
};

// Sparse on purpose: codes missing here, such as 80 or 100, keep the "Unknown" that the lookup
// table starts with.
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
// Ties the entry count to the table, so adding or dropping an entry needs this number changed in
// step.
static_assert(std::size(kOptionNames) == 105);

// Indexed by code: a DHCP frame names every option and every requested parameter.
constexpr std::array<const char*, 256> kOptionNameByCode = [] {
  // Value-initialisation leaves every slot null, so the next line must fill all 256 slots before
  // the named codes are written over them.
  std::array<const char*, 256> table{};
  for (const char*& name : table) name = "Unknown";
  // Codes 126 and 127 share a name but are still separate slots. A code listed twice would keep
  // its later name.
  for (const TOptionName& o : kOptionNames) table[o.Code] = o.Name;
  return table;
}();

std::string_view DhcpOptionName(uint8_t code) {
  // A uint8_t can only hold 0 to 255, so the index always lies inside the 256-entry table and
  // never returns null.
  return kOptionNameByCode[code];
}

// Bytes as text, one character per byte, up to the first zero byte.
std::string FieldText(const uint8_t* p, size_t count) {
  // A fixed-size header field is padded with zeros, so only the bytes before the first zero count.
  // With no zero, all `count` bytes count.
  const void* zero = std::memchr(p, 0, count);
  // For example, the bytes "abc\0xyz" with count 7 give n = 3. The bytes after the zero are
  // dropped.
  const size_t n = zero ? static_cast<const uint8_t*>(zero) - p : count;
  return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
}

// Writes two uppercase hex digits per byte, with `separator` between pairs but not after the last.
// For example, {0x0A, 0xFF} with ":" gives "0A:FF", and count 0 gives an empty string.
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
  // Has a single %s, which receives Off for value 0, On for value 1, or Other for any other value.
  const char* Format;
  const char* Off;
  const char* On;
  const char* Other;
};
// Each code here becomes olMode in kLayoutByCode. A code that also sat in a later table would take
// that table's layout instead, since the later loops write over it.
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

// How an option's data reads, for the options that share a layout with others.
enum TOptionLayout : uint8_t {
  // Also the default for every code that no table names.
  olOwn,          // decoded by DecodeOwnLayout (or not at all)
  olMode,         // one byte, see kModeOptions
  olAddress,      // one IPv4 address
  olAddressList,  // IPv4 addresses
  olText,         // text
  olSeconds,      // a 32-bit count of seconds
  olSize,         // a 16-bit size
};
struct TLabelled {
  uint8_t Code;
  const char* Label;
};
constexpr TLabelled kAddressOptions[] = {
    {1, "Mask"},     {16, "Swap Server"},       {28, "Broadcast Address"},
    {32, "Address"}, {50, "Requested Address"}, {54, "Server Address"},
};
// These codes carry only a label-free list of addresses, so a plain code list is enough here.
constexpr uint8_t kAddressListOptions[] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 41, 42, 44, 45,
                                           48, 49, 65, 69, 70, 71, 72, 73, 74, 75, 76, 85};
// Codes 15 and 62 share the label "Domain Name". The order here does not matter, because each
// entry fills its own slot.
constexpr TLabelled kTextOptions[] = {
    {12, "Host Name"},      {14, "Path"},
    {15, "Domain Name"},    {62, "Domain Name"},
    {17, "Root Path"},      {18, "Extensions Path"},
    {47, "NetBIOS Scope"},  {56, "Error Text"},
    {64, "NIS Client"},     {66, "TFTP Server"},
    {67, "Boot file name"}, {86, "NDS Tree Name"},
    {87, "NDS Context"},    {40, "NIS Domain Name"},
};
constexpr TLabelled kSecondsOptions[] = {
    {24, "Path MTU timeout"}, {35, "Timeout"},     {51, "Lease Time"},
    {58, "T1 Interval"},      {59, "T2 Interval"},
};
constexpr TLabelled kSizeOptions[] = {
    {22, "Max Reasm Size"},
    {26, "Interface MTU"},
    {57, "Max Size"},
};

struct TLayout {
  // Defaults to olOwn, so any code absent from every shared table goes to DecodeOwnLayout.
  TOptionLayout Layout = olOwn;
  const char* Label = nullptr;        // the label of a shared layout
  const TModeOption* Mode = nullptr;  // the names of a mode option
};
// Built at compile time. The value-initialised table starts every code as olOwn with null Label
// and Mode.
constexpr std::array<TLayout, 256> kLayoutByCode = [] {
  std::array<TLayout, 256> table{};
  // Points into the static kModeOptions array, so the pointer stays valid for the program's
  // lifetime. Only olMode entries get a non-null Mode.
  for (const TModeOption& m : kModeOptions) table[m.Code] = {olMode, nullptr, &m};
  for (const TLabelled& o : kAddressOptions) table[o.Code] = {olAddress, o.Label, nullptr};
  for (uint8_t code : kAddressListOptions) table[code] = {olAddressList, nullptr, nullptr};
  for (const TLabelled& o : kTextOptions) table[o.Code] = {olText, o.Label, nullptr};
  for (const TLabelled& o : kSecondsOptions) table[o.Code] = {olSeconds, o.Label, nullptr};
  for (const TLabelled& o : kSizeOptions) table[o.Code] = {olSize, o.Label, nullptr};
  return table;
}();

// An option's data: the cursor's bytes, its fields going under the option's node.
void Require(bool ok) {
  // Every length rule shares this one message, so a bad length reads the same whatever the option.
  if (!ok) dec::Fail("Wrong DHCP option length");
}
void Addresses(const dec::TCursor& o) {
  const uint32_t l = o.Size();
  // The data must be a non-empty multiple of four bytes. For example, 8 bytes give fields at
  // offsets 0 and 4, while 6 bytes fail.
  Require(l >= 4 && l % 4 == 0);
  for (uint32_t k = 0; k < l; k += 4) o.Field(k, 4, "Address: %s", dec::IPv4Text(o.Bytes(k, 4)));
}
void AddressPairs(const dec::TCursor& o, const char* first, const char* second) {
  const uint32_t l = o.Size();
  // Each pair takes eight bytes. For example, 16 bytes give `first` at 0 and 8, and `second` at 4
  // and 12.
  Require(l >= 8 && l % 8 == 0);
  for (uint32_t k = 0; k < l; k += 8) {
    o.Field(k, 4, first, dec::IPv4Text(o.Bytes(k, 4)));
    o.Field(k + 4, 4, second, dec::IPv4Text(o.Bytes(k + 4, 4)));
  }
}
void Text(const dec::TCursor& o, const char* label) {
  const uint32_t l = o.Size();
  // Empty text fails. Any non-empty length is accepted and shown as one field.
  Require(l >= 1);
  o.Field(0, l, "%s: %s", label, AnsiToUtf8(o.Chars(0, l)));
}

// Decodes the data of an option of a shared layout.
void DecodeSharedLayout(const dec::TCursor& o, const TLayout& layout) {
  const uint32_t l = o.Size();
  switch (layout.Layout) {
    case olMode: {
      // Mode is only set for olMode entries, so it is never null on this path.
      const TModeOption& m = *layout.Mode;
      Require(l == 1);
      const uint8_t v = o.U8(0);
      // For code 19, value 1 gives "IP forwarding: Enable IP forwarding", and value 5 gives "IP
      // forwarding: Unknown mode".
      o.Field(0, 1, m.Format, v == 0 ? m.Off : v == 1 ? m.On : m.Other);
      break;
    }
    case olAddress:
      Require(l == 4);
      o.Field(0, 4, "%s: %s", layout.Label, dec::IPv4Text(o.Bytes(0, 4)));
      break;
    case olAddressList:
      Addresses(o);
      break;
    case olText:
      Text(o, layout.Label);
      break;
    case olSeconds:
      Require(l == 4);
      // Read big-endian. For example, the bytes 00 01 51 80 give "86400 sec".
      o.Field(0, 4, "%s: %u sec", layout.Label, o.BE32(0));
      break;
    case olSize:
      Require(l == 2);
      // For example, the bytes 05 DC give 1500.
      o.Field(0, 2, "%s: %u", layout.Label, o.BE16(0));
      break;
    // Not reached through DecodeOptionData, which sends olOwn codes to DecodeOwnLayout. It is
    // listed so that the switch covers every enumerator.
    case olOwn:
      break;
  }
}

// Decodes the data of an option with a layout of its own; false when the code has no decoder.
bool DecodeOwnLayout(const dec::TCursor& o, uint8_t code) {
  const uint32_t l = o.Size();
  switch (code) {
    case 68:
      // An empty list is valid for this option alone. It is shown as a node with no byte range,
      // since there are no bytes to point at.
      if (l == 0)
        o.NodeNoRange(o.Parent(), niField, "No home agents are available");
      else
        Addresses(o);
      return true;
    case 23:
      Require(l == 1);
      o.Field(0, 1, "%s: %u", "Default TTL", o.U8(0));
      return true;
    case 2:
      Require(l == 4);
      // The offset is signed, so the unsigned read is reinterpreted. For example, FF FF F1 F0
      // shows as -3600.
      o.Field(0, 4, "Time Offset: %d", static_cast<int32_t>(o.BE32(0)));
      return true;
    case 13: {
      Require(l == 2);
      const uint16_t blocks = o.BE16(0);
      // Widened before multiplying; the largest value, 65535 × 512 = 33553920, fits in 32 bits.
      // For example, 00 10 gives "16 blocks (8192 bytes)".
      o.Field(0, 2, "Boot File Size: %u blocks (%u bytes)", blocks, uint32_t(blocks) * 512);
      return true;
    }
    case 21:
      AddressPairs(o, "IP Address: %s", "Netmask: %s");
      return true;
    case 33:
      AddressPairs(o, "Destination Address: %s", "Router Address: %s");
      return true;
    case 25:
      // A list of 16-bit values, so the length must be a non-zero even number.
      Require(l >= 2 && l % 2 == 0);
      for (uint32_t k = 0; k < l; k += 2) o.Field(k, 2, "MTU: %u", o.BE16(k));
      return true;
    case 37:
      Require(l == 1);
      o.Field8(0, "TTL: %u");
      return true;
    case 38:
      Require(l == 4);
      o.Field32(0, "Time: %u sec");
      return true;
    case 46: {
      Require(l == 1);
      const uint8_t v = o.U8(0);
      o.Field(0, 1, "Node Type: %s",
              v == 1   ? "B-node"
              : v == 2 ? "P-node"
              : v == 4 ? "M-node"
              : v == 8 ? "H-node"
                       : "Unknown");
      return true;
    }
    case 52: {
      Require(l == 1);
      const uint8_t v = o.U8(0);
      o.Field(0, 1, "Value: %s",
              v == 1   ? "The 'file' field is used to hold options"
              : v == 2 ? "The 'sname' field is used to hold options"
              : v == 3 ? "both fields are used to hold options"
                       : "Unknown");
      return true;
    }
    case 53: {
      Require(l == 1);
      static const char* const kTypes[] = {"Unknown", "Discover", "Offer",   "Request", "Decline",
                                           "Ack",     "Nak",      "Release", "Inform"};
      const uint8_t v = o.U8(0);
      // Values 1 to 8 index the table directly. Value 0 and anything above 8 read "Unknown". For
      // example, 5 gives "Ack".
      o.Field(0, 1, "Type: %s", v < std::size(kTypes) ? kTypes[v] : "Unknown");
      return true;
    }
    case 55:
      Require(l >= 1);
      for (uint32_t k = 0; k < l; ++k) {
        const uint8_t v = o.U8(k);
        // Each byte is itself an option code, named through the same table as the options. For
        // example, 3 gives "3 = Router".
        o.Field(k, 1, "%u = %s", v, DhcpOptionName(v));
      }
      return true;
    case 61: {
      Require(l >= 2);
      const uint8_t* p = o.Bytes(0, l);
      const uint8_t t = p[0];
      // Type 0 shows all the data, type byte included, as one undivided hex string.
      if (t == 0) {
        o.Field(0, l, "Client ID: %s", HexPairs(p, l, ""));
      } else {
        o.Field(0, 1, "Hardware type: %s (0x%.2x)", DhcpHardwareTypeName(t), t);
        // The address is the data after the type byte. Colons are used only for type 1. For
        // example, 01 00 11 22 33 44 55 gives "Ethernet (0x01)" and "00:11:22:33:44:55".
        o.Field(1, l - 1, "Hardware address: %s", HexPairs(p + 1, l - 1u, t == 1 ? ":" : ""));
      }
      return true;
    }
    default:
      // Tells the caller to show the data as raw bytes instead.
      return false;
  }
}

// Decodes an option's data; false when the code has no decoder of its own.
bool DecodeOptionData(const dec::TCursor& o, uint8_t code) {
  const TLayout& layout = kLayoutByCode[code];
  // Shared layouts always decode (or fail), so only own-layout codes can report that they have no
  // decoder.
  if (layout.Layout == olOwn) return DecodeOwnLayout(o, code);
  DecodeSharedLayout(o, layout);
  return true;
}

// The options area: the cursor's bytes, the "Options" node going under its parent.
void DecodeDhcpOptions(const dec::TCursor& c) {
  const uint32_t n = c.Size();
  // The node covers the whole area, including any padding after End.
  TDecodeNode* options = c.Node(c.Parent(), niHeader, 0, n, "Options: %u bytes", n);
  uint32_t pos = 0;
  while (pos < n) {
    const uint8_t code = c.U8(pos);
    // The option's node is created before its length is checked, so even a truncated option still
    // appears with its name.
    TDecodeNode* option = c.Tree().Add(options, DhcpOptionName(code));
    const uint16_t at = static_cast<uint16_t>(c.At(pos));
    // Pad and End are single bytes with no length byte, so they are handled before any length is
    // read.
    if (code == 0 || code == 255) {
      SetNodeParams(option, niHeader, at, 1);
      // Leaves `pos` on the End byte. The padding count below starts just after it.
      if (code == 255) break;
      pos += 1;
      continue;
    }
    if (pos + 1 >= n) {
      // The length byte itself lies past the end of the options.
      SetNodeParams(option, niHeader, 0, 0);
      c.Field(option, pos, 1, "Code: 0x%.2x", code);
      c.NodeNoRange(option, niField, "Length: missing");
      dec::Fail("Wrong DHCP option length");
    }
    const uint32_t l = c.U8(pos + 1);
    // The length byte excludes the code and length bytes themselves. For example, with n = 10, pos
    // = 4 and l = 4, the total 4 + 4 + 2 = 10 is ≤ 10, so it fits.
    const bool fits = pos + l + 2 <= n;
    // An option that runs past the area keeps its node but gets no byte range.
    SetNodeParams(option, niHeader, fits ? at : 0, static_cast<uint16_t>(fits ? l + 2 : 0));
    c.Field(option, pos, 1, "Code: 0x%.2x", code);
    // Shows the full size: a raw length of 4 reads "6 bytes".
    c.Field(option, pos + 1, 1, "Length: %u bytes", l + 2);
    if (!fits) dec::Fail("Wrong DHCP option length");
    // The slice holds only this option's data, with field offsets counted from its first data
    // byte. Their nodes go under the option.
    if (!DecodeOptionData(c.Slice(pos + 2, l).Under(option), code)) {
      if (l == 0)
        c.NodeNoRange(option, niData, "Option data: No data");
      else
        c.Node(option, niData, pos + 2, l, "Option data: %u bytes", l);
    }
    pos += l + 2u;
  }
  // Steps past the End byte. If the loop instead ran out of bytes, pos becomes n + 1 and no
  // padding is shown. For example, with n = 20 and End at 12, the padding is 7 bytes.
  pos += 1;
  if (pos < n) c.Node(options, niData, pos, n - pos, "Padding: %u bytes", n - pos);
}

// The flags word and its two bit lines; `h` is the header's cursor.
void Flags(const dec::TCursor& h) {
  const uint16_t f = h.BE16(10);
  // Has no range of its own; the two bit lines below carry the two bytes.
  TDecodeNode* flags = h.NodeNoRange(h.Parent(), niHeader, "Flags: 0x%.4x", f);
  // The substrings below take the first character as bit 15 (mask 0x8000) and read 16 characters
  // in all.
  const std::string s = BitString(f);
  const std::string_view bits = s;
  h.Node(flags, niField, 10, 2, "%s....... ........ = %s", bits.substr(0, 1),
         f & 0x8000 ? "Broadcast" : "Unicast");
  // Bits 14 to 0: the seven of the first byte, a blank, the eight of the second.
  h.Node(flags, niField, 10, 2, ".%s %s (Reserved)", bits.substr(1, 7), bits.substr(8, 8));
}

}  // namespace

void DecodeDHCP(const TDecodeScope& scope, uint16_t length) {
  TDecodeNode* parent = scope.Parent;
  // The message ends where the UDP layer says it does; bytes after it (Ethernet padding, a
  // trailer) are not part of it.
  const uint16_t size = std::min(scope.Length, length);
  // Reads past `size` are reported with this message, so the trailer excluded above is never read
  // as DHCP.
  const dec::TCursor c(scope.Tree, parent, scope.Data, size, scope.Offset, "DHCP header corrupted");
  // The fixed header runs through the boot file name, which ends at byte 236. A shorter message
  // cannot be decoded at all.
  c.Need(0, 236);
  // Spans the whole message, options included, because the options node is placed under it.
  TDecodeNode* header = c.Node(parent, niHeader, 0, size, "DHCP header");
  const dec::TCursor h = c.Under(header);
  const uint8_t op = h.U8(0), htype = h.U8(1), hlen = h.U8(2);
  h.Field(0, 1, "Operation: %s (0x%.2x)", op == 1 ? "Request" : op == 2 ? "Reply" : "Unknown", op);
  h.Field(1, 1, "Hardware Addr type: %s (0x%.2x)", DhcpHardwareTypeName(htype), htype);
  h.Field(2, 1, "Hardware Addr len: %u bytes", hlen);
  h.Field8(3, "Hops: %u");
  h.Field32(4, "Transaction ID: 0x%.8x");
  h.Field16(8, "Seconds elapsed: %u");
  Flags(h);

  h.Field(12, 4, "Client Address: %s", dec::IPv4Text(h.Bytes(12, 4)));
  h.Field(16, 4, "Your Address: %s", dec::IPv4Text(h.Bytes(16, 4)));
  h.Field(20, 4, "Server Address: %s", dec::IPv4Text(h.Bytes(20, 4)));
  h.Field(24, 4, "Gateway Address: %s", dec::IPv4Text(h.Bytes(24, 4)));
  // The field always covers all 16 bytes, but only the first hlen bytes, capped at 16, are shown.
  // For example, hlen 6 gives six pairs, and hlen 0 gives empty text.
  h.Field(28, 16, "Client Hardware Address: %s",
          HexPairs(h.Bytes(28, 16), std::min<size_t>(hlen, 16), ":"));
  // Server name and boot file are zero-padded text, cut at the first zero byte.
  h.Field(44, 64, "Server Host Name: %s", FieldText(h.Bytes(44, 64), 64));
  h.Field(108, 128, "Boot File Name: %s", FieldText(h.Bytes(108, 128), 128));

  // Options start right after the fixed header unless the cookie is present.
  uint32_t start = 236;
  // The cookie is read only when four bytes remain past the header. A message of 237 to 239 bytes
  // goes to the options unchecked.
  if (size >= 240) {
    const uint32_t cookie = h.BE32(236);
    // Only this magic cookie value moves the options past the cookie bytes.
    if (cookie == 0x63825363) {
      h.Field(236, 4, "BOOTP Cookie: 0x%.8x (OK)", cookie);
      start = 240;
    } else {
      // With a wrong cookie, those four bytes are still decoded below as options.
      h.NodeNoRange(header, niField, "No BOOTP Cookie");
    }
  }
  // An options area is decoded only if bytes remain past `start`. For example, a message of
  // exactly 236 bytes shows "No options".
  if (start < size)
    DecodeDhcpOptions(h.From(start));
  else
    h.NodeNoRange(header, niHeader, "No options");
}

}  // namespace tw
