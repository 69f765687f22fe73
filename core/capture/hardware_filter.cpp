/*
 * Maps the global filter's hardware mode to a MAC filter value and turns such a value into a
 * libpcap filter expression. SetupHardware passes the mapped value to the adapter.
 * MacFilterExpression joins one clause per set bit with "or", and the promiscuous bit overrides
 * every other bit.
 */
#include "core/capture/hardware_filter.h"

#include "core/capture/adapter.h"

namespace tw {

int MacFilterOfHardwareMode(int hardwareMode, bool wireless) {
  // Wireless takes precedence over the mode, so even mode 0 gives kMacFilterOwnAll here.
  if (wireless) return kMacFilterOwnAll;
  switch (hardwareMode) {
    case 1:
      return kMacFilterOwnAll;
    case 2:
      return kMacFilterOwnReceived;
    case 3:
      return kMacFilterBroadcast;
    // Mode 0 and any mode outside 1 to 3 give promiscuous.
    default:
      return kMacFilterPromiscuous;
  }
}

int SetupHardware(int hardwareMode, THNAdapter& adapter) {
  const auto& cfg = adapter.Config();
  // Without a config the adapter counts as wired.
  return adapter.SetMacFilter(MacFilterOfHardwareMode(hardwareMode, cfg && cfg->IsWireless()));
}

std::string MacFilterExpression(int macFilter, TMediumType medium, const THWAddr& mac) {
  if (macFilter & kMacFilterPromiscuous) return "";
  const bool ethernet = medium == TMediumType::Ethernet;
  // Without an address of its own every frame on the link is the adapter's own traffic.
  const bool ownAll = !ethernet || mac.IsZero();
  std::string macText = mac.Text();
  // Any '-' in the address text becomes ':', the separator libpcap expressions take.
  for (char& c : macText)
    if (c == '-') c = ':';

  std::string parts;
  auto add = [&parts](const std::string& part) {
    parts += parts.empty() ? "(" + part + ")" : " or (" + part + ")";
  };
  if (macFilter & kMacFilterOwnAll) {
    // Own-all on a link where every frame is own traffic needs no filter at all.
    if (ownAll) return "";
    add("ether host " + macText);
  }
  if (macFilter & kMacFilterOwnReceived) {
    if (ownAll)
      add("inbound");
    else
      add("ether dst " + macText);
  }
  if (macFilter & kMacFilterBroadcast)
    add(ethernet ? "ether multicast" : "ip multicast or ip6 multicast");
  // Example: bits 2|1 on Ethernet give "(ether dst <mac>) or (ether multicast)". With none of bits
  // 1, 2 and 4 set, the result is "less 0", which keeps no frame.
  return parts.empty() ? "less 0" : parts;
}

}  // namespace tw
