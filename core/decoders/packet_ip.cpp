// IPv4: the header's fields, type-of-service and flag bits, options, the header checksum, and
// the hand-over of the payload by protocol (with AH and ESP in between).
#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/shared/inet_checksum.h"

namespace tw {

namespace {

// Sparse list of IP protocol numbers with their names; numbers not listed here get the "Unknown"
// caption from IpProtocolName.
constexpr dec::TName kIpProtocols[] = {
    {0, "IPv6HOP"},  {1, "ICMP"},    {2, "IGMP"},    {3, "GGP"},        {4, "IPIP"},
    {5, "ST"},       {6, "TCP"},     {7, "CBT"},     {8, "EGP"},        {9, "IGP"},
    {11, "NVP"},     {12, "PUP"},    {15, "XNET"},   {17, "UDP"},       {18, "TMUX"},
    {20, "HMP"},     {22, "IDP"},    {27, "RDP"},    {28, "IRTP"},      {29, "ISOTP"},
    {30, "NETBLT"},  {36, "XTP"},    {41, "IPv6"},   {43, "IPv6ROUTE"}, {44, "IPV6FRAG"},
    {45, "IDRP"},    {46, "RSVP"},   {47, "GRE"},    {50, "ESP"},       {51, "AH"},
    {53, "SWIPE"},   {54, "NARP"},   {55, "MOBILE"}, {58, "ICMPv6"},    {59, "NNv6"},
    {60, "IPOPTv6"}, {73, "RSPF"},   {81, "VMTP"},   {89, "OSPF"},      {92, "MTP"},
    {93, "AX.25"},   {94, "IPINIP"}, {98, "ENCAP"},  {103, "PIM"},      {108, "COMP"},
    {111, "IPX"},    {112, "VRRP"},  {113, "PGM"},   {115, "L2TP"},     {123, "PTP"},
    {125, "FIRE"},   {132, "SCTP"},  {255, "RAW"},
};
// Spreads the sparse table into 256 slots, one per byte value, so a lookup is a single index with
// no search; IpProtocolName checks the slot for null before using it.
constexpr auto kIpProtocolByValue = dec::IndexNames<256>(kIpProtocols);

}  // namespace

std::string IpProtocolName(uint8_t protocol) {
  const char* name = kIpProtocolByValue[protocol];
  // The slot lookup cannot go out of range because every uint8_t value has a slot. For example, 6
  // gives "TCP" and 10, which is not listed, gives "Unknown (0xa)".
  return name ? std::string(name) : CaptionF("Unknown (0x%x)", protocol);
}

// Names the 4-bit version nibble. The IPv4 and IPv6 fixed-header decoders both use it, and any
// value not listed falls to "Unknown".
std::string_view IpVersionName(uint8_t version) {
  switch (version) {
    case 0:
      return "Reserved";
    case 4:
      return "IP, Internet Protocol";
    case 5:
      return "ST, ST Datagram Mode";
    case 6:
      return "SIP, SIPP or IPv6";
    case 7:
      return "TP/IX, The Next Internet";
    case 8:
      return "PIP, The P Internet Protocol";
    case 9:
      return "TUBA";
    default:
      return "Unknown";
  }
}

std::string_view IpPrecedenceName(uint8_t typeOfService) {
  static const char* const kNames[8] = {"Routine",
                                        "Priority",
                                        "Immediate",
                                        "Flash",
                                        "Flash Override",
                                        "CRITIC/ECP",
                                        "Internetwork Control",
                                        "Network Control"};
  // Precedence is the top three bits of the byte, so the shift always gives 0 to 7 and stays
  // inside the eight names. For example, 0xB8 >> 5 = 5 gives "CRITIC/ECP".
  return kNames[typeOfService >> 5];
}

namespace {

// Keyed by the whole option type byte, so the same number with other high bits is a different
// entry. For example, 131 and 137 are the two source-route options.
constexpr dec::TName kIpOptions[] = {
    {0, "End of Options List"},
    {1, "Nop"},
    {7, "Record Route"},
    {10, "Experimental Measurement"},
    {11, "MTU Probe"},
    {12, "MTU Reply"},
    {68, "Time Stamp"},
    {82, "Trace Route"},
    {130, "Security"},
    {131, "Loose Source Route"},
    {133, "Extended Security"},
    {134, "Commercial Security"},
    {136, "Stream Identifier"},
    {137, "Strict Source Route"},
    {142, "Expermental Access Control"},
    {144, "IMI Traffic Descriptor"},
    {145, "Extended Internet Proto"},
    {147, "Address Extension"},
    {148, "Router Alert"},
    {149, "Selective Directed Broadcast Mode"},
    {150, "NSAP Addresses"},
    {151, "Dynamic Packet State"},
    {152, "Upstream Multicast Packet"},
    {205, "Experimental Flow Control"},
};
// Same 256-slot spreading as for protocols; an unlisted type reads as null and is captioned by
// IpOptionName.
constexpr auto kIpOptionByValue = dec::IndexNames<256>(kIpOptions);

}  // namespace

std::string IpOptionName(uint8_t type) {
  const char* name = kIpOptionByValue[type];
  // Two-digit hex keeps option captions aligned. For example, type 3 gives "Unknown (0x03)".
  return name ? std::string(name) : CaptionF("Unknown (0x%.2x)", type);
}

// Maps the 16-bit level of the security option. Listed levels get their names, the grouped values
// all read "Reserved", and any other value is captioned in four hex digits.
std::string IpSecurityName(uint16_t level) {
  switch (level) {
    case 0x0000:
      return "Unclassified";
    case 0xF135:
      return "Confidential";
    case 0x789A:
      return "EFTO";
    case 0xBC4D:
      return "MMMM";
    case 0xAF13:
      return "Restricted";
    case 0xD788:
      return "Secret";
    case 0x6BC5:
      return "Top Secret";
    case 0x35E2:
    case 0x9AF1:
    case 0x4D78:
    case 0x24BD:
    case 0x135E:
    case 0x89AF:
    case 0xC4D6:
    case 0xE26B:
      return "Reserved";
    default:
      return CaptionF("Unknown (0x%.4x)", level);
  }
}

namespace {

void Addresses(const dec::TCursor& c, uint32_t from) {
  // Shows only whole 4-byte addresses and leaves a shorter tail unshown. For example, size 11 from
  // 1 shows addresses at 1 and 5, and bytes 9 and 10 get no line.
  for (uint32_t i = from; i + 4 <= c.Size(); i += 4)
    c.Field(i, 4, "Address: %s", dec::IPv4Text(c.Bytes(i, 4)));
}

// Decodes the body of one option for the option walk. It returns true when the type has a decoder
// here and false for any other type. A wrong length is reported through dec::Fail with a message
// naming the option.
bool IPv4OptionBody(const dec::TCursor& c, uint8_t type) {
  const uint32_t m = c.Size();
  auto require = [](bool ok, const char* message) {
    if (!ok) dec::Fail(message);
  };
  switch (type) {
    case 7:
    case 131:
    case 137:
      // Route options need at least the pointer byte before anything is read.
      require(m != 0, type == 7     ? "Wrong IP Record Route Option Length"
                      : type == 131 ? "Wrong IP LSRR Option Length"
                                    : "Wrong IP SSR Option Length");
      c.Field8(0, "Pointer: %u");
      // Addresses are listed only when the bytes after the pointer form a positive multiple of
      // four. For example, m = 9 gives two addresses, while m = 1 or m = 6 gives none.
      if ((m - 1) % 4 == 0 && m - 1 >= 4) Addresses(c, 1);
      return true;
    case 11:
    case 12:
      require(m == 2,
              type == 11 ? "Wrong IP MTU Probe Option Length" : "Wrong IP MTU Reply Option Length");
      c.Field16(0, "MTU Value: %u");
      return true;
    case 136:
      require(m == 2, "Wrong IP Stream ID Option Length");
      c.Field16(0, "Stream ID: %u");
      return true;
    case 148: {
      require(m == 2, "Wrong IP Router Alert Option Length");
      const uint16_t v = c.BE16(0);
      // Only value 0 has a meaning here; every other value is shown as "Reserved".
      c.Field(0, 2, "Router Alert: %s (%.4u)", v == 0 ? "Every router examines packet" : "Reserved",
              v);
      return true;
    }
    case 82:
      require(m == 10, "Wrong IP Trace Route Option Length");
      c.Field16(0, "ID Number: %u");
      c.Field16(2, "Outbound Hops: %u");
      c.Field16(4, "Return Hops: %u");
      c.Field(6, 4, "Originator IP Address: %s", dec::IPv4Text(c.Bytes(6, 4)));
      return true;
    case 130: {
      // The body is 9 bytes: a 2-byte level, 2-byte compartments, 2-byte handling restrictions and
      // a 3-byte transmission control code.
      require(m == 9, "Wrong IP Security Option Length");
      c.Field(0, 2, "Security: %s", IpSecurityName(c.BE16(0)));
      c.Field16(2, "Compartments: %u");
      c.Field16(4, "Handling Restrictions: 0x%.4x");
      const uint8_t* tcc = c.Bytes(6, 3);
      c.Field(6, 3, "Transmission control code: %.2x%.2x%.2x", tcc[0], tcc[1], tcc[2]);
      return true;
    }
    case 149:
      // Directed-broadcast bodies must consist of whole addresses, at least one.
      require(m >= 4 && m % 4 == 0, "Wrong IP SDBM Option Length");
      Addresses(c, 0);
      return true;
    default:
      return false;
  }
}

// Bundles the name function, the body decoder and the length error message that dec::WalkOptions
// uses for the IPv4 options area.
const dec::TOptionWalk kIPv4Options{IpOptionName, IPv4OptionBody, "Wrong IP option length field"};

// The type-of-service byte and its bit lines; `h` is the header's cursor.
void TypeOfService(const dec::TCursor& h) {
  const uint8_t tos = h.U8(1);
  TDecodeNode* node = h.Node(h.Parent(), niHeader, 1, 1, "Type of service: 0x%.2x", tos);
  // The first three characters feed the precedence line, and characters 3 to 7 feed the five flag
  // lines below.
  const std::string bits = BitString(tos);
  h.Node(node, niBits, 1, 1, "%s%s%s..... (%s)", std::string_view(&bits[0], 1),
         std::string_view(&bits[1], 1), std::string_view(&bits[2], 1), IpPrecedenceName(tos));
  struct TBit {
    const char* Pattern;
    uint8_t Mask;
    const char* Set;
    const char* Clear;
  };
  static constexpr TBit kBits[] = {
      {"...%s.... (%s)", 0x10, "Low delay", "Normal delay"},
      {"....%s... (%s)", 0x08, "High throughput", "Normal throughput"},
      {".....%s.. (%s)", 0x04, "High relibility", "Normal relibility"},
      {"......%s. (%s)", 0x02, "Minimize monetary cost", "Normal monetary cost"},
      {".......%s (%s)", 0x01, "Reserved flag is set", "Reserved flag is not set"},
  };
  // kBits[k] pairs with character 3+k. For example, tos 0x10 makes the first line read "Low delay"
  // and the others their normal wording.
  for (int k = 0; k < 5; ++k)
    h.Node(node, niBits, 1, 1, kBits[k].Pattern, std::string_view(&bits[3 + k], 1),
           tos & kBits[k].Mask ? kBits[k].Set : kBits[k].Clear);
}

// The flags word's node and bit lines and the fragment offset; returns the word.
uint16_t FlagsAndFragment(const dec::TCursor& h) {
  // The flags occupy the top three bits of the word at offset 6, and the low 13 bits hold the
  // fragment offset.
  const uint16_t flags = h.BE16(6);
  const std::string flagBits = BitString(flags);
  TDecodeNode* node = h.Node(h.Parent(), niHeader, 6, 2, "Flags: 0x%.2x", flags);
  h.Node(node, niBits, 6, 2, "DF .%s...... (%s)", std::string_view(&flagBits[1], 1),
         flags & 0x4000 ? "Don't fragment" : "May fragment");
  h.Node(node, niBits, 6, 2, "MF ..%s..... (%s)", std::string_view(&flagBits[2], 1),
         flags & 0x2000 ? "More fragments" : "Last fragment");
  // The offset counts 8-byte units. For example, a word of 0x00B9 gives 185 * 8 = 1480.
  h.Field(6, 2, "Fragment offset: %u", (flags & 0x1FFFu) * 8);
  return flags;
}

// The header checksum: the sum over the header with the checksum field taken as zero; the
// frame is not touched.
void HeaderChecksum(const dec::TCursor& h, uint16_t hl) {
  const uint16_t stored = h.BE16(10);
  // The sum covers all hl bytes, options included, with the field at offset 10 counted as zero, so
  // a correct stored value compares equal.
  const uint16_t computed = InternetChecksumZeroed(h.Bytes(0, hl), hl, 10);
  h.Node(h.Parent(), niChecksum, 10, 2, "Header checksum: 0x%.4x (%s)", stored,
         dec::ChecksumVerdict(stored, computed));
}

// Hands the payload at `p` on: through AH and ESP headers, then by protocol.
void HandOn(const dec::TCursor& c, uint32_t p, uint8_t protocol, uint16_t totalLength,
            bool moreFragments) {
  // The number of captured bytes after the IP header; the IPsec chain may not claim more than
  // this.
  const uint32_t rest = c.Size() - p;
  uint16_t x = 0;
  uint8_t next = protocol;
  // Each AH or ESP decoder adds its size to x and sets next. ESP sets next to 255, which ends the
  // loop, while AH takes next from its own header.
  while (next == 50 || next == 51) {
    const uint16_t before = x;
    if (next == 50)
      DecodeESP(c.Scope(p + x, nullptr), x, next);
    else
      DecodeAH(c.Scope(p + x, nullptr), x, next);
    // Without this check, a header that consumed nothing could loop forever, and one that overran
    // the capture would push the payload scope past the data.
    if (x <= before || x > rest) dec::Fail("IP header corrupted");  // a chain must advance
  }

  const TDecodeScope scope = c.Scope(p + x, c.Parent());
  // A total length below the headers (0 from segmentation offload) declares nothing: the
  // captured bytes stand in for it.
  const uint16_t declared =
      totalLength >= p + x ? static_cast<uint16_t>(totalLength - p - x) : scope.Length;
  // The IPv4 addresses are widened to 16 bytes so the upper-layer decoders receive the same
  // address shape as from IPv6, where the third context member is true instead of false.
  uint8_t source16[16], destination16[16];
  dec::WidenIPv4(c.Bytes(12, 4), source16);
  dec::WidenIPv4(c.Bytes(16, 4), destination16);
  const TIpContext ip{source16, destination16, false, moreFragments, declared};
  // Only ICMP, IGMP, TCP, UDP and IPv6-in-IPv4 are decoded. Any other protocol, including the 255
  // left after ESP, becomes a plain data node.
  switch (next) {
    case 1:
      DecodeICMP(scope, ip);
      break;
    case 2:
      DecodeIGMP(scope, ip);
      break;
    case 6:
      DecodeTCP(scope, ip);
      break;
    case 17:
      DecodeUDP(scope, ip);
      break;
    case 41:
      DecodeIPv6(scope);
      break;
    default:
      c.Node(scope.Parent, niData, p + x, scope.Length, "Data (%u bytes)", scope.Length);
      break;
  }
}

}  // namespace

void DecodeIPv4(const TDecodeScope& scope, bool embedded) {
  const dec::TCursor c(scope, "IP header corrupted");
  // The 20-byte fixed header must be present before the first byte is read.
  c.Need(0, 20);
  const uint32_t length = c.Size();
  const uint8_t first = c.U8(0);
  // The low nibble counts 32-bit words. For example, 0x45 gives 20 bytes and 0x46 gives 24, which
  // includes 4 bytes of options.
  const uint16_t hl = static_cast<uint16_t>((first & 0x0F) * 4);
  if (hl < 20)
    dec::Fail(
        CaptionF("IP header corrupted (IP header length is %u bytes, must be at least 20 "
                 "bytes)",
                 hl));
  // Options are read from the captured bytes, so the declared header must fit inside them.
  if (hl > length)
    dec::Fail(
        CaptionF("IP header corrupted (IP header length is %u bytes, out of packet bounds)", hl));

  TDecodeNode* header = c.Node(scope.Parent, niHeader, 0, hl, "IPv4 header");
  // Fields written through h land under the header node, while positions stay relative to the IP
  // header.
  const dec::TCursor h = c.Under(header);
  const uint8_t version = first >> 4;
  h.Field(0, 1, "Version: %u (%s)", version, IpVersionName(version));
  h.Field(0, 1, "Header length: %u (%u bytes)", hl / 4, hl);
  TypeOfService(h);
  const uint16_t totalLength = h.Field16(2, "Total length: %u bytes");
  h.Field16(4, "Identification: %u");
  const uint16_t flags = FlagsAndFragment(h);
  // Recomputed from the returned word because FlagsAndFragment only displays it.
  const uint32_t fragmentOffset = (flags & 0x1FFFu) * 8;
  const bool moreFragments = flags & 0x2000;
  h.Field(8, 1, "Time to live: %u hops (seconds)", h.U8(8));
  const uint8_t protocol = h.U8(9);
  h.Field(9, 1, "Protocol: %s (0x%.2x)", IpProtocolName(protocol), protocol);
  HeaderChecksum(h, hl);
  h.Field(12, 4, "Source IP: %s", dec::IPv4Text(h.Bytes(12, 4)));
  h.Field(16, 4, "Destination IP: %s", dec::IPv4Text(h.Bytes(16, 4)));

  if (hl == 20) {
    h.NodeNoRange(header, niHeader, "No options");
  } else {
    const uint16_t n = hl - 20;
    TDecodeNode* options = h.Node(header, niHeader, 20, n, "Options: %u bytes", n);
    // The options area is the slice from byte 20 for hl - 20 bytes, so the walk cannot read past
    // the declared header.
    dec::WalkOptions(c.Slice(20, n).Under(options), kIPv4Options);
  }

  const uint32_t rest = length - hl;
  // When embedded, exactly 8 payload bytes are shown as a truncated header of the named protocol
  // rather than decoded.
  if (embedded && rest == 8) {
    // An ICMP error quotes the first 8 bytes of the offending datagram's payload.
    c.Node(scope.Parent, niData, hl, rest, "Truncated %s header (%u bytes)",
           IpProtocolName(protocol), 8u);
    return;
  }
  // A fragment with a nonzero offset does not begin with the upper-layer header, so its bytes are
  // shown raw. The first fragment is still handed on, with moreFragments set.
  if (fragmentOffset != 0) {
    c.Node(scope.Parent, niData, hl, rest, "Data fragment (%u bytes)", rest);
    return;
  }
  HandOn(c, hl, protocol, totalLength, moreFragments);
}

}  // namespace tw
