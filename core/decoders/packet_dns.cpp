// DNS over UDP: the header with every flag bit spelled out, the questions, and the answer,
// authority and additional records with type-specific record data.
//
// Everything in a DNS message is hostile: counts are only believed while bytes remain, names
// are bounded (255 bytes, a compression pointer must lead to an earlier name), and every field
// is checked against the captured bytes before it is read.
#include <algorithm>
#include <array>
#include <iterator>

#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/shared/codepage.h"
#include "core/shared/formatting.h"
#include "core/shared/reference_db.h"

namespace tw {

namespace {

struct TDnsType {
  uint16_t Value;
  const char* Short;
  const char* Long;
};

constexpr TDnsType kDnsTypes[] = {
    {1, "A", "A (Host address)"},
    {2, "NS", "NS (Authoritative name server)"},
    {3, "MD", "MD (Mail destination)"},
    {4, "MF", "MF (Mail forwarder)"},
    {5, "CNAME", "CNAME (Canonical name for an alias)"},
    {6, "SOA", "SOA (Start of zone of authority)"},
    {7, "MB", "MB (Mailbox domain name)"},
    {8, "MG", "MG (Mail group member)"},
    {9, "MR", "MR (Mail rename domain name)"},
    {10, "NULL", "NULL (Null resource record)"},
    {11, "WKS", "WKS (Well-known service description)"},
    {12, "PTR", "PTR (Domain name pointer)"},
    {13, "HINFO", "HINFO (Host information)"},
    {14, "MINFO", "MINFO (Mailbox or mail list information)"},
    {15, "MX", "MX (Mail exchange)"},
    {16, "TXT", "TXT (Text strings)"},
    {17, "RP", "RP (Responsible person)"},
    {18, "AFSDB", "AFSDB (AFS database location)"},
    {19, "X25", "X25 (X.25 address)"},
    {20, "ISDN", "ISDN (ISDN number)"},
    {21, "RT", "RT (Route through)"},
    {22, "NSAP", "NSAP (OSI NSAP)"},
    {23, "NSAP-PTR", "NSAP-PTR (OSI NSAP name pointer)"},
    {24, "SIG", "SIG (Signature)"},
    {25, "KEY", "KEY (Public key)"},
    {26, "PX", "PX (Pointer to X.400 mapping)"},
    {27, "GPOS", "GPOS (Geographical position)"},
    {28, "AAAA", "AAAA (IPv6 address)"},
    {29, "LOC", "LOC (Location)"},
    {30, "NXT", "NXT (Next)"},
    {31, "EID", "EID (EID)"},
    {32, "NIMLOC", "NIMLOC (NIMLOC)"},
    {33, "SRV", "SRV (Service location)"},
    {34, "ATMA", "ATMA (ATMA)"},
    {35, "NAPTR", "NAPTR (Naming authority pointer)"},
    {36, "KX", "KX (Key Exchange)"},
    {37, "CERT", "CERT (Certificate)"},
    {38, "A6", "A6 (IPv6 address with indirection)"},
    {39, "DNAME", "DNAME (Non-terminal DNS name redirection)"},
    {41, "OPT", "OPT (EDNS0 option)"},
    {43, "DS", "DS (Delegation Signer)"},
    {45, "IPSKEY", "IPSECKEY (key to use with IPSEC)"},
    {46, "RRSIG", "RRSIG (RR signature)"},
    {47, "NSEC", "NSEC (Next secured)"},
    {48, "DNSKEY", "DNSKEY (DNS public key)"},
    {249, "TKEY", "TKEY"},
    {250, "TSIG", "TSIG"},
    {255, "ANY", "ANY (Request for all records)"},
    {0xFF01, "WINS", "WINS"},
    {0xFF02, "WINS-R", "WINS-R"},
};

// The caption of a record type; an unlisted type is formatted into `scratch`.
// Types below 256 by index (every record names its type twice); the rest by search.
constexpr std::array<const TDnsType*, 256> kDnsTypeByValue = [] {
  std::array<const TDnsType*, 256> table{};
  for (const TDnsType& t : kDnsTypes)
    if (t.Value < 256) table[t.Value] = &t;
  return table;
}();

std::string_view DnsTypeName(uint16_t type, bool shortName, std::string& scratch) {
  const TDnsType* t = nullptr;
  if (type < 256) {
    t = kDnsTypeByValue[type];
  } else {
    for (const TDnsType& e : kDnsTypes)
      if (e.Value == type) t = &e;
  }
  if (t) return shortName ? t->Short : t->Long;
  scratch = CaptionF("Unknown (0x%.4x)", type);
  return scratch;
}

// Appends bytes as text, one character per byte (Windows-1252).
void AppendAnsi(std::string& out, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && p[j] < 0x80) ++j;
    out.append(reinterpret_cast<const char*>(p + i), j - i);
    if (j < n) out += AnsiCharUtf8(p[j++]);
    i = j;
  }
}

