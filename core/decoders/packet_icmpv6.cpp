// ICMPv6: type, code, checksum over the IPv6 pseudo-header, the type's body (error messages with
// the returned packet, echo, neighbour discovery with its options), then the rest as data.
#include "decoders/decode_cursor.h"
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"
#include "shared/inet_checksum.h"

namespace tw {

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

struct TBitLine {
  const char* Pattern;
  uint32_t Mask;
  const char* Set;
  const char* Clear;
};

// One line per flag: the flag's digit of the bit picture and its meaning.
template <size_t N>
void BitLines(TDecodeTree& tree, TDecodeNode* flags, uint16_t at, uint16_t size,
              const std::string& bits, uint32_t value, const TBitLine (&lines)[N]) {
  for (size_t k = 0; k < N; ++k)
    dec::Node(tree, flags, niBits, at, size, lines[k].Pattern, std::string_view(&bits[k], 1),
              value & lines[k].Mask ? lines[k].Set : lines[k].Clear);
}

constexpr TBitLine kRouterFlags[] = {
    {"%s....... (%s)", 0x80, "Managed", "Not Managed"},
    {".%s...... (%s)", 0x40, "Other", "Not Other"},
    {"..%s..... (%s)", 0x20, "Home Agent", "Not Home Agent"},
};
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

// The copy of an offending packet, decoded by the IPv6 decoder below a "Returned" node.
void Returned(TDecodeTree& tree, TDecodeNode* parent, const uint8_t* data, uint16_t length,
              uint16_t offset) {
  TDecodeNode* returned = dec::Node(tree, parent, niHeader, offset, length, "Returned");
  dec::TNestingGuard guard;
  DecodeIPv6(true, tree, data, length, offset, returned);
}

// The neighbour-discovery options: `n` bytes at frame offset `g`. Returns the bytes walked.
uint16_t DecodeNdOptions(TDecodeTree& tree, TDecodeNode* header, const uint8_t* p, uint16_t n,
                         uint16_t g) {
  uint16_t s = 0;
  while (n - s >= 2) {
    const uint8_t t = p[s];
    const uint32_t z = 8u * p[s + 1];
    if (z == 0 || s + z > n) dec::Fail("Wrong ICMPv6 Option Length");
    const uint16_t at = g + s;
    TDecodeNode* option = dec::Node(tree, header, niHeader, at, z, "%s Option", NdOptionName(t));
    dec::Node(tree, option, niField, at, 1, "Type: 0x%.2x", t);
    dec::Node(tree, option, niField, at + 1, 1, "Length: %u bytes", z);
    const uint8_t* body = p + s + 2;
    const uint16_t m = static_cast<uint16_t>(z - 2);
    const uint16_t b = at + 2;
    switch (t) {
      case 1:
      case 2: {
        std::string hex;
        for (uint16_t i = 0; i < m; ++i) hex += CaptionF("%.2x", body[i]);
        dec::Node(tree, option, niField, b, m, "Link-Layer Address: %s", hex);
        break;
      }
      case 3: {
        if (m < 30) dec::Fail("Prefix option too short");
        dec::Node(tree, option, niField, b, 1, "Prefix Length: %u", body[0]);
        TDecodeNode* flags = dec::Node(tree, option, niHeader, b + 1, 1, "Flags: 0x%.2x", body[1]);
        BitLines(tree, flags, b + 1, 1, BitString(body[1]), body[1], kPrefixFlags);
        dec::Node(tree, option, niField, b + 2, 4, "Valid lifetime: %u sec", LoadBE32(body + 2));
        dec::Node(tree, option, niField, b + 6, 4, "Preferred lifetime: %u sec",
                  LoadBE32(body + 6));
        dec::Node(tree, option, niField, b + 14, 16, "Prefix: %s", IPv6AddressText(body + 14));
        break;
      }
      case 4:
        if (m < 6) dec::Fail("Redirect option too short");
        Returned(tree, option, body + 6, m - 6, b + 6);
        break;
      case 5:
        if (m < 6) dec::Fail("Prefix option too short");
        dec::Node(tree, option, niField, b + 2, 4, "MTU: %u", LoadBE32(body + 2));
        break;
      default:
        break;
    }
    s = static_cast<uint16_t>(s + z);
  }
  return s;
}

}  // namespace

