/*
 * Builds the offered adapter list from libpcap's device list. Each device is checked against the
 * platform's interface information, filtered by link type and the WAN monitor flag, and turned
 * into a config holding its name, description, addresses, MAC and link flags. The new list
 * replaces the old one only after the whole walk has finished. A failed device query clears the
 * list and keeps libpcap's error text instead. FindAdapter searches whatever list the last refresh
 * left behind.
 */
#include "core/capture/ps_manager.h"

#include <netinet/in.h>
#include <pcap/pcap.h>
#include <sys/socket.h>

#include "core/platform/net_device.h"
#include "core/shared/sdk_result.h"

namespace tw {

namespace {

// libpcap's pseudo-device that captures on every interface; it has no platform device entry, so
// the existence check lets it through, and it is never counted as Ethernet.
constexpr const char* kAnyDevice = "any";

}  // namespace

int THNPSManager::Initialize() {
  return RefreshAdapterList();
}

int THNPSManager::RefreshAdapterList() {
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_if_t* devices = nullptr;
  if (pcap_findalldevs(&devices, errbuf) != 0) {
    FLastError = errbuf;
    FConfigs.clear();
    return HNERR_ADAPTER_LIST;
  }
  std::vector<THNAdapterConfigPtr> configs;
  for (pcap_if_t* d = devices; d; d = d->next) {
    const std::string name = d->name;
    const bool any = name == kAnyDevice;
    TNetDeviceInfo info = NetDeviceInfo(name);
    if (!info.Exists && !any) continue;  // netfilter, USB, D-Bus, Bluetooth monitors...
    const bool ethernet = !any && HardwareTypeIsEthernet(info.HardwareType);
    // Links without an Ethernet header, the any device among them, are kept only while the WAN
    // monitor is on.
    if (!ethernet && !FWanMonitor) continue;

    auto cfg = std::make_shared<THNAdapterConfig>();
    cfg->FName = name;
    cfg->FDescription = name;
    if (d->description && *d->description)
      cfg->FDescription += std::string(" (") + d->description + ")";
    // IPv6 addresses are gathered separately and appended after all IPv4 ones, so a config lists
    // its IPv4 addresses first whatever order libpcap reports them in.
    std::vector<TIPAddr> v6;
    for (pcap_addr_t* a = d->addresses; a; a = a->next) {
      if (!a->addr) continue;
      if (a->addr->sa_family == AF_INET) {
        auto* sin = reinterpret_cast<const sockaddr_in*>(a->addr);
        cfg->FIPs.push_back(TIPAddr::FromV4(reinterpret_cast<const uint8_t*>(&sin->sin_addr)));
      } else if (a->addr->sa_family == AF_INET6) {
        auto* sin6 = reinterpret_cast<const sockaddr_in6*>(a->addr);
        v6.push_back(TIPAddr::FromV6(sin6->sin6_addr.s6_addr));
      }
    }
    cfg->FIPs.insert(cfg->FIPs.end(), v6.begin(), v6.end());
    cfg->FMAC = info.MAC;
    // Wireless when either the platform info or libpcap's flag says so.
    cfg->FWireless = info.Wireless || (d->flags & PCAP_IF_WIRELESS);
    cfg->FLoopback = d->flags & PCAP_IF_LOOPBACK;
    cfg->FUp = d->flags & PCAP_IF_UP;
    cfg->FEthernet = ethernet;
    configs.push_back(std::move(cfg));
  }
  pcap_freealldevs(devices);
  // Swapped in only after every device was read, so readers see either the old list or the
  // complete new one.
  FConfigs = std::move(configs);
  FLastError.clear();
  return HNERR_OK;
}

THNAdapterConfigPtr THNPSManager::FindAdapter(const std::string& name) const {
  for (const auto& cfg : FConfigs)
    if (cfg->Name() == name) return cfg;
  return nullptr;
}

}  // namespace tw
