// TCP: ports with service names, numbers, flag bits, window, checksum, urgent pointer, options
// and one node for the payload. Serves both IP versions.
#include <algorithm>
#include <cstring>

#include "decoders/decoder_util.h"
#include "decoders/decoders.h"
#include "shared/inet_checksum.h"
#include "shared/reference_db.h"

namespace tw {

std::string TcpOptionName(uint8_t kind) {
  switch (kind) {
    case 0:
      return "End of Option List";
    case 1:
      return "Nop";
    case 2:
      return "Maximum Segment Size";
    case 3:
      return "Window Scale Factor";
    case 4:
      return "SACK permitted";
    case 5:
      return "SACK";
    case 6:
      return "Echo";
    case 7:
      return "Echo Reply";
    case 8:
      return "Timestamp";
    case 9:
      return "Partial Order Connection Permitted";
    case 10:
      return "Partial Order Service Profile";
    case 11:
      return "Connection Count";
    case 12:
      return "Connection Count New";
    case 13:
      return "Connection Count Echo";
    case 14:
      return "TCP Alternate Checksum Request";
    case 15:
      return "TCP Alternate Checksum Data";
    case 16:
      return "Skeeter";
    case 17:
      return "Bubba";
    case 18:
      return "Trailer Checksum Option";
    case 19:
      return "MD5 signature";
    case 20:
      return "SCPS Capabilities";
    case 21:
      return "Selective Negative Acknowledgements";
    case 22:
      return "Record Boundaries";
    case 23:
      return "Corruption experienced";
    case 24:
      return "SNAP";
    case 26:
      return "Compression Filter";
    default:
      return CaptionF("Unknown (0x%.2x)", kind);
  }
}

namespace {

bool TcpOptionBody(TDecodeTree& tree, TDecodeNode* option, uint8_t kind, const uint8_t* p,
                   uint16_t m, uint16_t b) {
  auto require = [](bool ok, const char* message) {
    if (!ok) dec::Fail(message);
  };
  switch (kind) {
    case 2:
      require(m == 2, "Wrong TCP MSS Option Length");
      dec::Node(tree, option, niField, b, 2, "Maximum Segment Size is %u", LoadBE16(p));
      return true;
    case 3:
      require(m == 1, "Wrong TCP Window Option Length");
      dec::Node(tree, option, niField, b, 1, "Window scale factor is %u", p[0]);
      return true;
    case 5:
      require(m >= 8 && m % 8 == 0, "Wrong TCP SACK Option Length");
      for (uint16_t i = 0; i < m; i += 8) {
        dec::Node(tree, option, niField, b + i, 4, "Left Edge: %u", LoadBE32(p + i));
        dec::Node(tree, option, niField, b + i + 4, 4, "Right Edge: %u", LoadBE32(p + i + 4));
      }
      return true;
    case 6:
      require(m == 4, "Wrong TCP Echo Option Length");
      dec::Node(tree, option, niField, b, 4, "Echo: %u", LoadBE32(p));
      return true;
    case 7:
      require(m == 4, "Wrong TCP Echo Reply Option Length");
      dec::Node(tree, option, niField, b, 4, "Echo Reply: %u", LoadBE32(p));
      return true;
    case 8:
      require(m == 8, "Wrong TCP Timestamp Option Length");
      dec::Node(tree, option, niField, b, 4, "Timestamp Value: %u", LoadBE32(p));
      dec::Node(tree, option, niField, b + 4, 4, "Timestamp Echo Reply: %u", LoadBE32(p + 4));
      return true;
    case 10:
      require(m == 1, "Wrong TCP Partial Order Service Profile Option Length");
      dec::Node(tree, option, niField, b, 1, "Start Flag: %s", p[0] & 0x80 ? "Yes" : "No");
      dec::Node(tree, option, niField, b, 1, "End Flag: %s", p[0] & 0x40 ? "Yes" : "No");
      dec::Node(tree, option, niField, b, 1, "Filler: %u", p[0] & 0x3F);
      return true;
    case 11:
    case 12:
    case 13:
      require(m == 4, "Wrong TCP CC (Connection Count) Option Length");
      dec::Node(tree, option, niField, b, 4, "CC Value: %u", LoadBE32(p));
      return true;
    case 19: {
      require(m == 16, "Wrong TCP MD5 Signature Option Length");
      std::string digest;
      for (int i = 0; i < 16; ++i) digest += CaptionF("%.2x", p[i]);
      dec::Node(tree, option, niField, b, 16, "Digest: %s", digest);
      return true;
    }
    default:
      return false;
  }
}

const dec::TOptionWalk kTcpOptions{TcpOptionName, TcpOptionBody, "Wrong TCP option length field"};

struct TFlagLine {
  const char* Pattern;
  uint8_t Mask;
  const char* Set;
  const char* Clear;
};
constexpr TFlagLine kFlagLines[8] = {
    {"%s....... %s", 0x80, "Cwr=1", "Cwr=0"}, {".%s...... %s", 0x40, "Ecn=1", "Ecn=0"},
    {"..%s..... %s", 0x20, "Urg=1", "Urg=0"}, {"...%s.... %s", 0x10, "Ack=1", "Ack=0"},
    {"....%s... %s", 0x08, "Psh=1", "Psh=0"}, {".....%s.. %s", 0x04, "Rst=1", "Rst=0"},
    {"......%s. %s", 0x02, "Syn=1", "Syn=0"}, {".......%s %s", 0x01, "Fin=1", "Fin=0"},
};

// An IPv4 address widened to the 16-byte form: the four bytes, then twelve zero bytes.
void Widen(uint32_t stored, uint8_t (&out)[16]) {
  std::memset(out, 0, sizeof out);
  std::memcpy(out, &stored, 4);
}

}  // namespace

void DecodeTCP(bool moreFragments, bool isIPv6, TDecodeTree& tree, const uint8_t* data,
               uint16_t length, uint16_t offset, const uint8_t* source16,
               const uint8_t* destination16, uint16_t declaredLength, TDecodeNode* parent) {
  const uint16_t o = offset;
  if (length < 20) dec::Fail("TCP header corrupted");
  const uint16_t hl = static_cast<uint16_t>((data[12] >> 4) * 4);
  if (hl < 20)
    dec::Fail(
        CaptionF("TCP header corrupted (Data offset is %u bytes, must be at least 20 bytes)", hl));
  if (hl > length)
    dec::Fail(CaptionF("TCP header corrupted (Data offset is %u bytes, out of packet bounds)", hl));

  TDecodeNode* header = dec::Node(tree, parent, niHeader, o, hl, "TCP header");
  const uint16_t sport = LoadBE16(data), dport = LoadBE16(data + 2);
  dec::Node(tree, header, niField, o, 2, "Source port: %u %s", sport, PortCaption(sport));
  dec::Node(tree, header, niField, o + 2, 2, "Destination port: %u %s", dport, PortCaption(dport));
  dec::Node(tree, header, niField, o + 4, 4, "Seq: %u", LoadBE32(data + 4));
  dec::Node(tree, header, niField, o + 8, 4, "Ack: %u", LoadBE32(data + 8));
  dec::Node(tree, header, niField, o + 12, 1, "Header length: %u (%u bytes)", hl / 4, hl);

  const uint8_t flags = data[13];
  TDecodeNode* flagsNode = dec::Node(tree, header, niHeader, o + 13, 1, "Flags: 0x%.2x", flags);
  const std::string bits = BitString(flags);
  for (int k = 0; k < 8; ++k) {
    const TFlagLine& line = kFlagLines[k];
    dec::Node(tree, flagsNode, niBits, o + 13, 1, line.Pattern, std::string_view(&bits[k], 1),
              flags & line.Mask ? line.Set : line.Clear);
  }
  dec::Node(tree, header, niField, o + 14, 2, "Window: %u", LoadBE16(data + 14));

  const uint16_t stored = LoadBE16(data + 16);
  std::string verdict;
  if (moreFragments) {
    // The segment starts a fragmented datagram: the rest of it is not here.
    verdict = "Assumes to be correct";
  } else if (declaredLength > length) {
    verdict = dec::CutShortVerdict("segment");
  } else {
    // Over the IP-declared length, so that Ethernet padding does not count.
    const uint16_t s = declaredLength;
    const uint16_t computed = isIPv6
                                  ? PseudoHeaderChecksum6(data, source16, destination16, s, 6, 16)
                                  : PseudoHeaderChecksum(data, source16, destination16, s, 6, 16);
    verdict = dec::ChecksumVerdict(stored, computed);
  }
  dec::Node(tree, header, niChecksum, o + 16, 2, "Checksum: 0x%.4x (%s)", stored, verdict);
  dec::Node(tree, header, niField, o + 18, 2, "Urgent pointer: %u", LoadBE16(data + 18));

  if (hl == 20) {
    dec::NodeNoRange(tree, header, niHeader, "No options");
  } else {
    const uint16_t n = hl - 20;
    TDecodeNode* options = dec::Node(tree, header, niHeader, o + 20, n, "Options: %u bytes", n);
    dec::WalkOptions(tree, options, data + 20, n, o + 20, kTcpOptions);
  }

  // The payload is what was captured, whatever the IP layer declares.
  if (hl < length)
    dec::Node(tree, parent, niData, o + hl, length - hl, "Data: %u bytes", length - hl);
  else
    dec::NodeNoRange(tree, parent, niData, "No payload");
}

void DecodeTCPv4(bool moreFragments, TDecodeTree& tree, const uint8_t* data, uint16_t length,
                 uint16_t offset, uint32_t source, uint32_t destination, uint16_t declaredLength,
                 TDecodeNode* parent) {
  uint8_t s[16], d[16];
  Widen(source, s);
  Widen(destination, d);
  DecodeTCP(moreFragments, false, tree, data, length, offset, s, d, declaredLength, parent);
}

void DecodeTCPv6(bool moreFragments, TDecodeTree& tree, const uint8_t* data, uint16_t length,
                 uint16_t offset, const uint8_t* source16, const uint8_t* destination16,
                 uint16_t declaredLength) {
  DecodeTCP(moreFragments, true, tree, data, length, offset, source16, destination16,
            declaredLength, nullptr);
}

}  // namespace tw
