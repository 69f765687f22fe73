// IPv4: the header's fields, type-of-service and flag bits, options, the header checksum, and
// the hand-over of the payload by protocol (with AH and ESP in between).
#include "decoders/decode_cursor.h"
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"
#include "shared/inet_checksum.h"

namespace tw {

std::string IpProtocolName(uint8_t protocol) {
  switch (protocol) {
    case 0:
      return "IPv6HOP";
    case 1:
      return "ICMP";
    case 2:
      return "IGMP";
    case 3:
      return "GGP";
    case 4:
      return "IPIP";
    case 5:
      return "ST";
    case 6:
      return "TCP";
    case 7:
      return "CBT";
    case 8:
      return "EGP";
    case 9:
      return "IGP";
    case 11:
      return "NVP";
    case 12:
      return "PUP";
    case 15:
      return "XNET";
    case 17:
      return "UDP";
    case 18:
      return "TMUX";
    case 20:
      return "HMP";
    case 22:
      return "IDP";
    case 27:
      return "RDP";
    case 28:
      return "IRTP";
    case 29:
      return "ISOTP";
    case 30:
      return "NETBLT";
    case 36:
      return "XTP";
    case 41:
      return "IPv6";
    case 43:
      return "IPv6ROUTE";
    case 44:
      return "IPV6FRAG";
    case 45:
      return "IDRP";
    case 46:
      return "RSVP";
    case 47:
      return "GRE";
    case 50:
      return "ESP";
    case 51:
      return "AH";
    case 53:
      return "SWIPE";
    case 54:
      return "NARP";
    case 55:
      return "MOBILE";
    case 58:
      return "ICMPv6";
    case 59:
      return "NNv6";
    case 60:
      return "IPOPTv6";
    case 73:
      return "RSPF";
    case 81:
      return "VMTP";
    case 89:
      return "OSPF";
    case 92:
      return "MTP";
    case 93:
      return "AX.25";
    case 94:
      return "IPINIP";
    case 98:
      return "ENCAP";
    case 103:
      return "PIM";
    case 108:
      return "COMP";
    case 111:
      return "IPX";
    case 112:
      return "VRRP";
    case 113:
      return "PGM";
    case 115:
      return "L2TP";
    case 123:
      return "PTP";
    case 125:
      return "FIRE";
    case 132:
      return "SCTP";
    case 255:
      return "RAW";
    default:
      return CaptionF("Unknown (0x%x)", protocol);
  }
}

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
  return kNames[typeOfService >> 5];
}

std::string IpOptionName(uint8_t type) {
  switch (type) {
    case 0:
      return "End of Options List";
    case 1:
      return "Nop";
    case 7:
      return "Record Route";
    case 10:
      return "Experimental Measurement";
    case 11:
      return "MTU Probe";
    case 12:
      return "MTU Reply";
    case 68:
      return "Time Stamp";
    case 82:
      return "Trace Route";
    case 130:
      return "Security";
    case 131:
      return "Loose Source Route";
    case 133:
      return "Extended Security";
    case 134:
      return "Commercial Security";
    case 136:
      return "Stream Identifier";
    case 137:
      return "Strict Source Route";
    case 142:
      return "Expermental Access Control";
    case 144:
      return "IMI Traffic Descriptor";
    case 145:
      return "Extended Internet Proto";
    case 147:
      return "Address Extension";
    case 148:
      return "Router Alert";
    case 149:
      return "Selective Directed Broadcast Mode";
    case 150:
      return "NSAP Addresses";
    case 151:
      return "Dynamic Packet State";
    case 152:
      return "Upstream Multicast Packet";
    case 205:
      return "Experimental Flow Control";
    default:
      return CaptionF("Unknown (0x%.2x)", type);
  }
}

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
  for (uint32_t i = from; i + 4 <= c.Size(); i += 4)
    c.Field(i, 4, "Address: %s", dec::IPv4Text(c.Bytes(i, 4)));
}

