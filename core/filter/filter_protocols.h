// How the filter editor and `tarnwick-cli filter show` name the protocols a filter selects: the
// frame-level members in the editor's order, captioned with the short EtherType names, and the
// IP-level members captioned with their protocol names.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/filter/filter.h"

namespace tw {

struct TFilterFrameEntry {
  TFilterFrame Member;
  uint16_t EtherType;  // 0 for "IEEE 802.3", which is a length, not a type
  std::string Caption;
  std::string Tip;
};

// ARP, IP, IPv6, IEEE 802.3, NetWare, SNA, SNMP, VLAN: the order of the editor's list.
const std::array<TFilterFrameEntry, 8>& FilterFrameEntries();
// The caption of IP-level member k (0 to 27).
std::string FilterIPLayerCaption(int member);

}  // namespace tw
