// EtherTypes and IP protocol numbers the engine acts on (the names shown for every number are in
// the decoders' caption tables).
#pragma once

#include <cstdint>

namespace tw {

// ---- EtherTypes (the type word of Ethernet II, SNAP and VLAN tags) -------------------------

// A type/length word up to this is an 802.3 length.
constexpr uint16_t kMax8023Length = 1500;
// A word from here on is an EtherType (1501 to 1535 are neither).
constexpr uint16_t kMinEtherType = 0x0600;

constexpr uint16_t kEtherTypeIPv4 = 0x0800;
constexpr uint16_t kEtherTypeArp = 0x0806;
constexpr uint16_t kEtherTypeRarp = 0x8035;
constexpr uint16_t kEtherTypeSna = 0x80D5;
constexpr uint16_t kEtherTypeVlan = 0x8100;  // 802.1Q
constexpr uint16_t kEtherTypeIpx = 0x8137;
constexpr uint16_t kEtherTypeSnmp = 0x814C;
constexpr uint16_t kEtherTypeIPv6 = 0x86DD;
constexpr uint16_t kEtherTypePpp = 0x880B;
constexpr uint16_t kEtherTypeMplsUnicast = 0x8847;
constexpr uint16_t kEtherTypeMplsMulticast = 0x8848;
constexpr uint16_t kEtherTypePppoeSession = 0x8864;
constexpr uint16_t kEtherTypeQinQ = 0x88A8;     // 802.1ad service tag
constexpr uint16_t kEtherTypeQinQOld = 0x9100;  // the service tag before 802.1ad

// PPP protocol numbers a PPPoE session carries IP in.
constexpr uint16_t kPppIPv4 = 0x0021;
constexpr uint16_t kPppIPv6 = 0x0057;

// ---- IP protocol numbers (IPv4 protocol, IPv6 next header) ---------------------------------

constexpr uint8_t kIpProtoHopByHop = 0;
constexpr uint8_t kIpProtoIcmp = 1;
constexpr uint8_t kIpProtoIgmp = 2;
constexpr uint8_t kIpProtoTcp = 6;
constexpr uint8_t kIpProtoUdp = 17;
constexpr uint8_t kIpProtoIPv6Routing = 43;
constexpr uint8_t kIpProtoIPv6Fragment = 44;
constexpr uint8_t kIpProtoEsp = 50;
constexpr uint8_t kIpProtoAh = 51;
constexpr uint8_t kIpProtoIcmpv6 = 58;
constexpr uint8_t kIpProtoIPv6NoNext = 59;
constexpr uint8_t kIpProtoIPv6DestOptions = 60;
constexpr uint8_t kIpProtoMobility = 135;

}  // namespace tw
