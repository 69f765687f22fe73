// TCP: ports with service names, numbers, flag bits, window, checksum, urgent pointer, options
// and one node for the payload. Serves both IP versions.
#include <algorithm>

#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/shared/inet_checksum.h"
#include "core/shared/reference_db.h"

namespace tw {

namespace {

constexpr dec::TName kTcpOptionNames[] = {
    {0, "End of Option List"},
    {1, "Nop"},
    {2, "Maximum Segment Size"},
    {3, "Window Scale Factor"},
    {4, "SACK permitted"},
    {5, "SACK"},
    {6, "Echo"},
    {7, "Echo Reply"},
    {8, "Timestamp"},
    {9, "Partial Order Connection Permitted"},
    {10, "Partial Order Service Profile"},
    {11, "Connection Count"},
    {12, "Connection Count New"},
    {13, "Connection Count Echo"},
    {14, "TCP Alternate Checksum Request"},
    {15, "TCP Alternate Checksum Data"},
    {16, "Skeeter"},
    {17, "Bubba"},
    {18, "Trailer Checksum Option"},
    {19, "MD5 signature"},
    {20, "SCPS Capabilities"},
    {21, "Selective Negative Acknowledgements"},
    {22, "Record Boundaries"},
    {23, "Corruption experienced"},
    {24, "SNAP"},
    {26, "Compression Filter"},
};
constexpr auto kTcpOptionByValue = dec::IndexNames<256>(kTcpOptionNames);

}  // namespace

// Kinds missing from the table read as "Unknown" followed by the kind in hex.
std::string TcpOptionName(uint8_t kind) {
  const char* name = kTcpOptionByValue[kind];
  return name ? std::string(name) : CaptionF("Unknown (0x%.2x)", kind);
}

namespace {

// Decodes the body of one option, and m is the body's size as the cursor sees it. A size that does
// not fit the kind fails the whole decode through dec::Fail. Kinds without a case add no fields
// and return false.
bool TcpOptionBody(const dec::TCursor& c, uint8_t kind) {
  const uint32_t m = c.Size();
  auto require = [](bool ok, const char* message) {
    if (!ok) dec::Fail(message);
  };
  switch (kind) {
    case 2:
      require(m == 2, "Wrong TCP MSS Option Length");
      c.Field16(0, "Maximum Segment Size is %u");
      return true;
    case 3:
      require(m == 1, "Wrong TCP Window Option Length");
      c.Field8(0, "Window scale factor is %u");
      return true;
    case 5:
      // A SACK body is whole 8-byte blocks, each a 32-bit left edge and right edge; m = 16 gives
      // two blocks, at 0 and at 8.
      require(m >= 8 && m % 8 == 0, "Wrong TCP SACK Option Length");
      for (uint32_t i = 0; i < m; i += 8) {
        c.Field(i, 4, "Left Edge: %u", c.BE32(i));
        c.Field(i + 4, 4, "Right Edge: %u", c.BE32(i + 4));
      }
      return true;
    case 6:
      require(m == 4, "Wrong TCP Echo Option Length");
      c.Field32(0, "Echo: %u");
      return true;
    case 7:
      require(m == 4, "Wrong TCP Echo Reply Option Length");
      c.Field32(0, "Echo Reply: %u");
      return true;
    case 8:
      require(m == 8, "Wrong TCP Timestamp Option Length");
      c.Field32(0, "Timestamp Value: %u");
      c.Field32(4, "Timestamp Echo Reply: %u");
      return true;
    case 10: {
      require(m == 1, "Wrong TCP Partial Order Service Profile Option Length");
      // The single byte holds two flags in its top bits and a 6-bit filler below them.
      const uint8_t v = c.U8(0);
      c.Field(0, 1, "Start Flag: %s", v & 0x80 ? "Yes" : "No");
      c.Field(0, 1, "End Flag: %s", v & 0x40 ? "Yes" : "No");
      c.Field(0, 1, "Filler: %u", v & 0x3F);
      return true;
    }
    case 11:
    case 12:
    case 13:
      require(m == 4, "Wrong TCP CC (Connection Count) Option Length");
      c.Field32(0, "CC Value: %u");
      return true;
    case 19: {
      require(m == 16, "Wrong TCP MD5 Signature Option Length");
      const uint8_t* p = c.Bytes(0, 16);
      std::string digest;
      // The 16 digest bytes are written as 32 lowercase hex digits.
      for (int i = 0; i < 16; ++i) digest += CaptionF("%.2x", p[i]);
      c.Field(0, 16, "Digest: %s", digest);
      return true;
    }
    default:
      return false;
  }
}

// Ties the name and body decoders to the option walk, along with the message for a bad length
// field.
const dec::TOptionWalk kTcpOptions{TcpOptionName, TcpOptionBody, "Wrong TCP option length field"};

struct TFlagLine {
  const char* Pattern;
  uint8_t Mask;
  const char* Set;
  const char* Clear;
};
// Row k tests mask 0x80 >> k and has its one-character slot at position k, so the eight rows draw
// the flag byte from the highest bit down.
constexpr TFlagLine kFlagLines[8] = {
    {"%s....... %s", 0x80, "Cwr=1", "Cwr=0"}, {".%s...... %s", 0x40, "Ecn=1", "Ecn=0"},
    {"..%s..... %s", 0x20, "Urg=1", "Urg=0"}, {"...%s.... %s", 0x10, "Ack=1", "Ack=0"},
    {"....%s... %s", 0x08, "Psh=1", "Psh=0"}, {".....%s.. %s", 0x04, "Rst=1", "Rst=0"},
    {"......%s. %s", 0x02, "Syn=1", "Syn=0"}, {".......%s %s", 0x01, "Fin=1", "Fin=0"},
};

}  // namespace

void DecodeTCP(const TDecodeScope& scope, const TIpContext& ip) {
  const dec::TCursor c(scope, "TCP header corrupted");
  c.Need(0, 20);
  const uint32_t length = c.Size();
  // The data offset is the top 4 bits of byte 12, counted in 4-byte words: 0x50 gives 20 bytes and
  // 0xF0 the largest, 60.
  const uint16_t hl = static_cast<uint16_t>((c.U8(12) >> 4) * 4);
  if (hl < 20)
    dec::Fail(
        CaptionF("TCP header corrupted (Data offset is %u bytes, must be at least 20 bytes)", hl));
  // Compared with the captured size, so a header cut short by the capture fails here instead of
  // reading past the data.
  if (hl > length)
    dec::Fail(CaptionF("TCP header corrupted (Data offset is %u bytes, out of packet bounds)", hl));

  TDecodeNode* header = c.Node(scope.Parent, niHeader, 0, hl, "TCP header");
  const dec::TCursor h = c.Under(header);
  const uint16_t sport = h.BE16(0), dport = h.BE16(2);
  h.Field(0, 2, "Source port: %u %s", sport, PortCaption(sport));
  h.Field(2, 2, "Destination port: %u %s", dport, PortCaption(dport));
  h.Field32(4, "Seq: %u");
  h.Field32(8, "Ack: %u");
  h.Field(12, 1, "Header length: %u (%u bytes)", hl / 4, hl);

  const uint8_t flags = h.U8(13);
  TDecodeNode* flagsNode = h.Node(header, niHeader, 13, 1, "Flags: 0x%.2x", flags);
  const std::string bits = BitString(flags);
  for (int k = 0; k < 8; ++k) {
    const TFlagLine& line = kFlagLines[k];
    // Character k of the bit string goes into the row's slot, followed by the row's Set or Clear
    // text.
    h.Node(flagsNode, niBits, 13, 1, line.Pattern, std::string_view(&bits[k], 1),
           flags & line.Mask ? line.Set : line.Clear);
  }
  h.Field16(14, "Window: %u");

  const uint16_t stored = h.BE16(16);
  std::string verdict;
  if (ip.MoreFragments) {
    // The segment starts a fragmented datagram: the rest of it is not here.
    verdict = "Assumes to be correct";
  } else if (ip.DeclaredLength > length) {
    // The IP layer declares more bytes than were captured, so no checksum can be computed.
    verdict = dec::CutShortVerdict("segment");
  } else {
    // Over the IP-declared length, so that Ethernet padding does not count.
    const uint16_t s = ip.DeclaredLength;
    const uint8_t* segment = c.Bytes(0, s);
    const uint16_t computed =
        ip.IsIPv6 ? PseudoHeaderChecksum6(segment, ip.Source16, ip.Destination16, s, 6, 16)
                  : PseudoHeaderChecksum(segment, ip.Source16, ip.Destination16, s, 6, 16);
    verdict = dec::ChecksumVerdict(stored, computed);
  }
  h.Node(header, niChecksum, 16, 2, "Checksum: 0x%.4x (%s)", stored, verdict);
  h.Field16(18, "Urgent pointer: %u");

  // A 20-byte header has no options; otherwise hl - 20 bytes are walked, for example 12 bytes for
  // a 32-byte header.
  if (hl == 20) {
    h.NodeNoRange(header, niHeader, "No options");
  } else {
    const uint16_t n = hl - 20;
    TDecodeNode* options = h.Node(header, niHeader, 20, n, "Options: %u bytes", n);
    dec::WalkOptions(c.Slice(20, n).Under(options), kTcpOptions);
  }

  // The payload is what was captured, whatever the IP layer declares.
  if (hl < length)
    c.Node(scope.Parent, niData, hl, length - hl, "Data: %u bytes", length - hl);
  else
    c.NodeNoRange(scope.Parent, niData, "No payload");
}

}  // namespace tw
