// IPv6: the fixed header, the walk over the extension headers (hop-by-hop and destination
// options, routing, fragment, AH, ESP) and the hand-over of the payload to TCP, UDP or ICMPv6.
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"

namespace tw {

namespace {

std::string_view Ipv6TrafficClassName(uint8_t value) {
  switch (value) {
    case 0:
      return "Uncharacterized traffic";
    case 1:
      return "Filler traffic (netnews)";
    case 2:
      return "Unattended data transfer (email)";
    case 4:
      return "Attended bulk transfer (ftp, nfs)";
    case 6:
      return "Interactive traffic (telnet, X)";
    case 7:
      return "Internet control traffic (routing, network management)";
    default:
      return value >= 8 && value <= 15 ? "High priority" : "Unknown";
  }
}

std::string Ipv6OptionName(uint8_t type) {
  switch (type) {
    case 0:
      return "PAD1";
    case 1:
      return "PADN";
    case 5:
      return "Router Alert";
    case 194:
      return "JUMBO";
    default:
      return CaptionF("Unknown (0x%.2x)", type);
  }
}

std::string_view Ipv6RouterAlertName(uint16_t value) {
  if (value == 0) return "MLD message";
  if (value == 1) return "RSVP message";
  if (value == 2) return "Active Networks message";
  if (value >= 3 && value <= 35) return "Aggregated Reservation Nesting Level";
  if (value == 65535) return "Reserved";
  return "Reserved to IANA";
}

// The body of a valid option of `d` data bytes at header position `at` (frame offset `b`).
void OptionBody(TDecodeTree& tree, TDecodeNode* option, uint8_t type, const uint8_t* p, uint16_t d,
                uint16_t b) {
  if (d == 0) {
    dec::NodeNoRange(tree, option, niData, "Option data: No data");
  } else if (type == 5) {
    if (d != 2) dec::Fail("Wrong IPv6 Router Alert Option Length");
    const uint16_t v = LoadBE16(p);
    dec::Node(tree, option, niField, b, d, "Router Alert: %s (0x%.2x)", Ipv6RouterAlertName(v), v);
  } else if (type == 194) {
    if (d != 4) dec::Fail("Wrong IPv6 Jumbo Option Length");
    dec::Node(tree, option, niField, b, d, "Jumbo Length: %u bytes", LoadBE32(p));
  } else {
    dec::Node(tree, option, niData, b, d, "Option data: %u bytes", d);
  }
}

// The destination that the upper layer's pseudo-header uses: with a routing header of type 0
// that still has segments to visit, the last address of its list (the final destination).
void FinalDestination(const uint8_t* routing, uint16_t available, const uint8_t*& destination) {
  if (available < 8 || routing[2] != 0 || routing[3] == 0) return;
  const uint16_t entries = routing[1] / 2;
  const uint32_t end = 8u + 16u * entries;
  if (entries == 0 || end > available) return;
  destination = routing + end - 16;
}

}  // namespace

std::string IPv6AddressText(const uint8_t* address16) {
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = LoadBE16(address16 + 2 * i);
  // The first longest run of zero groups; a single zero group counts as a run.
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  static const char kDigits[] = "0123456789abcdef";
  char buf[40];
  char* out = buf;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      *out++ = ':';
      *out++ = ':';
      i += bestLength - 1;
      continue;
    }
    if (out != buf && out[-1] != ':') *out++ = ':';
    const uint16_t g = groups[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (g >> shift) & 0xF;
      if (digit || started || shift == 0) {
        *out++ = kDigits[digit];
        started = true;
      }
    }
  }
  return std::string(buf, out);
}

