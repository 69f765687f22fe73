// IPv6: the fixed header, the walk over the extension headers (hop-by-hop and destination
// options, routing, fragment, AH, ESP) and the hand-over of the payload to TCP, UDP or ICMPv6.
#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"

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

// The body of a valid option: the cursor's bytes after type and length, under the option.
void OptionBody(const dec::TCursor& b, uint8_t type) {
  const uint32_t d = b.Size();
  if (d == 0) {
    b.NodeNoRange(b.Parent(), niData, "Option data: No data");
  } else if (type == 5) {
    if (d != 2) dec::Fail("Wrong IPv6 Router Alert Option Length");
    const uint16_t v = b.BE16(0);
    b.Field(0, d, "Router Alert: %s (0x%.2x)", Ipv6RouterAlertName(v), v);
  } else if (type == 194) {
    if (d != 4) dec::Fail("Wrong IPv6 Jumbo Option Length");
    b.Field(0, d, "Jumbo Length: %u bytes", b.BE32(0));
  } else {
    b.Node(b.Parent(), niData, 0, d, "Option data: %u bytes", d);
  }
}

// The destination that the upper layer's pseudo-header uses: with a routing header of type 0
// that still has segments to visit, the last address of its list (the final destination).
void FinalDestination(const dec::TCursor& routing, const uint8_t*& destination) {
  if (!routing.Has(0, 8) || routing.U8(2) != 0 || routing.U8(3) == 0) return;
  const uint32_t entries = routing.U8(1) / 2;
  const uint32_t end = 8u + 16u * entries;
  if (entries == 0 || !routing.Has(0, end)) return;
  destination = routing.Bytes(end - 16, 16);
}

