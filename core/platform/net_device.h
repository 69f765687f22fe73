// What the system tells about a network interface besides libpcap: hardware type, MAC address,
// link speed, wireless or not, and the driver's counters.
#pragma once

#include <cstdint>
#include <string>

#include "core/shared/ip_util.h"

namespace tw {

struct TNetDeviceInfo {
  bool Exists = false;    // the system knows an interface of this name
  int HardwareType = -1;  // ARPHRD_* value
  THWAddr MAC;            // zero when it has none
  bool Wireless = false;
  int64_t SpeedMbps = -1;  // -1 when unknown (virtual interfaces, link down)
};

// Driver counters since the interface came up; Valid is false when they cannot be read.
struct TNetDeviceCounters {
  bool Valid = false;
  uint64_t TxPackets = 0;
  uint64_t TxErrors = 0;
  uint64_t RxPackets = 0;
  uint64_t RxErrors = 0;
  uint64_t RxDropped = 0;
  uint64_t RxMissed = 0;
};

TNetDeviceInfo NetDeviceInfo(const std::string& name);
TNetDeviceCounters NetDeviceCounters(const std::string& name);

// Puts the interface `ifIndex` into promiscuous mode for the packet socket `socketFd`, or takes
// that socket's hold on it away; the kernel counts the holds, so another capture's stays. False,
// with errno set, when the kernel refused.
bool SetPromiscuousMembership(int socketFd, int ifIndex, bool on);

// Hardware types that carry an Ethernet header on the wire as libpcap delivers it.
bool HardwareTypeIsEthernet(int hardwareType);

}  // namespace tw
