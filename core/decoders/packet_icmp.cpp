// ICMP: type, code, checksum, the type's body, and for error messages the quoted datagram,
// decoded by the IPv4 decoder below a "Returned" node.
#include <algorithm>

#include "decoders/decoder_util.h"
#include "decoders/decoders.h"
#include "shared/inet_checksum.h"

namespace tw {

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

struct TIcmpBody {
  TDecodeTree& Tree;
  TDecodeNode* Header;
  const uint8_t* Body;  // the bytes after type, code and checksum
  uint16_t D;           // their count
  uint16_t E;           // their frame offset
  uint32_t K;           // message bytes consumed so far

  void Need(uint16_t minimum, const char* message) const {
    if (D < minimum) dec::Fail(message);
  }
  template <class... Args>
  void Field(uint16_t at, uint16_t size, const char* format, const Args&... args) {
    dec::Node(Tree, Header, niField, E + at, size, format, args...);
  }
  void IdSeq() {
    Field(0, 2, "Identifier: %u", LoadBE16(Body));
    Field(2, 2, "Sequence: %u", LoadBE16(Body + 2));
  }
  void Unused32() { Field(0, 4, "Unused: %u", LoadBE32(Body)); }
  // The quoted datagram: everything after the four body bytes.
  void Returned() {
    const uint16_t n = D - 4;
    TDecodeNode* returned = dec::Node(Tree, Header, niHeader, E + 4, n, "Returned");
    dec::TNestingGuard guard;
    DecodeIPv4(true, Tree, Body + 4, n, E + 4, returned);
    K += D;
  }
};

void DecodeBody(TIcmpBody& b, uint8_t type) {
  switch (type) {
    case 0:
    case 8:
      b.Need(4, "ICMP header corrupted (no echo section)");
      b.IdSeq();
      b.K += 4;
      break;
    case 3:
      b.Need(4, "ICMP header corrupted (no unreach fields)");
      b.Field(0, 2, "Unused: %u", LoadBE16(b.Body));
      b.Field(2, 2, "Next-Hop MTU: %u", LoadBE16(b.Body + 2));
      b.Returned();
      break;
    case 4:
      b.Need(4, "ICMP header corrupted (no unused field)");
      b.Unused32();
      b.Returned();
      break;
    case 5:
      b.Need(4, "ICMP header corrupted (no gateway address)");
      b.Field(0, 4, "Gateway Address: %s", dec::IPv4Text(b.Body));
      b.Returned();
      break;
    case 9: {
      b.Need(4, "ICMP header corrupted (no router ad section)");
      const uint32_t count = b.Body[0], size = b.Body[1];
      b.Field(0, 1, "Advertisement count: %u", count);
      b.Field(1, 1, "Address Entry Size: %u", size);
      b.Field(2, 2, "Lifetime: %u sec", LoadBE16(b.Body + 2));
      if (b.D < 4 * size * count + 4)
        dec::Fail("ICMP header corrupted (router ad entries too short)");
      b.K += 4;
      if (size != 2) break;  // unknown entry layout: the entries show as data
      for (uint32_t k = 0; k < count; ++k) {
        const uint16_t at = static_cast<uint16_t>(4 + 8 * k);
        b.Field(at, 4, "Router address: %s", dec::IPv4Text(b.Body + at));
        b.Field(at + 4, 4, "Preference level: %d", static_cast<int32_t>(LoadBE32(b.Body + at + 4)));
      }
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
    case 12:
      b.Need(4, "ICMP header corrupted (no PARAMPROBLEM fields)");
      b.Field(0, 1, "Pointer: %u", b.Body[0]);
      b.Field(1, 3, "Unused: %.2x%.2x%.2x", b.Body[1], b.Body[2], b.Body[3]);
      b.Returned();
      break;
    case 13:
    case 14:
      b.Need(16, "ICMP header corrupted (no timestamp section)");
      b.IdSeq();
      b.Field(4, 4, "Originate Timestamp: %u", LoadBE32(b.Body + 4));
      b.Field(8, 4, "Receive Timestamp: %u", LoadBE32(b.Body + 8));
      b.Field(12, 4, "Transmit Timestamp: %u", LoadBE32(b.Body + 12));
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
      b.Field(4, 4, "Address mask: %s", dec::IPv4Text(b.Body + 4));
      b.K += 8;
      break;
    default:
      break;
  }
}

}  // namespace

void DecodeICMP(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset,
                uint16_t declaredLength, TDecodeNode* parent) {
  const uint16_t o = offset;
  if (length < 4) dec::Fail("ICMP header corrupted");
  TDecodeNode* header = dec::NodeNoRange(tree, parent, niHeader, "ICMP header");
  const uint8_t type = data[0], code = data[1];
  dec::Node(tree, header, niField, o, 1, "Type: %u (%s)", type, IcmpTypeName(type));
  dec::Node(tree, header, niField, o + 1, 1, "Code: %u (%s)", code, IcmpCodeName(type, code));

  // Over the IP-declared length only, so that Ethernet padding does not count.
  const uint16_t stored = LoadBE16(data + 2);
  std::string verdict;
  if (declaredLength > length) {
    verdict = dec::CutShortVerdict("message");
  } else {
    verdict = dec::ChecksumVerdict(stored, InternetChecksumZeroed(data, declaredLength, 2));
  }
  dec::Node(tree, header, niChecksum, o + 2, 2, "Checksum: 0x%.4x (%s)", stored, verdict);

  TIcmpBody body{
      tree, header, data + 4, static_cast<uint16_t>(length - 4), static_cast<uint16_t>(o + 4), 4};
  DecodeBody(body, type);
  const uint16_t k = static_cast<uint16_t>(std::min<uint32_t>(body.K, length));
  SetNodeParams(header, niHeader, o, k);
  if (k < length)
    dec::Node(tree, parent, niData, o + k, length - k, "Data: %u bytes", length - k);
  else
    dec::NodeNoRange(tree, parent, niData, "No payload");
}

}  // namespace tw
