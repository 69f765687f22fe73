// Interface facts and counters from /sys/class/net.
#include <linux/if_arp.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/platform/net_device.h"

namespace tw {

namespace {

std::string DevicePath(const std::string& name) {
  return "/sys/class/net/" + name;
}

// The first line of a sysfs attribute; false when it cannot be read (some attributes fail with
// EINVAL while the link is down).
bool ReadLine(const std::string& path, std::string& line) {
  std::ifstream in(path);
  // Only the first line is kept. A file that opens but is empty also gives false.
  if (!in || !std::getline(in, line)) return false;
  return true;
}

bool ReadNumber(const std::string& path, int64_t& value) {
  std::string line;
  if (!ReadLine(path, line) || line.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(line.c_str(), &end, 10);
  // Text after the leading digits is ignored; only a line with no number at its start fails.
  if (end == line.c_str()) return false;
  value = v;
  return true;
}

bool ReadCounter(const std::string& dir, const char* name, uint64_t& value) {
  int64_t v = 0;
  // Negative values are refused, so a sign-extended number never reaches the unsigned counter.
  if (!ReadNumber(dir + "/" + name, v) || v < 0) return false;
  value = static_cast<uint64_t>(v);
  return true;
}

bool ParseMac(const std::string& text, THWAddr& mac) {
  unsigned b[6];
  // All six groups must match. %2x reads at most two hex digits, so each value fits a byte.
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4],
                  &b[5]) != 6)
    return false;
  // mac is written only after a full match, so a failed parse leaves it untouched.
  for (int i = 0; i < 6; ++i) mac.FValue[i] = static_cast<uint8_t>(b[i]);
  return true;
}

bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

}  // namespace

bool HardwareTypeIsEthernet(int hardwareType) {
  // Loopback and IEEE 802 links count as Ethernet here, besides ARPHRD_ETHER itself.
  return hardwareType == ARPHRD_ETHER || hardwareType == ARPHRD_LOOPBACK ||
         hardwareType == ARPHRD_IEEE802;
}

TNetDeviceInfo NetDeviceInfo(const std::string& name) {
  TNetDeviceInfo info;
  // A name with a path separator or dot segment is never an interface of this directory.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return info;
  const std::string dir = DevicePath(name);
  // If the directory is missing, Exists stays false and every other field keeps its default.
  if (!Exists(dir)) return info;
  info.Exists = true;
  int64_t type = -1;
  if (ReadNumber(dir + "/type", type)) info.HardwareType = static_cast<int>(type);
  std::string address;
  // ParseMac's result is ignored: an address that cannot be parsed leaves MAC at its default.
  if (ReadLine(dir + "/address", address)) ParseMac(address, info.MAC);
  // Either of the two sysfs entries marks the link as wireless.
  info.Wireless = Exists(dir + "/wireless") || Exists(dir + "/phy80211");
  int64_t speed = -1;
  // Only a positive speed is kept. A failed read or a value of zero or below leaves SpeedMbps at
  // its default.
  if (ReadNumber(dir + "/speed", speed) && speed > 0) info.SpeedMbps = speed;
  return info;
}

TNetDeviceCounters NetDeviceCounters(const std::string& name) {
  TNetDeviceCounters c;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return c;
  const std::string dir = DevicePath(name) + "/statistics";
  // && stops at the first counter that cannot be read. Valid is then false, counters read before
  // it are already filled, and later ones keep their defaults.
  c.Valid =
      ReadCounter(dir, "tx_packets", c.TxPackets) && ReadCounter(dir, "tx_errors", c.TxErrors) &&
      ReadCounter(dir, "rx_packets", c.RxPackets) && ReadCounter(dir, "rx_errors", c.RxErrors) &&
      ReadCounter(dir, "rx_dropped", c.RxDropped) &&
      ReadCounter(dir, "rx_missed_errors", c.RxMissed);
  return c;
}

bool SetPromiscuousMembership(int socketFd, int ifIndex, bool on) {
  // Zero-initialised, so the address length and address stay empty; a promiscuous membership names
  // no address.
  packet_mreq request{};
  request.mr_ifindex = ifIndex;
  request.mr_type = PACKET_MR_PROMISC;
  // on adds the membership and off drops it. The result is true only when setsockopt succeeds.
  return setsockopt(socketFd, SOL_PACKET, on ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP,
                    &request, sizeof request) == 0;
}

}  // namespace tw