bool IPv4OptionBody(const dec::TCursor& c, uint8_t type) {
  const uint32_t m = c.Size();
  auto require = [](bool ok, const char* message) {
    if (!ok) dec::Fail(message);
  };
  switch (type) {
    case 7:
    case 131:
    case 137:
      require(m != 0, type == 7     ? "Wrong IP Record Route Option Length"
                      : type == 131 ? "Wrong IP LSRR Option Length"
                                    : "Wrong IP SSR Option Length");
      c.Field8(0, "Pointer: %u");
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
      require(m == 9, "Wrong IP Security Option Length");
      c.Field(0, 2, "Security: %s", IpSecurityName(c.BE16(0)));
      c.Field16(2, "Compartments: %u");
      c.Field16(4, "Handling Restrictions: 0x%.4x");
      const uint8_t* tcc = c.Bytes(6, 3);
      c.Field(6, 3, "Transmission control code: %.2x%.2x%.2x", tcc[0], tcc[1], tcc[2]);
      return true;
    }
    case 149:
      require(m >= 4 && m % 4 == 0, "Wrong IP SDBM Option Length");
      Addresses(c, 0);
      return true;
    default:
      return false;
  }
}

const dec::TOptionWalk kIPv4Options{IpOptionName, IPv4OptionBody, "Wrong IP option length field"};

// One bit line of the type-of-service byte: `pattern` holds the digit's place.
void TosBit(TDecodeTree& tree, TDecodeNode* tos, uint16_t o, const char* pattern, char digit,
            const char* meaning) {
  dec::Node(tree, tos, niBits, o + 1, 1, pattern, std::string_view(&digit, 1), meaning);
}

}  // namespace

