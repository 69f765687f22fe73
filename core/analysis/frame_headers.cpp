#include "core/analysis/frame_headers.h"

#include "core/decoders/frame_locator.h"
#include "core/shared/byte_reader.h"
#include "core/shared/protocol_numbers.h"

namespace tw {

namespace {

// The windows count the IP header only where the Ethernet II header and its VLAN tags end.
bool DirectlyAfterEthernet(const TFrameLayout& l) {
  return l.Kind == fkEthernetII && l.IpOffset == 14u + 4u * l.VlanTags;
}

TAnalysisHeaders FromLayout(const uint8_t* bytes, uint16_t length, const TFrameLayout& l) {
  TAnalysisHeaders h;
  if (l.Kind == fkUnknown) return h;
  h.Classified = true;
  h.FrameKey = l.Kind == fkEthernetII ? l.TypeWord : static_cast<uint16_t>(l.Kind);
  if (!l.HasIpHeaderOfItsVersion() || !DirectlyAfterEthernet(l)) return h;
  h.IpVersion = l.IpVersion;
  h.IpOffset = static_cast<uint16_t>(l.IpOffset);
  h.Protocol = l.IpProtocol;
  if (l.IpVersion == 6) {
    h.FirstFragment = true;
    return h;
  }
  h.FirstFragment = l.FragmentOffset == 0;
  // Ports of TCP and UDP right after a sound IPv4 header of a first fragment: the locator ends
  // at the transport header then (not after AH: its protocol is counted, not what it carries).
  if (l.End != TLocateEnd::Transport || l.Protocol != l.IpProtocol) return h;
  h.TransportOffset = static_cast<uint16_t>(l.TransportOffset);
  const uint32_t need = l.Protocol == kIpProtoTcp ? 20 : l.Protocol == kIpProtoUdp ? 8 : 0;
  if (need == 0 || l.TransportOffset + need > length) return h;
  h.HasPorts = true;
  h.SourcePort = LoadBE16(bytes + l.TransportOffset);
  h.DestinationPort = LoadBE16(bytes + l.TransportOffset + 2);
  return h;
}

}  // namespace

TAnalysisHeaders LocateAnalysisHeaders(const uint8_t* bytes, uint16_t length) {
  return WithFrameLayout(bytes, length, [bytes, length](const TFrameLayout& layout) {
    return FromLayout(bytes, length, layout);
  });
}

}  // namespace tw
