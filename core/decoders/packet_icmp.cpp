// ICMP: type, code, checksum, the type's body, and for error messages the quoted datagram,
// decoded by the IPv4 decoder below a "Returned" node.
#include <algorithm>

#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/shared/inet_checksum.h"

namespace tw {

// Maps an ICMP type number to the caption shown on the Type line; any type not listed here reads
// "Unknown".
std::string_view IcmpTypeName(uint8_t type) {
  switch (type) {
    case 0:
      return "Echo reply";
    case 3:
      return "Destination unreachable";
    case 4:
      return "Source quench";
    case 5:
      return "Redirect";
    case 8:
      return "Echo request";
    case 9:
      return "Advertisement";
    case 10:
      return "Router solicitation";
    case 11:
      return "TTL exceeded";
    case 12:
      return "Parameter problem";
    case 13:
      return "Timestamp request";
    case 14:
      return "Timestamp reply";
    case 15:
      return "Information request";
    case 16:
      return "Information reply";
    case 17:
      return "Address mask request";
    case 18:
      return "Address mask reply";
    default:
      return "Unknown";
  }
}

// Type and code are packed into one key, type in the high byte and code in the low byte, so that
// one switch covers every pair; for example type 3, code 4 gives 0x0304, "Fragmentation needed".
std::string_view IcmpCodeName(uint8_t type, uint8_t code) {
  switch (type << 8 | code) {
    case 3 << 8 | 0:
      return "Network unreachable";
    case 3 << 8 | 1:
      return "Host unreachable";
    case 3 << 8 | 2:
      return "Protocol unreachable";
    case 3 << 8 | 3:
      return "Port unreachable";
    case 3 << 8 | 4:
      return "Fragmentation needed";
    case 3 << 8 | 5:
      return "Source route failed";
    case 3 << 8 | 6:
      return "Destination network unknown";
    case 3 << 8 | 7:
      return "Destination host unknown";
    case 3 << 8 | 8:
      return "Source host isolated";
    case 3 << 8 | 9:
      return "Network administratively prohibited";
    case 3 << 8 | 10:
      return "Host administratively prohibited";
    case 3 << 8 | 11:
      return "Network unreachable for TOS";
    case 3 << 8 | 12:
      return "Host unreachable for TOS";
    case 3 << 8 | 13:
      return "Communication administratively filtered";
    case 3 << 8 | 14:
      return "Host precedence violation";
    case 3 << 8 | 15:
      return "Precedence cutoff in effect";
    case 5 << 8 | 0:
      return "Redirect for network";
    case 5 << 8 | 1:
      return "Redirect for host";
    case 5 << 8 | 2:
      return "Redirect for TOS and network";
    case 5 << 8 | 3:
      return "Redirect for TOS and host";
    case 9 << 8 | 0:
      return "Normal Advertisement";
    case 9 << 8 | 16:
      return "Mobile IP Advertisement";
    case 11 << 8 | 0:
      return "TTL exceeded in transit";
    case 11 << 8 | 1:
      return "Fragment reassembly timeout";
    case 12 << 8 | 0:
      return "The IP header is invalid";
    case 12 << 8 | 1:
      return "A required option is missing";
    default:
      break;
  }
  // No listed pair matched. Types 3, 5, 9, 11 and 12 have defined codes, so an unlisted code reads
  // "Unknown". For every other type the code has no meaning and reads "None".
  switch (type) {
    case 3:
    case 5:
    case 9:
    case 11:
    case 12:
      return "Unknown";
    default:
      return "None";
  }
}

namespace {

// Carries the body cursor together with a running count of message bytes. DecodeICMP starts the
// count at 4 for type, code and checksum. DecodeBody then adds each part it shows, and DecodeICMP
// uses the total to size the header node and to place the trailing Data node.
struct TIcmpBody {
  dec::TCursor C;  // the bytes after type, code and checksum; fields go under the header
  uint32_t K;      // message bytes consumed so far