void DecodeICMPv6(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset,
                  const uint8_t* source16, const uint8_t* destination16, uint16_t declaredLength,
                  TDecodeNode* parent) {
  const uint16_t o = offset;
  if (length < 4) dec::Fail("ICMPv6 header corrupted");
  TDecodeNode* header = dec::Node(tree, parent, niHeader, o, 4, "ICMPv6 header");
  const uint8_t type = data[0], code = data[1];
  dec::Node(tree, header, niField, o, 1, "Type: %u (%s)", type, Icmpv6TypeName(type));
  dec::Node(tree, header, niField, o + 1, 1, "Code: %u (%s)", code, Icmpv6CodeName(type, code));

  // Over the length the IPv6 layer declares (so that Ethernet padding does not count), with the
  // checksum field taken as zero; the frame is not touched.
  const uint16_t stored = LoadBE16(data + 2);
  std::string verdict;
  if (declaredLength > length) {
    verdict = dec::CutShortVerdict("message");
  } else {
    verdict = dec::ChecksumVerdict(
        stored, PseudoHeaderChecksum6(data, source16, destination16, declaredLength, 58, 2));
  }
  dec::Node(tree, header, niChecksum, o + 2, 2, "Checksum: 0x%.4x (%s)", stored, verdict);

  const uint8_t* body = data + 4;
  const uint16_t d = length - 4;
  const uint16_t e = o + 4;
  uint32_t k = 4;
  // The message body: its fields go under the header.
  const dec::TCursor c(tree, header, body, d, e, "ICMPv6 header corrupted");
  switch (type) {
    case 1:
      c.Need(0, 4, "ICMPv6 header corrupted (no unreach fields)");
      Returned(tree, header, body + 4, d - 4, e + 4);
      k += d;
      break;
    case 2:
      c.Need(0, 4, "ICMPv6 header corrupted (no MTU field)");
      c.Field(0, 4, "Next link MTU: %u", c.BE32(0));
      Returned(tree, header, body + 4, d - 4, e + 4);
      k += d;
      break;
    case 3:
      c.Need(0, 4, "ICMPv6 header corrupted (no time exceeded fields)");
      Returned(tree, header, body + 4, d - 4, e + 4);
      k += d;
      break;
    case 4:
      c.Need(0, 4, "ICMPv6 header corrupted (no pointer field)");
      c.Field(0, 4, "Pointer: %u", c.BE32(0));
      Returned(tree, header, body + 4, d - 4, e + 4);
      k += d;
      break;
    case 128:
    case 129:
      c.Need(0, 4, "ICMPv6 header corrupted (no echo section)");
      c.Field(0, 2, "Identifier: %u", c.BE16(0));
      c.Field(2, 2, "Sequence: %u", c.BE16(2));
      k += 4;
      break;
    case 133:
      c.Need(0, 4, "ICMPv6 header corrupted (no router solicitation section)");
      c.Field(0, 4, "Reserved: %u", c.BE32(0));
      k += 4;
      k += DecodeNdOptions(tree, header, body + 4, d - 4, e + 4);
      break;
    case 134: {
      c.Need(0, 12, "ICMPv6 header corrupted (no router advertisement section)");
      c.Field(0, 1, "Cur Hop Limit: %u", c.U8(0));
      TDecodeNode* flags = dec::Node(tree, header, niHeader, e + 1, 1, "Flags: 0x%.2x", c.U8(1));
      BitLines(tree, flags, e + 1, 1, BitString(c.U8(1)), c.U8(1), kRouterFlags);
      c.Field(2, 2, "Router Lifetime: %u sec", c.BE16(2));
      c.Field(4, 4, "Reachable Time: %u ms", c.BE32(4));
      c.Field(8, 4, "Retrans Time: %u ms", c.BE32(8));
      k += 12;
      k += DecodeNdOptions(tree, header, body + 12, d - 12, e + 12);
      break;
    }
    case 135:
      c.Need(0, 20, "ICMPv6 header corrupted (no neighbor solicitation section)");
      c.Field(4, 16, "Target Address: %s", IPv6AddressText(c.Bytes(4, 16)));
      k += 20;
      k += DecodeNdOptions(tree, header, body + 20, d - 20, e + 20);
      break;
    case 136: {
      c.Need(0, 20, "ICMPv6 header corrupted (no neighbor advertisement section)");
      const uint32_t value = c.BE32(0);
      TDecodeNode* flags = dec::Node(tree, header, niHeader, e, 4, "Flags: 0x%.8x", value);
      BitLines(tree, flags, e, 4, BitString(value), value, kNeighborFlags);
      c.Field(4, 16, "Target Address: %s", IPv6AddressText(c.Bytes(4, 16)));
      k += 20;
      k += DecodeNdOptions(tree, header, body + 20, d - 20, e + 20);
      break;
    }
    case 137:
      c.Need(0, 36, "ICMPv6 header corrupted (no neighbor advertisement section)");
      c.Field(4, 16, "Target Address: %s", IPv6AddressText(c.Bytes(4, 16)));
      c.Field(20, 16, "Destination Address: %s", IPv6AddressText(c.Bytes(20, 16)));
      k += 36;
      k += DecodeNdOptions(tree, header, body + 36, d - 36, e + 36);
      break;
    default:
      break;
  }

  SetNodeParams(header, niHeader, o, static_cast<uint16_t>(k));
  if (k < length)
    dec::Node(tree, parent, niData, o + k, length - k, "Data: %u bytes", length - k);
  else
    dec::NodeNoRange(tree, parent, niData, "No payload");
}

}  // namespace tw
