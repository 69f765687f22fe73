// The capture layer's manager: finds the machine's network adapters (libpcap's device list
// with addresses, MAC addresses and link facts) and holds the WAN monitor state, which decides
// whether links without an Ethernet header are offered.
#pragma once

#include <string>
#include <vector>

#include "core/capture/adapter_config.h"

namespace tw {

class THNPSManager {
 public:
  THNPSManager() = default;
  THNPSManager(const THNPSManager&) = delete;
  THNPSManager& operator=(const THNPSManager&) = delete;

  // Once at start: reads the adapter list. A result code (HNERR_ADAPTER_LIST with LastError()
  // holding libpcap's reason when the list cannot be read).
  int Initialize();
  int RefreshAdapterList();

  // The offered adapters in the system's order: Ethernet links (loopback included) always;
  // links without an Ethernet header (tun, PPP, WireGuard, the "any" device) only while the WAN
  // monitor is on. Pseudo-devices that are not network interfaces are never offered.
  const std::vector<THNAdapterConfigPtr>& AdapterConfigs() const { return FConfigs; }
  // The offered adapter of that interface name, or null.
  THNAdapterConfigPtr FindAdapter(const std::string& name) const;

  bool WanMonitorState() const { return FWanMonitor; }
  // Takes effect at the next RefreshAdapterList.
  void SetWanMonitorState(bool on) { FWanMonitor = on; }

  const std::string& LastError() const { return FLastError; }

 private:
  std::vector<THNAdapterConfigPtr> FConfigs;
  bool FWanMonitor = false;
  std::string FLastError;
};

}  // namespace tw
