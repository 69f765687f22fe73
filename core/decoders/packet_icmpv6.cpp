// ICMPv6: type, code, checksum over the IPv6 pseudo-header, the type's body (error messages with
// the returned packet, echo, neighbour discovery with its options), then the rest as data.
#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/shared/inet_checksum.h"

namespace tw {

// Maps an ICMPv6 type to its caption; any unlisted type reads "Unknown".
std::string_view Icmpv6TypeName(uint8_t type) {
  switch (type) {
    case 1:
      return "Destination unreachable";
    case 2:
      return "Packet too big";
    case 3:
      return "Time exceeded";
    case 4:
      return "Parameter problem";
    case 128:
      return "Echo request";
    case 129:
      return "Echo reply";
    case 130:
      return "Group Membership Query";
    case 131:
      return "Group Membership Report";
    case 132:
      return "Group Membership Reduction";
    case 133:
      return "Router Solicitation";
    case 134:
      return "Router Advertisement";
    case 135:
      return "Neighbor Solicitation";
    case 136:
      return "Neighbor Advertisement";
    case 137:
      return "Redirect";
    case 138:
      return "Router Renumbering";
    case 139:
      return "ICMP Node Information Query";
    case 140:
      return "ICMP Node Information Response";
    case 141:
      return "Inverse Neighbor Discovery Solicitation";
    case 142:
      return "Inverse Neighbor Discovery Advertisement";
    case 143:
      return "Home Agent Address Discovery Request";
    case 144:
      return "Home Agent Address Discovery Reply";
    case 145:
      return "Mobile Prefix Solicitation";
    case 146:
      return "Mobile Prefix Advertisement";
    default:
      return "Unknown";
  }
}

namespace {

// Only types 1, 3 and 4 have named codes here, and an unlisted code for them reads "Unknown".
// Every other type, including 2, reads "None".
std::string_view Icmpv6CodeName(uint8_t type, uint8_t code) {
  switch (type) {
    case 1:
      switch (code) {
        case 0:
          return "No route to destination";
        case 1:
          return "Communication administratively prohibited";
        case 3:
          return "Address unreachable";
        case 4:
          return "Port unreachable";
        default:
          return "Unknown";
      }
    case 3:
      switch (code) {
        case 0:
          return "Hop limit exceeded in transit";
        case 1:
          return "Fragment reassembly time exceeded";
        default:
          return "Unknown";
      }
    case 4:
      switch (code) {
        case 0:
          return "Erroneous header field";
        case 1:
          return "Unrecognized Next Header type";
        case 2:
          return "Unrecognized IPv6 option";
        default:
          return "Unknown";
      }
    default:
      return "None";
  }
}

// Captions for neighbour-discovery option types; these also name the option's node.
std::string_view NdOptionName(uint8_t type) {
  switch (type) {
    case 1:
      return "Source Link-layer Address";
    case 2:
      return "Target Link-layer Address";
    case 3:
      return "Prefix Information";
    case 4:
      return "Redirected Header";
    case 5:
      return "MTU";
    default:
      return "Unknown";
  }
}

// One flag line. Pattern is a printf format with two %s slots, one for the flag's bit digit and
// one for its meaning. Mask selects the flag within the value, and Set or Clear is shown depending
// on that bit.
struct TBitLine {
  const char* Pattern;
  uint32_t Mask;
  const char* Set;
  const char* Clear;
};

// One line per flag: the flag's digit of the bit picture and its meaning; `c` reads the flags
// word at `pos` and the lines go under `flags`.
template <class T, size_t N>
void BitLines(const dec::TCursor& c, TDecodeNode* flags, uint32_t pos, uint32_t size, T value,
              const TBitLine (&lines)[N]) {
  // Line k takes character k of the bit string. For this to work, each table must list its flags
  // from the top bit down, one per leading position, with each mask matching that position.
  const std::string bits = BitString(value);
  for (size_t k = 0; k < N; ++k)
    c.Node(flags, niBits, pos, size, lines[k].Pattern, std::string_view(&bits[k], 1),
           value & lines[k].Mask ? lines[k].Set : lines[k].Clear);
}

constexpr TBitLine kRouterFlags[] = {
    {"%s....... (%s)", 0x80, "Managed", "Not Managed"},
    {".%s...... (%s)", 0x40, "Other", "Not Other"},
    {"..%s..... (%s)", 0x20, "Home Agent", "Not Home Agent"},
};
// The pattern spans all four bytes of the 32-bit flags word, but only the top three bits get
// lines.
constexpr TBitLine kNeighborFlags[] = {
    {"%s....... ........ ........ ........ (%s)", 0x80000000u, "Router", "Not Router"},
    {".%s...... ........ ........ ........ (%s)", 0x40000000u, "Solicited", "Not Solicited"},
    {"..%s..... ........ ........ ........ (%s)", 0x20000000u, "Override", "Not Override"},
};
constexpr TBitLine kPrefixFlags[] = {
    {"%s....... (%s)", 0x80, "Onlink", "Not Onlink"},
    {".%s...... (%s)", 0x40, "Autonomus", "Not Autonomus"},
    {"..%s..... (%s)", 0x20, "Router Address", "Not Router Address"},
    {"...%s.... (%s)", 0x10, "Site prefix", "Not Site prefix"},
};

// The copy of an offending packet from `pos` on, decoded by the IPv6 decoder below a
// "Returned" node under `parent`.
void Returned(const dec::TCursor& c, TDecodeNode* parent, uint32_t pos) {
  // The caller must ensure pos is at most the cursor size; every caller checks this with Need
  // first.
  TDecodeNode* returned = c.Node(parent, niHeader, pos, c.Size() - pos, "Returned");
  dec::TNestingGuard guard;
  DecodeIPv6(c.Scope(pos, returned));
}

// The body of one neighbour-discovery option: the cursor's bytes, after type and length.
void NdOptionBody(const dec::TCursor& b, uint8_t type) {
  // The body is the option length minus two, so it is at least 6 bytes, because a zero length
  // fails before this point.
  const uint32_t m = b.Size();
  switch (type) {
    case 1:
    case 2: {
      // All body bytes are shown as one unbroken hex string. A typical 8-byte option carries a
      // 6-byte address here.
      const uint8_t* p = b.Bytes(0, m);
      std::string hex;
      for (uint32_t i = 0; i < m; ++i) hex += CaptionF("%.2x", p[i]);
      b.Field(0, m, "Link-Layer Address: %s", hex);
      break;
    }
    case 3: {
      // Body layout: prefix length at 0, flags at 1, valid lifetime at 2, preferred lifetime at 6,
      // and the 16-byte prefix at 14. Bytes 10 to 13 get no field.
      b.Need(0, 30, "Prefix option too short");
      b.Field8(0, "Prefix Length: %u");
      const uint8_t value = b.U8(1);
      TDecodeNode* flags = b.Node(b.Parent(), niHeader, 1, 1, "Flags: 0x%.2x", value);
      BitLines(b, flags, 1, 1, value, kPrefixFlags);
      b.Field32(2, "Valid lifetime: %u sec");
      b.Field32(6, "Preferred lifetime: %u sec");
      b.Field(14, 16, "Prefix: %s", IPv6AddressText(b.Bytes(14, 16)));
      break;
    }
    case 4:
      // Six bytes come before the redirected packet, and they are shown as no field.
      b.Need(0, 6, "Redirect option too short");
      Returned(b, b.Parent(), 6);
      break;
    case 5:
      // The 32-bit MTU follows two bytes that get no field.
      b.Need(0, 6, "Prefix option too short");
      b.Field32(2, "MTU: %u");
      break;
    default:
      break;
  }
}

// The neighbour-discovery options: the cursor's bytes from `pos` on. Returns the bytes walked.
uint32_t DecodeNdOptions(const dec::TCursor& c, uint32_t pos) {
  const dec::TCursor area = c.From(pos);
  const uint32_t n = area.Size();
  uint32_t s = 0;
  // Each option needs at least its type and length bytes. A single leftover byte is not walked,
  // and the caller shows it as data. The value s never exceeds n, so n - s cannot wrap.
  while (n - s >= 2) {
    const uint8_t t = area.U8(s);
    // The length byte counts 8-byte units; for example, 1 means an 8-byte option, including its
    // type and length.
    const uint32_t z = 8u * area.U8(s + 1);
    // A zero length would never advance s and would loop forever. A length running past the area
    // would read beyond it. Both fail instead.
    if (z == 0 || s + z > n) dec::Fail("Wrong ICMPv6 Option Length");
    TDecodeNode* option = area.Node(area.Parent(), niHeader, s, z, "%s Option", NdOptionName(t));
    area.Field(option, s, 1, "Type: 0x%.2x", t);
    area.Field(option, s + 1, 1, "Length: %u bytes", z);
    // The option body starts after the two-byte type and length, and its fields go under the
    // option's node.
    NdOptionBody(area.Slice(s + 2, z - 2).Under(option), t);
    s += z;
  }
  return s;
}

// The message body after type, code and checksum (the cursor's bytes, fields going under the
// header). Returns the bytes it took.
uint32_t DecodeMessageBody(const dec::TCursor& c, uint8_t type) {
  // Error messages consume the whole body, because the returned packet runs to its end.
  const uint32_t d = c.Size();
  switch (type) {
    case 1:
      c.Need(0, 4, "ICMPv6 header corrupted (no unreach fields)");
      Returned(c, c.Parent(), 4);
      return d;
    case 2:
      c.Need(0, 4, "ICMPv6 header corrupted (no MTU field)");
      c.Field32(0, "Next link MTU: %u");
      Returned(c, c.Parent(), 4);
      return d;
    case 3:
      c.Need(0, 4, "ICMPv6 header corrupted (no time exceeded fields)");
      Returned(c, c.Parent(), 4);
      return d;
    case 4:
      c.Need(0, 4, "ICMPv6 header corrupted (no pointer field)");
      c.Field32(0, "Pointer: %u");
      Returned(c, c.Parent(), 4);
      return d;
    case 128:
    case 129:
      c.Need(0, 4, "ICMPv6 header corrupted (no echo section)");
      c.Field16(0, "Identifier: %u");
      c.Field16(2, "Sequence: %u");
      // Only identifier and sequence are consumed; the echo payload after them shows as data.
      return 4;
    case 133:
      c.Need(0, 4, "ICMPv6 header corrupted (no router solicitation section)");
      c.Field32(0, "Reserved: %u");
      return 4 + DecodeNdOptions(c, 4);
    case 134: {
      c.Need(0, 12, "ICMPv6 header corrupted (no router advertisement section)");
      c.Field8(0, "Cur Hop Limit: %u");
      const uint8_t value = c.U8(1);
      TDecodeNode* flags = c.Node(c.Parent(), niHeader, 1, 1, "Flags: 0x%.2x", value);
      BitLines(c, flags, 1, 1, value, kRouterFlags);
      c.Field16(2, "Router Lifetime: %u sec");
      c.Field32(4, "Reachable Time: %u ms");
      c.Field32(8, "Retrans Time: %u ms");
      return 12 + DecodeNdOptions(c, 12);
    }
    case 135:
      c.Need(0, 20, "ICMPv6 header corrupted (no neighbor solicitation section)");
      // The first four bytes get no field.
      c.Field(4, 16, "Target Address: %s", IPv6AddressText(c.Bytes(4, 16)));
      return 20 + DecodeNdOptions(c, 20);
    case 136: {
      c.Need(0, 20, "ICMPv6 header corrupted (no neighbor advertisement section)");
      // Flags occupy the top bits of the first 32-bit word.
      const uint32_t value = c.BE32(0);
      TDecodeNode* flags = c.Node(c.Parent(), niHeader, 0, 4, "Flags: 0x%.8x", value);
      BitLines(c, flags, 0, 4, value, kNeighborFlags);
      c.Field(4, 16, "Target Address: %s", IPv6AddressText(c.Bytes(4, 16)));
      return 20 + DecodeNdOptions(c, 20);
    }
    case 137:
      c.Need(0, 36, "ICMPv6 header corrupted (no neighbor advertisement section)");
      c.Field(4, 16, "Target Address: %s", IPv6AddressText(c.Bytes(4, 16)));
      c.Field(20, 16, "Destination Address: %s", IPv6AddressText(c.Bytes(20, 16)));
      return 36 + DecodeNdOptions(c, 36);
    default:
      // An unknown type consumes nothing, so every byte after the checksum shows as data.
      return 0;
  }
}

}  // namespace

void DecodeICMPv6(const TDecodeScope& scope, const TIpContext& ip) {
  const dec::TCursor c(scope, "ICMPv6 header corrupted");
  c.Need(0, 4);
  const uint32_t length = c.Size();
  // The header starts at 4 bytes and is resized below once the body's length is known.
  TDecodeNode* header = c.Node(scope.Parent, niHeader, 0, 4, "ICMPv6 header");
  const dec::TCursor h = c.Under(header);
  const uint8_t type = h.U8(0), code = h.U8(1);
  h.Field(0, 1, "Type: %u (%s)", type, Icmpv6TypeName(type));
  h.Field(1, 1, "Code: %u (%s)", code, Icmpv6CodeName(type, code));

  // Over the length the IPv6 layer declares (so that Ethernet padding does not count), with the
  // checksum field taken as zero; the frame is not touched.
  const uint16_t stored = h.BE16(2);
  const uint16_t declared = ip.DeclaredLength;
  std::string verdict;
  if (declared > length) {
    verdict = dec::CutShortVerdict("message");
  } else {
    verdict =
        dec::ChecksumVerdict(stored, PseudoHeaderChecksum6(c.Bytes(0, declared), ip.Source16,
                                                           ip.Destination16, declared, 58, 2));
  }
  h.Node(header, niChecksum, 2, 2, "Checksum: 0x%.4x (%s)", stored, verdict);

  // Adds the 4 type, code and checksum bytes to what the body took.
  const uint32_t k = 4 + DecodeMessageBody(h.From(4), type);
  SetNodeParams(header, niHeader, scope.Offset, static_cast<uint16_t>(k));
  // Bytes past the decoded part, such as an echo payload or a lone trailing option byte, become
  // the Data node.
  if (k < length)
    c.Node(scope.Parent, niData, k, length - k, "Data: %u bytes", length - k);
  else
    c.NodeNoRange(scope.Parent, niData, "No payload");
}

}  // namespace tw