// The header's "Next header" and "Length" fields; `h` is the header's cursor.
void NextAndLength(const dec::TCursor& h, uint8_t& next, uint32_t size) {
  next = h.U8(0);
  h.Field(0, 1, "Next header: %s (0x%.2x)", IpProtocolName(next), next);
  h.Field(1, 1, "Length: 0x%.2x (%u bytes)", h.U8(1), size);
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

void DecodeIPv6Options(const TDecodeScope& scope, uint16_t& consumed, uint8_t& next) {
  const dec::TCursor c(scope, "IPv6 \"Options\" extension corrupted");
  c.Need(0, 2);
  TDecodeNode* header = c.Node(scope.Parent, niHeader, 0, 2, "IPv6 Options");
  const uint32_t h = 8u * (c.U8(1) + 1u);
  NextAndLength(c.Under(header), next, h);
  if (!c.Has(0, h))
    dec::Fail(CaptionF("IPv6 opt header length is %u bytes, out of packet bounds", h));
  SetNodeParams(header, niHeader, scope.Offset, static_cast<uint16_t>(h));

  // The option bytes after the two header bytes.
  const dec::TCursor area = c.Slice(2, h - 2).Under(header);
  const uint32_t n = area.Size();
  for (uint32_t s = 0; s < n;) {
    const uint8_t type = area.U8(s);
    TDecodeNode* option = c.Tree().AddF(header, "%s", Ipv6OptionName(type));
    const uint16_t at = static_cast<uint16_t>(area.At(s));
    if (type == 0) {
      SetNodeParams(option, niHeader, at, 1);
      s += 1;
      continue;
    }
    if (s + 1 >= n) {
      // The length byte would lie past the header.
      SetNodeParams(option, niHeader, 0, 0);
      area.NodeNoRange(option, niField, "Length: missing");
      dec::Fail("IPv6 option length out of packet bounds");
    }
    const uint32_t d = area.U8(s + 1);
    const bool valid = s + d + 2 <= n;
    SetNodeParams(option, niHeader, valid ? at : 0, static_cast<uint16_t>(valid ? d + 2 : 0));
    area.Field(option, s + 1, 1, "Length: %u bytes", d + 2);
    if (!valid) dec::Fail("IPv6 option length out of packet bounds");
    OptionBody(area.Slice(s + 2, d).Under(option), type);
    s += d + 2;
  }
  consumed = static_cast<uint16_t>(consumed + h);
}

void DecodeIPv6Routing(const TDecodeScope& scope, uint16_t& consumed, uint8_t& next) {
  const dec::TCursor c(scope, "IPv6 \"Route\" extension corrupted");
  c.Need(0, 8);
  TDecodeNode* header = c.Node(scope.Parent, niHeader, 0, 8, "Routing header");
  const dec::TCursor f = c.Under(header);
  const uint8_t words = f.U8(1);
  const uint32_t h = 8u * words + 8;
  NextAndLength(f, next, h);
  const uint8_t type = f.Field8(2, "Type: 0x%.2x");
  const uint8_t left = f.Field8(3, "Segments left: %u");
  if (!c.Has(0, h))
    dec::Fail(CaptionF("IPv6 \"Route\" header length is %u bytes, out of packet bounds", h));
  if (type == 0) {
    const uint32_t entries = words / 2;
    // A header without addresses is well-formed as long as no segment is left to visit.
    if (entries == 0 && left != 0) dec::Fail("IPv6 \"Route\" extension corrupted (no entries)");
    SetNodeParams(header, niHeader, scope.Offset, static_cast<uint16_t>(16 * entries + 8));
    for (uint32_t k = 0; k < entries; ++k) {
      const uint32_t at = 8 + 16 * k;
      f.Field(at, 16, "Address: %s", IPv6AddressText(f.Bytes(at, 16)));
    }
  }
  consumed = static_cast<uint16_t>(consumed + h);
}

void DecodeIPv6Fragment(const TDecodeScope& scope, uint16_t& consumed, uint8_t& next,
                        uint16_t& fragmentOffsetSum) {
  const dec::TCursor c(scope, "IPv6 \"Fragment\" extension corrupted");
  c.Need(0, 8);
  const dec::TCursor h = c.Under(c.Node(scope.Parent, niHeader, 0, 8, "Fragment header"));
  next = h.U8(0);
  h.Field(0, 1, "Next header: %s (0x%.2x)", IpProtocolName(next), next);
  h.Field8(1, "Reserved: 0x%.2x");
  const uint16_t word = h.BE16(2);
  const uint16_t fragmentOffset = word & 0xFFF8;
  h.Field(2, 2, "Fragment Offset: %u", fragmentOffset);
  h.Node(h.Parent(), niBits, 2, 2, "More fragments: %s", word & 1 ? "Yes" : "No (Last fragment)");
  h.Field32(4, "Identification: 0x%.8x");
  fragmentOffsetSum = static_cast<uint16_t>(fragmentOffsetSum + fragmentOffset);
  consumed = static_cast<uint16_t>(consumed + 8);
}

namespace {

// The fixed header's fields; `h` is the header's cursor.
void FixedHeader(const dec::TCursor& h) {
  const uint8_t first = h.U8(0), second = h.U8(1);
  const uint8_t version = first >> 4;
  h.Field(0, 1, "Version: %u (%s)", version, IpVersionName(version));
  const uint8_t trafficClass = static_cast<uint8_t>((first & 0x0F) << 4 | second >> 4);
  h.Field(0, 2, "Traffic Class: %s (0x%.2x)", Ipv6TrafficClassName(trafficClass), trafficClass);
  h.Field(1, 3, "Flow Label: 0x%.1x%.4x", second & 0x0F, h.BE16(2));
  h.Field16(4, "Payload Length: %u bytes");
  const uint8_t next = h.U8(6);
  h.Field(6, 1, "Next header: %s (0x%.2x)", IpProtocolName(next), next);
  h.Field8(7, "Hop limit: %u");
  h.Field(8, 16, "Source Address: %s", IPv6AddressText(h.Bytes(8, 16)));
  h.Field(24, 16, "Destination Address: %s", IPv6AddressText(h.Bytes(24, 16)));
}

}  // namespace

void DecodeIPv6(const TDecodeScope& scope) {
  const dec::TCursor c(scope, "IP header corrupted");
  c.Need(0, 40);
  FixedHeader(c.Under(c.Node(scope.Parent, niHeader, 0, 40, "IPv6 header")));
  const uint16_t payloadLength = c.BE16(4);
  const uint8_t* source = c.Bytes(8, 16);
  const uint8_t* destination = c.Bytes(24, 16);

  // The extension-header chain. Every header consumes at least 8 bytes, so the walk ends.
  const uint32_t rest = c.Size() - 40;
  uint16_t x = 0, f = 0;
  uint8_t next = c.U8(6);
  bool moreFragments = false;
  const uint8_t* pseudoDestination = destination;
  for (;;) {
    const TDecodeScope at = c.Scope(40 + x, nullptr);
    const uint16_t before = x;
    switch (next) {
      case 0:
      case 60:
        DecodeIPv6Options(at, x, next);
        break;
      case 43:
        FinalDestination(c.From(40 + x), pseudoDestination);
        DecodeIPv6Routing(at, x, next);
        break;
      case 44:
        DecodeIPv6Fragment(at, x, next, f);
        moreFragments = true;
        break;
      case 50:
        DecodeESP(at, x, next);
        break;
      case 51:
        DecodeAH(at, x, next);
        break;
      default:
        break;
    }
    if (x == before) break;
    if (x > rest) dec::Fail("IP header corrupted");  // a header claimed more than it had
  }

  const TDecodeScope payload = c.Scope(40 + x, scope.Parent);
  const uint16_t r = payload.Length;
  if (f != 0) {
    c.Node(scope.Parent, niData, 40 + x, r, "Data fragment (%u bytes)", r);
    return;
  }
  // The upper layer's length: the payload length field without the extension headers. A
  // payload length of 0 (a jumbogram, or segmentation offload) or one shorter than the
  // extension headers declares nothing: the captured bytes stand in for it.
  const uint16_t declared = payloadLength != 0 && payloadLength >= x ? payloadLength - x : r;
  const TIpContext ip{source, pseudoDestination, true, moreFragments, declared};
  switch (next) {
    case 6:
      DecodeTCP(payload, ip);
      break;
    case 17:
      DecodeUDP(payload, ip);
      break;
    case 58:
      DecodeICMPv6(payload, ip);
      break;
    default:
      c.Node(scope.Parent, niData, 40 + x, r, "Data (%u bytes)", r);
      break;
  }
}

}  // namespace tw
