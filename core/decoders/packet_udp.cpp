// UDP: ports with service names, length, checksum, and the payload handed to DHCP (ports 67 and
// 68), DNS (port 53) or shown as data. Serves both IP versions.
#include <algorithm>

#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"
#include "core/shared/inet_checksum.h"
#include "core/shared/reference_db.h"

namespace tw {

void DecodeUDP(const TDecodeScope& scope, const TIpContext& ip) {
  const dec::TCursor c(scope, "UDP header corrupted");
  c.Need(0, 8);
  const uint32_t length = c.Size();
  TDecodeNode* header = c.Node(scope.Parent, niHeader, 0, 8, "UDP header");
  const dec::TCursor h = c.Under(header);
  const uint16_t sport = h.BE16(0), dport = h.BE16(2);
  h.Field(0, 2, "Source port: %u %s", sport, PortCaption(sport));
  h.Field(2, 2, "Destination port: %u %s", dport, PortCaption(dport));
  const uint16_t field = h.Field16(4, "Length: %u bytes");

  // The datagram's size as trusted: the UDP length when it is plausible, else the IP layer's.
  const uint16_t declared = ip.DeclaredLength;
  const uint16_t l = field > length ? declared : field >= 8 ? field : declared;

  const uint16_t stored = h.BE16(6);
  std::string verdict;
  if (ip.MoreFragments) {
    verdict = "Assumes to be correct";
  } else if (l > length) {
    // Never sum past the captured bytes; a datagram cut short cannot be checked.
    verdict = dec::CutShortVerdict("datagram");
  } else if (stored == 0 && !ip.IsIPv6) {
    // Over IPv4 a zero checksum means the sender computed none.
    verdict = "Not computed by the sender";
  } else {
    const uint8_t* datagram = c.Bytes(0, l);
    uint16_t computed =
        ip.IsIPv6 ? PseudoHeaderChecksum6(datagram, ip.Source16, ip.Destination16, l, 17, 6)
                  : PseudoHeaderChecksum(datagram, ip.Source16, ip.Destination16, l, 17, 6);
    // A computed zero is sent as 0xFFFF (zero means "no checksum").
    if (computed == 0) computed = 0xFFFF;
    verdict = dec::ChecksumVerdict(stored, computed);
  }
  h.Node(header, niChecksum, 6, 2, "Checksum: 0x%.4x (%s)", stored, verdict);

  const uint16_t payload = l >= 8 ? l - 8 : 0;
  const TDecodeScope rest = c.Scope(8, scope.Parent);
  if ((sport == 68 && dport == 67) || (sport == 67 && dport == 68)) {
    DecodeDHCP(rest, payload);
    return;
  }
  if (sport == 53 || dport == 53) {
    DecodeDNS(rest, payload);
    return;
  }
  // The data node covers the captured part of the datagram only.
  const uint16_t shown = std::min<uint16_t>(payload, rest.Length);
  if (l < 9 || shown == 0)
    c.NodeNoRange(scope.Parent, niData, "No payload");
  else
    c.Node(scope.Parent, niData, 8, shown, "Data: %u bytes", shown);
}

}  // namespace tw
