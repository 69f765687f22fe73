// Templates of the packet builder: the headers of a minimal ARP, ICMP, TCP or UDP frame, each
// appended to a byte stream in network order. No template fills in a checksum; the builder's
// "Verify & Correct Checksums" does that afterwards.
#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string_view>

#include "core/shared/formatting.h"

namespace tw {

// The four templates, in the order of the builder's template menu.
enum class TPacketTemplate : uint8_t { Arp, Tcp, Udp, Icmp };
inline constexpr TPacketTemplate kPacketTemplates[] = {TPacketTemplate::Arp, TPacketTemplate::Tcp,
                                                       TPacketTemplate::Udp, TPacketTemplate::Icmp};

// The menu caption: "ARP", "TCP", "UDP", "ICMP".
std::string_view PacketTemplateCaption(TPacketTemplate kind);
// The template of a caption, compared without regard to case; false for other words.
bool PacketTemplateFromName(std::string_view name, TPacketTemplate& kind);

// Where the ICMP template's identifier and sequence number come from. Seeded from the system
// once; tests fix the seed to get known bytes.
class TTemplateRandom {
 public:
  TTemplateRandom();
  void Seed(uint32_t seed) { FEngine.seed(seed); }
  // A number from 0 to 65534.
  uint16_t Next();

 private:
  std::mt19937 FEngine;
};

// The generator the templates use.
TTemplateRandom& TemplateRandom();

// Each routine appends its header to `stream`; with no stream it fails with its message
// ("Cannot make ... header (Stream error)").
// 14 bytes: zero destination and source addresses, then the EtherType.
void MakeEthernetHeader(TBytes* stream, uint16_t etherType);
// 28 bytes: an Ethernet/IPv4 request with zero hardware addresses and both protocol addresses
// 255.255.255.255.
void MakeArpHeader(TBytes* stream);
// 20 bytes: version 4, five words, total length 20 plus the template's transport header for
// the protocol (8 for ICMP and UDP, 20 for TCP, none otherwise), TTL 99, checksum 0, from and
// to 127.0.0.1.
void MakeIPv4Header(TBytes* stream, uint8_t protocol);
// 20 bytes, all zero but the data offset of five words.
void MakeTcpHeader(TBytes* stream);
// 8 bytes: ports 0, length 8, checksum 0.
void MakeUdpHeader(TBytes* stream);
// 8 bytes: echo request, checksum 0, identifier and sequence number from `random`.
void MakeIcmpHeader(TBytes* stream, TTemplateRandom& random);

// A whole template frame: ARP 42 bytes, ICMP 42, TCP 54, UDP 42.
TBytes MakePacketTemplate(TPacketTemplate kind, TTemplateRandom& random = TemplateRandom());

}  // namespace tw