std::string DnsClassName(uint16_t value) {
  switch (value) {
    case 1:
      return "IN";
    case 2:
      return "CS";
    case 3:
      return "CH";
    case 4:
      return "HS";
    case 254:
      return "NONE";
    case 255:
      return "ANY";
    default:
      return CaptionF("Unknown (0x%.4x)", value);
  }
}

std::string_view DnsOpcodeName(uint8_t opcode) {
  switch (opcode) {
    case 0:
      return "Standard query";
    case 1:
      return "Inverse query";
    case 2:
      return "Server status request";
    case 4:
      return "Zone change notification";
    case 5:
      return "Dynamic update";
    default:
      return "Unknown";
  }
}

std::string_view DnsRcodeName(uint8_t code) {
  static const char* const kNames[] = {
      "No error",          "Format error",    "Server failure",
      "No such name",      "Not implemented", "Refused",
      "Name exists",       "RRset exists",    "RRset does not exist",
      "Not authoritative", "Name out of zone"};
  return code < std::size(kNames) ? kNames[code] : "Unknown";
}

// A name is at most 255 bytes on the wire; so it holds at most 127 labels, and no name needs
// more compression jumps than that.
constexpr uint32_t kMaxNameBytes = 255;
constexpr int kMaxJumps = 127;

struct TDns {
  // The message: the bytes present up to its declared end.
  dec::TCursor C;

  // The domain name at `pos`; `pos` moves past it (past the first compression pointer). Labels
  // join with "."; the root name reads "<root>", and so does a pointer to it.
  std::string Name(uint32_t& pos) const {
    std::string text;
    Name(pos, text);
    return text;
  }
  void Name(uint32_t& pos, std::string& text) const {
    // At most 255 wire bytes, each at most 3 bytes of UTF-8, and "<root>".
    char buf[kMaxNameBytes * 3 + 8];
    size_t n = 0;
    size_t segmentText = 0;  // where the text of the labels read since the last jump begins
    uint32_t p = pos;
    uint32_t segment = p;  // where those labels begin in the message
    uint32_t wire = 1;     // wire length of the name so far, with its final zero byte
    int jumps = 0;
    bool jumped = false;
    for (;;) {
      C.Need(p, 1, "Wrong label length");
      const uint8_t b = C.U8(p);
      if (b == 0) {
        if (!jumped) pos = p + 1;
        break;
      }
      switch (b & 0xC0) {
        case 0x00: {
          C.Need(p + 1, b, "Wrong label length");
          wire += 1u + b;
          if (wire > kMaxNameBytes) dec::Fail("Domain name too long");
          const uint8_t* label = C.Bytes(p + 1, b);
          for (uint32_t i = 0; i < b; ++i) {
            const uint8_t c = label[i];
            if (c < 0x80) {
              buf[n++] = static_cast<char>(c);
            } else {
              const std::string_view u = AnsiCharUtf8(c);
              for (char ch : u) buf[n++] = ch;
            }
          }
          buf[n++] = '.';
          p += 1u + b;
          break;
        }
        case 0xC0: {
          C.Need(p, 2, "Wrong label length");
          const uint32_t target = (b & 0x3Fu) << 8 | C.U8(p + 1);
          if (!jumped) pos = p + 2;
          jumped = true;
          // Only back to a name that began earlier: this makes loops impossible.
          if (target >= segment || ++jumps > kMaxJumps) dec::Fail("Wrong compression pointer");
          p = segment = target;
          segmentText = n;
          break;
        }
        default:
          dec::Fail("Unknown label type");
      }
    }
    if (n == segmentText) {
      for (char ch : std::string_view("<root>")) buf[n++] = ch;
    } else {
      --n;  // the trailing "."
    }
    text.assign(buf, n);
  }

