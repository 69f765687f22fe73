// Hardware filter modes: which frames an adapter takes in. Promiscuous takes everything on the
// wire; the own-traffic modes keep frames by the adapter's MAC address (and direction); broadcast
// mode keeps frames sent to broadcast and multicast addresses. On Linux these become the
// socket's promiscuous membership and a kernel BPF program.
#pragma once

#include <string>

#include "core/capture/packet.h"
#include "core/shared/ip_util.h"

namespace tw {

class THNAdapter;

// Values of THNAdapter::SetMacFilter; they may be combined.
enum : int {
  kMacFilterBroadcast = 1,    // broadcast and multicast destinations
  kMacFilterOwnReceived = 2,  // frames received for the adapter's MAC address
  kMacFilterOwnAll = 4,       // frames to or from the adapter's MAC address
  kMacFilterPromiscuous = 8,  // every frame on the wire
};

// The global filter's hardware modes: 0 promiscuous, 1 owner all, 2 owner received,
// 3 broadcast. A wireless adapter always gets kMacFilterOwnAll (most cannot be put into
// promiscuous mode while associated).
int MacFilterOfHardwareMode(int hardwareMode, bool wireless);

// Sets the adapter's MAC filter for the hardware mode (also while it captures). Returns the
// adapter's result code.
int SetupHardware(int hardwareMode, THNAdapter& adapter);

// The libpcap filter expression for a MAC filter value on a link of `medium` whose own address
// is `mac` (empty: keep every frame; "less 0" would keep none). Links without MAC addresses of
// their own (loopback, tun, PPP, "any") count every frame as own traffic; there received-only
// keeps incoming frames and broadcast keeps IP multicast.
std::string MacFilterExpression(int macFilter, TMediumType medium, const THWAddr& mac);

}  // namespace tw