  // The minimum is counted from the first body byte, so 4 here means four bytes after the
  // checksum.
  void Need(uint32_t minimum, const char* message) const { C.Need(0, minimum, message); }
  void IdSeq() const {
    C.Field16(0, "Identifier: %u");
    C.Field16(2, "Sequence: %u");
  }
  void Unused32() const { C.Field32(0, "Unused: %u"); }
  // The quoted datagram: everything after the four body bytes.
  void Returned() {
    // Callers run Need(4) first, so this subtraction cannot wrap; the Returned node spans body
    // offset 4 to the end of the message.
    const uint32_t n = C.Size() - 4;
    TDecodeNode* returned = C.Node(C.Parent(), niHeader, 4, n, "Returned");
    // The guard lives for exactly the span of the nested IPv4 decode.
    dec::TNestingGuard guard;
    // The IPv4 decoder is called with true here, where the Ethernet path passes false.
    DecodeIPv4(C.Scope(4, returned), true);
    // Adds the four body bytes and the whole quoted datagram. The count therefore reaches the full
    // message length, and DecodeICMP shows "No payload" instead of a Data node.
    K += C.Size();
  }
};

// Adds the type's fields and advances the count. Each case checks its minimum before reading
// anything. A type not handled here adds nothing, so everything after the checksum shows as data.
void DecodeBody(TIcmpBody& b, uint8_t type) {
  const dec::TCursor& c = b.C;
  switch (type) {
    case 0:
    case 8:
      b.Need(4, "ICMP header corrupted (no echo section)");
      b.IdSeq();
      b.K += 4;
      break;
    case 3:
      b.Need(4, "ICMP header corrupted (no unreach fields)");
      c.Field16(0, "Unused: %u");
      c.Field16(2, "Next-Hop MTU: %u");
      b.Returned();
      break;
    case 4:
      b.Need(4, "ICMP header corrupted (no unused field)");
      b.Unused32();
      b.Returned();
      break;
    case 5:
      b.Need(4, "ICMP header corrupted (no gateway address)");
      c.Field(0, 4, "Gateway Address: %s", dec::IPv4Text(c.Bytes(0, 4)));
      b.Returned();
      break;
    case 9: {
      b.Need(4, "ICMP header corrupted (no router ad section)");
      const uint32_t count = c.Field8(0, "Advertisement count: %u");
      const uint32_t size = c.Field8(1, "Address Entry Size: %u");
      c.Field16(2, "Lifetime: %u sec");
      // The entry size is in 32-bit words, so each entry takes 4 * size bytes. For example, two
      // entries of size 2 need 2 * 8 + 4 = 20 body bytes.
      if (c.Size() < 4 * size * count + 4)
        dec::Fail("ICMP header corrupted (router ad entries too short)");
      b.K += 4;
      if (size != 2) break;  // unknown entry layout: the entries show as data
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t at = 4 + 8 * k;
        c.Field(at, 4, "Router address: %s", dec::IPv4Text(c.Bytes(at, 4)));
        // The preference level is a signed value, so the big-endian word is reinterpreted as
        // int32_t.
        c.Field(at + 4, 4, "Preference level: %d", static_cast<int32_t>(c.BE32(at + 4)));
      }
      // The loop stride of 8 matches the size-2 check above, so these bytes were already proven
      // present.
      b.K += 8 * count;
      break;
    }
    case 10:
      b.Need(4, "ICMP header corrupted (no unused field)");
      b.Unused32();
      b.K += 4;
      break;
    case 11:
      b.Need(4, "ICMP header corrupted (no unused field)");
      b.Unused32();
      b.Returned();
      break;
    case 12: {
      b.Need(4, "ICMP header corrupted (no PARAMPROBLEM fields)");
      c.Field8(0, "Pointer: %u");
      const uint8_t* unused = c.Bytes(1, 3);
      c.Field(1, 3, "Unused: %.2x%.2x%.2x", unused[0], unused[1], unused[2]);
      b.Returned();
      break;
    }
    case 13:
    case 14:
      // Identifier, sequence and three 32-bit timestamps, 16 bytes in all.
      b.Need(16, "ICMP header corrupted (no timestamp section)");
      b.IdSeq();
      c.Field32(4, "Originate Timestamp: %u");
      c.Field32(8, "Receive Timestamp: %u");
      c.Field32(12, "Transmit Timestamp: %u");
      b.K += 16;
      break;
    case 15:
    case 16:
      b.Need(4, "ICMP header corrupted (no info section)");
      b.IdSeq();
      b.K += 4;
      break;
    case 17:
    case 18:
      b.Need(8, "ICMP header corrupted (no mask section)");
      b.IdSeq();
      c.Field(4, 4, "Address mask: %s", dec::IPv4Text(c.Bytes(4, 4)));
      b.K += 8;
      break;
    // Unknown types leave the count at 4.
    default:
      break;
  }
}

}  // namespace

void DecodeICMP(const TDecodeScope& scope, const TIpContext& ip) {
  const dec::TCursor c(scope, "ICMP header corrupted");
  // Type, code and checksum must be present before anything is read.
  c.Need(0, 4);
  const uint32_t length = c.Size();
  // The header is created without a range because its length is known only after the body is
  // decoded; SetNodeParams below fills it in.
  TDecodeNode* header = c.NodeNoRange(scope.Parent, niHeader, "ICMP header");
  const dec::TCursor h = c.Under(header);
  const uint8_t type = h.U8(0), code = h.U8(1);
  h.Field(0, 1, "Type: %u (%s)", type, IcmpTypeName(type));
  h.Field(1, 1, "Code: %u (%s)", code, IcmpCodeName(type, code));

  // Over the IP-declared length only, so that Ethernet padding does not count.
  const uint16_t stored = h.BE16(2);
  const uint16_t declared = ip.DeclaredLength;
  std::string verdict;
  // When the IP layer declares more bytes than were captured, the sum cannot be formed and the
  // verdict reports the message as cut short.
  if (declared > length) {
    verdict = dec::CutShortVerdict("message");
  } else {
    verdict =
        dec::ChecksumVerdict(stored, InternetChecksumZeroed(c.Bytes(0, declared), declared, 2));
  }
  h.Node(header, niChecksum, 2, 2, "Checksum: 0x%.4x (%s)", stored, verdict);

  TIcmpBody body{h.From(4), 4};
  DecodeBody(body, type);
  // The clamp keeps the header and the Data node within the captured bytes. Example: a 64-byte
  // echo gives a count of 8, so Data covers 56 bytes.
  const uint32_t k = std::min<uint32_t>(body.K, length);
  SetNodeParams(header, niHeader, static_cast<uint16_t>(c.At(0)), static_cast<uint16_t>(k));
  if (k < length)
    c.Node(scope.Parent, niData, k, length - k, "Data: %u bytes", length - k);
  else
    c.NodeNoRange(scope.Parent, niData, "No payload");
}

}  // namespace tw