  // A name at `pos` shown as one field whose range is the name's own bytes.
  void NameField(TDecodeNode* parent, uint32_t& pos, const char* format) const {
    const uint32_t start = pos;
    const std::string name = Name(pos);
    C.Field(parent, start, pos - start, format, name);
  }

  // Length-prefixed character strings inside [pos, end): one field each, with the captions
  // taken in turn from `captions`.
  void Strings(TDecodeNode* parent, uint32_t pos, uint32_t end, const char* const* captions,
               size_t count) const {
    for (size_t k = 0; pos < end; ++k) {
      const uint32_t n = C.U8(pos);
      if (pos + 1 + n > end) dec::Fail("Data pointer exceeds bounds");
      std::string text;
      AppendAnsi(text, C.Bytes(pos + 1, n), n);
      C.Field(parent, pos + 1, n, captions[k % count], text);
      pos += 1 + n;
    }
  }

  void RecordData(TDecodeNode* record, uint16_t type, uint32_t p, uint32_t d) const {
    switch (type) {
      case 1:
        if (d < 4) dec::Fail("Error while A record decoding");
        C.Field(record, p, 4, "IP Address: %s", dec::IPv4Text(C.Bytes(p, 4)));
        break;
      case 2:
      case 5:
      case 7:
      case 12: {
        const char* format = type == 2   ? "Name server: %s"
                             : type == 5 ? "Primary name: %s"
                             : type == 7 ? "Mailbox: %s"
                                         : "Domain name: %s";
        uint32_t at = p;
        C.Field(record, p, d, format, Name(at));
        break;
      }
      case 6: {
        uint32_t at = p;
        NameField(record, at, "Primary name server: %s");
        NameField(record, at, "Responsible authority mailbox: %s");
        if (d < at - p + 20) dec::Fail("Error while SOA record decoding");
        const uint32_t serial = C.BE32(at);
        C.Field(record, at, 4, "Serial number: 0x%.8x (%u)", serial, serial);
        C.Field(record, at + 4, 4, "Refresh interval: %s", FormatDuration(C.BE32(at + 4)));
        C.Field(record, at + 8, 4, "Retry interval: %s", FormatDuration(C.BE32(at + 8)));
        C.Field(record, at + 12, 4, "Expiration limit: %s", FormatDuration(C.BE32(at + 12)));
        C.Field(record, at + 16, 4, "Minimum TTL: %s", FormatDuration(C.BE32(at + 16)));
        break;
      }
      case 11: {
        if (d < 5) dec::Fail("Error while WKS record decoding");
        C.Field(record, p, 4, "Host: %s", dec::IPv4Text(C.Bytes(p, 4)));
        C.Field(record, p + 4, 1, "Protocol: %s", IpProtocolName(C.U8(p + 4)));
        // A port is 16 bits: bitmap bytes past port 65535 stand for nothing.
        const uint32_t end = std::min<uint32_t>(d, 5 + 65536 / 8);
        for (uint32_t i = 5; i < end; ++i) {
          const uint8_t bits = C.U8(p + i);
          for (int bit = 0; bit < 8; ++bit) {
            if (!(bits & (0x80 >> bit))) continue;
            const uint32_t port = (i - 5) * 8 + bit;
            const TDBPortItem* item = PortDB().Find(static_cast<uint16_t>(port));
            const std::string service =
                item ? CaptionF("%u (%s)", port, item->ShortName) : CaptionF("%u", port);
            C.Field(record, p + i, 1, "WKS: %s", service);
          }
        }
        break;
      }
      case 13: {
        static const char* const kCaptions[] = {"CPU: %s", "OS: %s"};
        Strings(record, p, p + d, kCaptions, 2);
        break;
      }
      case 14: {
        uint32_t at = p;
        NameField(record, at, "Responsible mailbox: %s");
        NameField(record, at, "Error mailbox: %s");
        break;
      }
      case 15: {
        if (d < 2) dec::Fail("Error while MX record decoding");
        C.Field(record, p, 2, "Preference: %u", C.BE16(p));
        uint32_t at = p + 2;
        C.Field(record, p + 2, d - 2, "Mail exchange: %s", Name(at));
        break;
      }
      case 16: {
        static const char* const kCaptions[] = {"Text: %s"};
        Strings(record, p, p + d, kCaptions, 1);
        break;
      }
      case 28:
        if (d < 16) dec::Fail("Error while AAAA record decoding");
        C.Field(record, p, 16, "IPv6 Address: %s", IPv6AddressText(C.Bytes(p, 16)));
        break;
      default:
        C.Node(record, niData, p, d, "Raw data");
        break;
    }
  }

