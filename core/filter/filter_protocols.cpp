/*
 * Builds the caption tables the filter editor shows. FilterFrameEntries captions each frame-level
 * member from the EtherType name table, and FilterIPLayerCaption names an IP-level member by its
 * protocol number.
 */
#include "core/filter/filter_protocols.h"

#include "core/decoders/decoders.h"

namespace tw {

namespace {

TFilterFrameEntry Entry(TFilterFrame member, uint16_t type) {
  // The call with true supplies the caption and the call with false supplies the tip.
  return {member, type, std::string(EtherTypeName(type, true)),
          std::string(EtherTypeName(type, false))};
}

}  // namespace

const std::array<TFilterFrameEntry, 8>& FilterFrameEntries() {
  // The table is built on the first call only, and later calls return the same array.
  static const std::array<TFilterFrameEntry, 8> entries = {
      Entry(pfARP, 0x0806),
      Entry(pfIP, 0x0800),
      Entry(pfIPv6, 0x86DD),
      TFilterFrameEntry{pf8023, 0, "IEEE 802.3", "IEEE 802.3 CSMA/CD Ethernet"},
      Entry(pfNetware, 0x8137),
      Entry(pfSNA, 0x80D5),
      Entry(pfSNMP, 0x814C),
      Entry(pfVLAN, 0x8100),
  };
  return entries;
}

std::string FilterIPLayerCaption(int member) {
  // An index outside the table gives an empty caption rather than reading past
  // kFilterIPLayerProtocols.
  if (member < 0 || member >= kFilterIPLayerCount) return {};
  return IpProtocolName(kFilterIPLayerProtocols[static_cast<size_t>(member)]);
}

}  // namespace tw
