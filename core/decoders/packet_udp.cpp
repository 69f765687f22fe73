// UDP: ports with service names, length, checksum, and the payload handed to DHCP (ports 67 and
// 68), DNS (port 53) or shown as data. Serves both IP versions.
#include <algorithm>
#include <cstring>

#include "decoders/decoder_util.h"
#include "decoders/decoders.h"
#include "shared/inet_checksum.h"
#include "shared/reference_db.h"

namespace tw {

void DecodeUDP(bool isIPv6, bool moreFragments, TDecodeTree& tree, const uint8_t* data,
               uint16_t length, uint16_t offset, const uint8_t* source16,
               const uint8_t* destination16, uint16_t declaredLength, TDecodeNode* parent) {
  const uint16_t o = offset;
  if (length < 8) dec::Fail("UDP header corrupted");
  TDecodeNode* header = dec::Node(tree, parent, niHeader, o, 8, "UDP header");
  const uint16_t sport = LoadBE16(data), dport = LoadBE16(data + 2);
  dec::Node(tree, header, niField, o, 2, "Source port: %u %s", sport, PortCaption(sport));
  dec::Node(tree, header, niField, o + 2, 2, "Destination port: %u %s", dport, PortCaption(dport));
  const uint16_t field = LoadBE16(data + 4);
  dec::Node(tree, header, niField, o + 4, 2, "Length: %u bytes", field);

  // The datagram's size as trusted: the UDP length when it is plausible, else the IP layer's.
  const uint16_t l = field > length ? declaredLength : field >= 8 ? field : declaredLength;

  const uint16_t stored = LoadBE16(data + 6);
  std::string verdict;
  if (moreFragments) {
    verdict = "Assumes to be correct";
  } else if (l > length) {
    // Never sum past the captured bytes; a datagram cut short cannot be checked.
    verdict = dec::CutShortVerdict("datagram");
  } else if (stored == 0 && !isIPv6) {
    // Over IPv4 a zero checksum means the sender computed none.
    verdict = "Not computed by the sender";
  } else {
    uint16_t computed = isIPv6 ? PseudoHeaderChecksum6(data, source16, destination16, l, 17, 6)
                               : PseudoHeaderChecksum(data, source16, destination16, l, 17, 6);
    // A computed zero is sent as 0xFFFF (zero means "no checksum").
    if (computed == 0) computed = 0xFFFF;
    verdict = dec::ChecksumVerdict(stored, computed);
  }
  dec::Node(tree, header, niChecksum, o + 6, 2, "Checksum: 0x%.4x (%s)", stored, verdict);

  const uint16_t payload = l >= 8 ? l - 8 : 0;
  if ((sport == 68 && dport == 67) || (sport == 67 && dport == 68)) {
    DecodeDHCP(tree, data + 8, length - 8, o + 8, payload, parent);
    return;
  }
  if (sport == 53 || dport == 53) {
    DecodeDNS(tree, data + 8, length - 8, o + 8, payload, parent);
    return;
  }
  // The data node covers the captured part of the datagram only.
  const uint16_t shown = std::min<uint16_t>(payload, length - 8);
  if (l < 9 || shown == 0)
    dec::NodeNoRange(tree, parent, niData, "No payload");
  else
    dec::Node(tree, parent, niData, o + 8, shown, "Data: %u bytes", shown);
}

namespace {
void Widen(uint32_t stored, uint8_t (&out)[16]) {
  std::memset(out, 0, sizeof out);
  std::memcpy(out, &stored, 4);
}
}  // namespace

void DecodeUDPv4(bool moreFragments, TDecodeTree& tree, const uint8_t* data, uint16_t length,
                 uint16_t offset, uint32_t source, uint32_t destination, uint16_t declaredLength,
                 TDecodeNode* parent) {
  uint8_t s[16], d[16];
  Widen(source, s);
  Widen(destination, d);
  DecodeUDP(false, moreFragments, tree, data, length, offset, s, d, declaredLength, parent);
}

void DecodeUDPv6(bool moreFragments, TDecodeTree& tree, const uint8_t* data, uint16_t length,
                 uint16_t offset, const uint8_t* source16, const uint8_t* destination16,
                 uint16_t declaredLength, TDecodeNode* parent) {
  DecodeUDP(true, moreFragments, tree, data, length, offset, source16, destination16,
            declaredLength, parent);
}

}  // namespace tw