  // `count` resource records from `pos` under `section`.
  void Records(TDecodeNode* section, uint16_t count, uint32_t& pos) const {
    const uint32_t first = pos;
    std::string name, caption, scratch;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t r = pos;
      // The header's counts may promise more than the message holds.
      C.Need(r, 1, "Unexpected end of packet");
      uint32_t p = pos;
      Name(p, name);
      TDecodeNode* record = C.Tree().Add(section, {});
      C.Field(record, r, p - r, "Name: %s", name);
      C.Need(p, 2, "Unexpected end of packet");
      const uint16_t type = C.BE16(p);
      C.Field(record, p, 2, "Type: %s", DnsTypeName(type, false, scratch));
      caption.assign(DnsTypeName(type, true, scratch));
      caption += ": ";
      caption += name;
      record->SetCaption(caption);
      p += 2;
      C.Need(p, 2, "Unexpected end of packet");
      C.Field(record, p, 2, "Class: %s", DnsClassName(C.BE16(p)));
      p += 2;
      C.Need(p, 4, "Unexpected end of packet");
      C.Field(record, p, 4, "TTL: %s", FormatDuration(C.BE32(p)));
      p += 4;
      C.Need(p, 2, "Unexpected end of packet");
      const uint16_t d = C.BE16(p);
      C.Field(record, p, 2, "Data Length: %u bytes", d);
      p += 2;
      C.Need(p, d, "Unexpected end of packet");
      RecordData(record, type, p, d);
      p += d;
      SetNodeParams(section, niHeader, static_cast<uint16_t>(C.At(first)),
                    static_cast<uint16_t>(p - first));
      SetNodeParams(record, niHeader, static_cast<uint16_t>(C.At(r)), static_cast<uint16_t>(p - r));
      pos = p;
    }
  }
};

}  // namespace