void DecodeIPv4(bool embedded, TDecodeTree& tree, const uint8_t* data, uint16_t length,
                uint16_t offset, TDecodeNode* parent) {
  const uint16_t o = offset;
  if (length < 20) dec::Fail("IP header corrupted");
  const uint16_t hl = static_cast<uint16_t>((data[0] & 0x0F) * 4);
  if (hl < 20)
    dec::Fail(
        CaptionF("IP header corrupted (IP header length is %u bytes, must be at least 20 "
                 "bytes)",
                 hl));
  if (hl > length)
    dec::Fail(
        CaptionF("IP header corrupted (IP header length is %u bytes, out of packet bounds)", hl));

  TDecodeNode* header = dec::Node(tree, parent, niHeader, o, hl, "IPv4 header");
  const uint8_t version = data[0] >> 4;
  dec::Node(tree, header, niField, o, 1, "Version: %u (%s)", version, IpVersionName(version));
  dec::Node(tree, header, niField, o, 1, "Header length: %u (%u bytes)", hl / 4, hl);

  const uint8_t tos = data[1];
  TDecodeNode* tosNode =
      dec::Node(tree, header, niHeader, o + 1, 1, "Type of service: 0x%.2x", tos);
  const std::string bits = BitString(tos);
  dec::Node(tree, tosNode, niBits, o + 1, 1, "%s%s%s..... (%s)", std::string_view(&bits[0], 1),
            std::string_view(&bits[1], 1), std::string_view(&bits[2], 1), IpPrecedenceName(tos));
  TosBit(tree, tosNode, o, "...%s.... (%s)", bits[3], tos & 0x10 ? "Low delay" : "Normal delay");
  TosBit(tree, tosNode, o, "....%s... (%s)", bits[4],
         tos & 0x08 ? "High throughput" : "Normal throughput");
  TosBit(tree, tosNode, o, ".....%s.. (%s)", bits[5],
         tos & 0x04 ? "High relibility" : "Normal relibility");
  TosBit(tree, tosNode, o, "......%s. (%s)", bits[6],
         tos & 0x02 ? "Minimize monetary cost" : "Normal monetary cost");
  TosBit(tree, tosNode, o, ".......%s (%s)", bits[7],
         tos & 0x01 ? "Reserved flag is set" : "Reserved flag is not set");

  const uint16_t totalLength = LoadBE16(data + 2);
  dec::Node(tree, header, niField, o + 2, 2, "Total length: %u bytes", totalLength);
  dec::Node(tree, header, niField, o + 4, 2, "Identification: %u", LoadBE16(data + 4));

  const uint16_t flags = LoadBE16(data + 6);
  const std::string flagBits = BitString(flags);
  TDecodeNode* flagsNode = dec::Node(tree, header, niHeader, o + 6, 2, "Flags: 0x%.2x", flags);
  dec::Node(tree, flagsNode, niBits, o + 6, 2, "DF .%s...... (%s)",
            std::string_view(&flagBits[1], 1), flags & 0x4000 ? "Don't fragment" : "May fragment");
  dec::Node(tree, flagsNode, niBits, o + 6, 2, "MF ..%s..... (%s)",
            std::string_view(&flagBits[2], 1), flags & 0x2000 ? "More fragments" : "Last fragment");
  const uint32_t fragmentOffset = (flags & 0x1FFFu) * 8;
  const bool moreFragments = flags & 0x2000;
  dec::Node(tree, header, niField, o + 6, 2, "Fragment offset: %u", fragmentOffset);
  dec::Node(tree, header, niField, o + 8, 1, "Time to live: %u hops (seconds)", data[8]);
  const uint8_t protocol = data[9];
  dec::Node(tree, header, niField, o + 9, 1, "Protocol: %s (0x%.2x)", IpProtocolName(protocol),
            protocol);

  // The sum over the header with the checksum field taken as zero; the frame is not touched.
  const uint16_t stored = LoadBE16(data + 10);
  const uint16_t computed = InternetChecksumZeroed(data, hl, 10);
  dec::Node(tree, header, niChecksum, o + 10, 2, "Header checksum: 0x%.4x (%s)", stored,
            dec::ChecksumVerdict(stored, computed));
  dec::Node(tree, header, niField, o + 12, 4, "Source IP: %s", dec::IPv4Text(data + 12));
  dec::Node(tree, header, niField, o + 16, 4, "Destination IP: %s", dec::IPv4Text(data + 16));

  if (hl == 20) {
    dec::NodeNoRange(tree, header, niHeader, "No options");
  } else {
    const uint16_t n = hl - 20;
    TDecodeNode* options = dec::Node(tree, header, niHeader, o + 20, n, "Options: %u bytes", n);
    dec::WalkOptions(dec::TCursor(tree, options, data + 20, n, o + 20, "IP header corrupted"),
                     kIPv4Options);
  }

  const uint16_t rest = length - hl;
  if (embedded && rest == 8) {
    // An ICMP error quotes the first 8 bytes of the offending datagram's payload.
    dec::Node(tree, parent, niData, o + hl, rest, "Truncated %s header (%u bytes)",
              IpProtocolName(protocol), 8u);
    return;
  }
  if (fragmentOffset != 0) {
    dec::Node(tree, parent, niData, o + hl, rest, "Data fragment (%u bytes)", rest);
    return;
  }

  // AH and ESP headers between the IP header and the payload.
  uint16_t x = 0;
  uint8_t next = protocol;
  while (next == 50 || next == 51) {
    const uint16_t before = x;
    if (next == 50)
      DecodeESP(tree, data + hl + x, rest - x, o + hl + x, x, next, nullptr);
    else
      DecodeAH(tree, data + hl + x, rest - x, o + hl + x, x, next, nullptr);
    if (x <= before || x > rest) dec::Fail("IP header corrupted");  // a chain must advance
  }

  const uint8_t* payload = data + hl + x;
  const uint16_t remaining = rest - x;
  const uint16_t at = o + hl + x;
  // A total length below the headers (0 from segmentation offload) declares nothing: the
  // captured bytes stand in for it.
  const uint16_t declared = totalLength >= hl + x ? totalLength - hl - x : remaining;
  uint8_t source16[16], destination16[16];
  dec::WidenIPv4(data + 12, source16);
  dec::WidenIPv4(data + 16, destination16);
  const TIpContext ip{source16, destination16, false, moreFragments, declared};
  const TDecodeScope scope{tree, parent, payload, remaining, at};
  switch (next) {
    case 1:
      DecodeICMP(tree, payload, remaining, at, declared, parent);
      break;
    case 2:
      DecodeIGMP(moreFragments, tree, payload, remaining, at, declared, parent);
      break;
    case 6:
      DecodeTCP(scope, ip);
      break;
    case 17:
      DecodeUDP(scope, ip);
      break;
    case 41:
      DecodeIPv6(false, tree, payload, remaining, at, parent);
      break;
    default:
      dec::Node(tree, parent, niData, at, remaining, "Data (%u bytes)", remaining);
      break;
  }
}

}  // namespace tw
