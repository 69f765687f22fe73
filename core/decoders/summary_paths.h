// The packet list's protocol paths ("TCP->http", "ARP->Request", "PPP->Lcp"): each is named by a
// category and a key and interned once in the process-wide text table, so that no text is built
// per frame.
#pragma once

#include <cstdint>
#include <string>

#include "core/shared/proto_text.h"

namespace tw::summary {

// Protocol paths are interned once per (category, key): no text is built per frame.
enum TPathCategory : unsigned {
  pcFixed,       // key: one of TFixedPath
  pcIpProtocol,  // key: IP protocol number
  pcIpFragment,  // key: IP protocol number
  pcIcmp,        // key: ICMP type
  pcTcpPort,     // key: port; "TCP->" + service, or "TCP" for an unlisted port
  pcUdpPort,     // key: port; "UDP->" + service, or "UDP"
  pcAh,          // key: next header
  pcIcmpv6,      // key: ICMPv6 type
  pcArp,         // key: operation
  pcVlan,        // key: inner EtherType
  pcIpx,         // key: IPX packet type
  pcEtherType,   // key: type word (PPP protocol numbers and EtherTypes)
};

enum TFixedPath : uint16_t { fp8023LLC, fp8023IPX, fpCiscoISL, fpVlan8023, fpVlan8022, fpIPv6Frag };

// The text of a path; empty for a key its category does not name.
std::string BuildPath(unsigned category, uint16_t key);

// The interned path ids. The process-wide table is looked up once per frame and handed to every
// step, instead of through ProtoTexts() (an out-of-line call with a guard) three times a frame.
struct TPaths {
  TProtoTextTable& Texts;

  uint16_t operator()(unsigned category, uint16_t key) const {
    return Texts.Cached(category, key, [&] { return BuildPath(category, key); });
  }
  // The service rule: the destination port's service, else the source port's, else the bare
  // protocol name.
  uint16_t Service(unsigned category, uint16_t sport, uint16_t dport) const {
    const uint16_t bare = (*this)(category, 0);  // port 0 is never listed: the bare name
    const uint16_t d = (*this)(category, dport);
    if (d != bare) return d;
    return (*this)(category, sport);
  }
};

}  // namespace tw::summary