void DecodeDNS(const TDecodeScope& scope, uint16_t length) {
  TDecodeTree& tree = scope.Tree;
  TDecodeNode* parent = scope.Parent;
  const uint16_t offset = scope.Offset;
  // The message ends where the UDP layer says it does; bytes after it (Ethernet padding, a
  // trailer) are not part of it.
  const uint16_t size = std::min(scope.Length, length);
  if (size < 12) dec::Fail("DNS header corrupted");
  const TDns dns{dec::TCursor(tree, parent, scope.Data, size, offset, "Unexpected end of packet")};
  const dec::TCursor& c = dns.C;

  TDecodeNode* header = dec::Node(tree, parent, niHeader, offset, size, "DNS header");
  const uint16_t id = c.BE16(0);
  c.Field(header, 0, 2, "Identification: 0x%.4x (%u)", id, id);

  const uint16_t f = c.BE16(2);
  TDecodeNode* flags = dec::Node(tree, header, niHeader, offset + 2, 2, "Flags: 0x%.4x", f);
  const std::string s = BitString(f);
  auto bit = [&s](int k) { return std::string_view(&s[k], 1); };
  auto line = [&](const char* format, const auto&... args) {
    dec::Node(tree, flags, niBits, offset + 2, 2, format, args...);
  };
  const bool response = f & 0x8000;
  line("%s....... ........ %s", bit(0), response ? "Message is a response" : "Message is a query");
  line(".%s... ........ %s", std::string_view(s).substr(1, 4), DnsOpcodeName((f >> 11) & 0xF));
  if (response)
    line(".....%s.. ........ %s", bit(5),
         f & 0x0400 ? "Server is an authority" : "Server is not an authority");
  line("......%s. ........ %s", bit(6),
       f & 0x0200 ? "Message is truncated" : "Message is not truncated");
  line(".......%s ........ %s", bit(7),
       f & 0x0100 ? "Do query recursively" : "Don't do query recursively");
  if (response)
    line("........ %s....... %s", bit(8),
         f & 0x0080 ? "Server can do recursive queries" : "Server can't do recursive queries");
  line("........ .%s...... Z (reserved)", bit(9));
  if (response)
    line("........ ..%s..... %s", bit(10),
         f & 0x0020 ? "Answer/authority portion was authenticated"
                    : "Answer/authority portion was not authenticated");
  else
    line("........ ...%s.... %s", bit(11),
         f & 0x0010 ? "Non-authenticated data is acceptable"
                    : "Non-authenticated data is unacceptable");
  if (response)
    line("........ ....%s Result = %s", std::string_view(s).substr(12, 4), DnsRcodeName(f & 0xF));

  const uint16_t questions = c.BE16(4), answers = c.BE16(6), authority = c.BE16(8),
                 additional = c.BE16(10);
  c.Field(header, 4, 2, "Questions: %u", questions);
  c.Field(header, 6, 2, "Answer RRs: %u", answers);
  c.Field(header, 8, 2, "Authority RRs: %u", authority);
  c.Field(header, 10, 2, "Additional RRs: %u", additional);
  if (questions == 0) dec::Fail("wrong number of queries");

  // Every question and record consumes bytes or fails, so hostile counts end with the bytes.
  uint32_t p = 12;
  TDecodeNode* queries = tree.AddF(header, "Queries: %u", questions);
  std::string name, scratch;
  for (uint32_t i = 0; i < questions; ++i) {
    const uint32_t q = p;
    if (q >= size) dec::Fail("Unexpected end of packet");
    dns.Name(p, name);
    c.Field(queries, q, p - q, "Name: %s", name);
    c.Need(p, 2, "Unexpected end of packet");
    c.Field(queries, p, 2, "Type: %s", DnsTypeName(c.BE16(p), false, scratch));
    p += 2;
    c.Need(p, 2, "Unexpected end of packet");
    c.Field(queries, p, 2, "Class: %s", DnsClassName(c.BE16(p)));
    p += 2;
    SetNodeParams(queries, niHeader, offset + 12, static_cast<uint16_t>(p - 12));
  }

  struct {
    const char* Caption;
    uint16_t Count;
  } const sections[] = {
      {"Answers: %u", answers}, {"Authority: %u", authority}, {"Additional: %u", additional}};
  for (const auto& section : sections) {
    if (section.Count == 0) continue;
    TDecodeNode* node = tree.AddF(header, section.Caption, section.Count);
    dns.Records(node, section.Count, p);
  }
}

}  // namespace tw
