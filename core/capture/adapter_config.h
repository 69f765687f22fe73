// One network adapter as the manager found it: name, description, addresses, MAC address, and
// what kind of link it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/shared/ip_util.h"

namespace tw {

class THNAdapterConfig {
 public:
  // The system's interface name ("eth0"): what libpcap opens.
  const std::string& Name() const { return FName; }
  // The name, followed by libpcap's description in parentheses when it has one.
  const std::string& AdapterDescription() const { return FDescription; }
  // IPv4 addresses first, then IPv6, each in the system's order.
  size_t IpCount() const { return FIPs.size(); }
  const TIPAddr& Ip(size_t index) const { return FIPs.at(index); }
  std::string IpText(size_t index) const { return FIPs.at(index).Text(); }
  const THWAddr& MACAddress() const { return FMAC; }
  bool IsWireless() const { return FWireless; }
  bool IsLoopback() const { return FLoopback; }
  // Frames arrive with an Ethernet header of their own (false: tun, PPP, WireGuard, "any").
  bool IsEthernet() const { return FEthernet; }
  bool IsUp() const { return FUp; }

  // Filled by the manager.
  std::string FName;
  std::string FDescription;
  std::vector<TIPAddr> FIPs;
  THWAddr FMAC;
  bool FWireless = false;
  bool FLoopback = false;
  bool FEthernet = true;
  bool FUp = false;
};

using THNAdapterConfigPtr = std::shared_ptr<const THNAdapterConfig>;

}  // namespace tw