void DecodeIPv6Options(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset,
                       uint16_t& consumed, uint8_t& next) {
  const uint16_t b = offset;
  if (length < 2) dec::Fail("IPv6 \"Options\" extension corrupted");
  TDecodeNode* header = dec::Node(tree, nullptr, niHeader, b, 2, "IPv6 Options");
  next = data[0];
  const uint16_t h = static_cast<uint16_t>(8 * (data[1] + 1));
  dec::Node(tree, header, niField, b, 1, "Next header: %s (0x%.2x)", IpProtocolName(data[0]),
            data[0]);
  dec::Node(tree, header, niField, b + 1, 1, "Length: 0x%.2x (%u bytes)", data[1], h);
  if (length < h)
    dec::Fail(CaptionF("IPv6 opt header length is %u bytes, out of packet bounds", h));
  SetNodeParams(header, niHeader, b, h);

  const uint16_t area = h - 2;  // option bytes after the two header bytes
  const uint8_t* options = data + 2;
  for (uint16_t s = 0; s < area;) {
    const uint8_t type = options[s];
    TDecodeNode* option = tree.AddF(header, "%s", Ipv6OptionName(type));
    const uint16_t at = b + 2 + s;
    if (type == 0) {
      SetNodeParams(option, niHeader, at, 1);
      s += 1;
      continue;
    }
    if (s + 1 >= area) {
      // The length byte would lie past the header.
      SetNodeParams(option, niHeader, 0, 0);
      dec::NodeNoRange(tree, option, niField, "Length: missing");
      dec::Fail("IPv6 option length out of packet bounds");
    }
    const uint16_t d = options[s + 1];
    const bool valid = s + d + 2 <= area;
    SetNodeParams(option, niHeader, valid ? at : 0, valid ? d + 2 : 0);
    dec::Node(tree, option, niField, at + 1, 1, "Length: %u bytes", d + 2);
    if (!valid) dec::Fail("IPv6 option length out of packet bounds");
    OptionBody(tree, option, type, options + s + 2, d, at + 2);
    s += d + 2;
  }
  consumed += h;
}

void DecodeIPv6Routing(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset,
                       uint16_t& consumed, uint8_t& next) {
  const uint16_t b = offset;
  if (length < 8) dec::Fail("IPv6 \"Route\" extension corrupted");
  TDecodeNode* header = dec::Node(tree, nullptr, niHeader, b, 8, "Routing header");
  next = data[0];
  const uint16_t h = static_cast<uint16_t>(8 * data[1] + 8);
  dec::Node(tree, header, niField, b, 1, "Next header: %s (0x%.2x)", IpProtocolName(data[0]),
            data[0]);
  dec::Node(tree, header, niField, b + 1, 1, "Length: 0x%.2x (%u bytes)", data[1], h);
  dec::Node(tree, header, niField, b + 2, 1, "Type: 0x%.2x", data[2]);
  dec::Node(tree, header, niField, b + 3, 1, "Segments left: %u", data[3]);
  if (length < h)
    dec::Fail(CaptionF("IPv6 \"Route\" header length is %u bytes, out of packet bounds", h));
  if (data[2] == 0) {
    const uint16_t entries = data[1] / 2;
    // A header without addresses is well-formed as long as no segment is left to visit.
    if (entries == 0 && data[3] != 0) dec::Fail("IPv6 \"Route\" extension corrupted (no entries)");
    SetNodeParams(header, niHeader, b, 16 * entries + 8);
    for (uint16_t k = 0; k < entries; ++k) {
      const uint16_t at = 8 + 16 * k;
      dec::Node(tree, header, niField, b + at, 16, "Address: %s", IPv6AddressText(data + at));
    }
  }
  consumed += h;
}

void DecodeIPv6Fragment(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset,
                        uint16_t& consumed, uint8_t& next, uint16_t& fragmentOffsetSum) {
  const uint16_t b = offset;
  if (length < 8) dec::Fail("IPv6 \"Fragment\" extension corrupted");
  TDecodeNode* header = dec::Node(tree, nullptr, niHeader, b, 8, "Fragment header");
  next = data[0];
  dec::Node(tree, header, niField, b, 1, "Next header: %s (0x%.2x)", IpProtocolName(data[0]),
            data[0]);
  dec::Node(tree, header, niField, b + 1, 1, "Reserved: 0x%.2x", data[1]);
  const uint16_t word = LoadBE16(data + 2);
  const uint16_t fragmentOffset = word & 0xFFF8;
  dec::Node(tree, header, niField, b + 2, 2, "Fragment Offset: %u", fragmentOffset);
  dec::Node(tree, header, niBits, b + 2, 2, "More fragments: %s",
            word & 1 ? "Yes" : "No (Last fragment)");
  dec::Node(tree, header, niField, b + 4, 4, "Identification: 0x%.8x", LoadBE32(data + 4));
  fragmentOffsetSum = static_cast<uint16_t>(fragmentOffsetSum + fragmentOffset);
  consumed += 8;
}

void DecodeIPv6(bool /*embedded*/, TDecodeTree& tree, const uint8_t* data, uint16_t length,
                uint16_t offset, TDecodeNode* parent) {
  const uint16_t o = offset;
  if (length < 40) dec::Fail("IP header corrupted");
  TDecodeNode* header = dec::Node(tree, parent, niHeader, o, 40, "IPv6 header");
  const uint8_t version = data[0] >> 4;
  dec::Node(tree, header, niField, o, 1, "Version: %u (%s)", version, IpVersionName(version));
  const uint8_t trafficClass = static_cast<uint8_t>((data[0] & 0x0F) << 4 | data[1] >> 4);
  dec::Node(tree, header, niField, o, 2, "Traffic Class: %s (0x%.2x)",
            Ipv6TrafficClassName(trafficClass), trafficClass);
  dec::Node(tree, header, niField, o + 1, 3, "Flow Label: 0x%.1x%.4x", data[1] & 0x0F,
            LoadBE16(data + 2));
  const uint16_t payloadLength = LoadBE16(data + 4);
  dec::Node(tree, header, niField, o + 4, 2, "Payload Length: %u bytes", payloadLength);
  dec::Node(tree, header, niField, o + 6, 1, "Next header: %s (0x%.2x)", IpProtocolName(data[6]),
            data[6]);
  dec::Node(tree, header, niField, o + 7, 1, "Hop limit: %u", data[7]);
  const uint8_t* source = data + 8;
  const uint8_t* destination = data + 24;
  dec::Node(tree, header, niField, o + 8, 16, "Source Address: %s", IPv6AddressText(source));
  dec::Node(tree, header, niField, o + 24, 16, "Destination Address: %s",
            IPv6AddressText(destination));

  // The extension-header chain. Every header consumes at least 8 bytes, so the walk ends.
  const uint16_t rest = length - 40;
  uint16_t x = 0, f = 0;
  uint8_t next = data[6];
  bool moreFragments = false;
  const uint8_t* pseudoDestination = destination;
  for (;;) {
    const uint8_t* at = data + 40 + x;
    const uint16_t left = rest - x;
    const uint16_t where = o + 40 + x;
    const uint16_t before = x;
    switch (next) {
      case 0:
      case 60:
        DecodeIPv6Options(tree, at, left, where, x, next);
        break;
      case 43:
        FinalDestination(at, left, pseudoDestination);
        DecodeIPv6Routing(tree, at, left, where, x, next);
        break;
      case 44:
        DecodeIPv6Fragment(tree, at, left, where, x, next, f);
        moreFragments = true;
        break;
      case 50:
        DecodeESP(tree, at, left, where, x, next, nullptr);
        break;
      case 51:
        DecodeAH(tree, at, left, where, x, next, nullptr);
        break;
      default:
        break;
    }
    if (x == before) break;
    if (x > rest) dec::Fail("IP header corrupted");  // a header claimed more than it had
  }

  const uint8_t* payload = data + 40 + x;
  const uint16_t r = rest - x;
  const uint16_t at = o + 40 + x;
  if (f != 0) {
    dec::Node(tree, parent, niData, at, r, "Data fragment (%u bytes)", r);
    return;
  }
  // The upper layer's length: the payload length field without the extension headers. A
  // payload length of 0 (a jumbogram, or segmentation offload) or one shorter than the
  // extension headers declares nothing: the captured bytes stand in for it.
  const uint16_t declared = payloadLength != 0 && payloadLength >= x ? payloadLength - x : r;
  const TIpContext ip{source, pseudoDestination, true, moreFragments, declared};
  const TDecodeScope scope{tree, parent, payload, r, at};
  switch (next) {
    case 6:
      DecodeTCP(scope, ip);
      break;
    case 17:
      DecodeUDP(scope, ip);
      break;
    case 58:
      DecodeICMPv6(tree, payload, r, at, source, pseudoDestination, declared, parent);
      break;
    default:
      dec::Node(tree, parent, niData, at, r, "Data (%u bytes)", r);
      break;
  }
}

}  // namespace tw
