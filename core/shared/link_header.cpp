#include "core/shared/link_header.h"

#include <algorithm>
#include <cstring>

#include "core/shared/byte_reader.h"
#include "core/shared/formatting.h"
#include "core/shared/protocol_numbers.h"

namespace tw {

namespace {

constexpr size_t kMaxFrame = 65535;

uint16_t EtherTypeOfIP(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] >> 4) {
    case 4:
      return kEtherTypeIPv4;
    case 6:
      return kEtherTypeIPv6;
    default:
      return 0;
  }
}

// The EtherType of a BSD loopback address family: AF_INET is 2 everywhere, AF_INET6 is 10 on
// Linux, 23 on Windows, 24 on NetBSD and OpenBSD, 28 on FreeBSD and 30 on Darwin.
uint16_t EtherTypeOfFamily(uint32_t family) {
  switch (family) {
    case 2:
      return kEtherTypeIPv4;
    case 10:
    case 23:
    case 24:
    case 28:
    case 30:
      return kEtherTypeIPv6;
    default:
      return 0;
  }
}

// The type/length word for a Linux cooked header's protocol: EtherTypes as they are; 802.2 LLC
// (ETH_P_802_2) and raw 802.3 (ETH_P_802_3) frames become 802.3 frames whose word is the length.
uint16_t TypeOfCookedProtocol(uint16_t protocol, size_t payload) {
  if (protocol == 0x0004 || protocol == 0x0001)
    return static_cast<uint16_t>(std::min<size_t>(payload, 1500));
  return protocol;
}

TLinkHeader Header(uint16_t etherType, uint32_t payloadOffset) {
  return {true, etherType, payloadOffset};
}

TLinkHeader ReadPPP(const uint8_t* data, uint32_t size) {
  uint32_t at = 0;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0x03) at = 2;  // address and control
  if (at >= size) return {};
  // The protocol field is one byte when compressed (odd first byte), else two.
  uint16_t protocol;
  uint32_t headerEnd;
  if (data[at] & 1) {
    protocol = data[at];
    headerEnd = at + 1;
  } else {
    if (at + 2 > size) return {};
    protocol = LoadBE16(data + at);
    headerEnd = at + 2;
  }
  switch (protocol) {
    case kPppIPv4:
      return Header(kEtherTypeIPv4, headerEnd);
    case kPppIPv6:
      return Header(kEtherTypeIPv6, headerEnd);
    case 0x002B:
      return Header(kEtherTypeIpx, headerEnd);
    // Link control and the rest keep their PPP protocol field under the PPP EtherType.
    default:
      return Header(kEtherTypePpp, at);
  }
}

void Build(uint16_t type, const uint8_t* payload, size_t size, std::vector<uint8_t>& out) {
  size = std::min(size, kMaxFrame - 14);
  out.resize(14 + size);
  std::memset(out.data(), 0, 12);
  out[12] = static_cast<uint8_t>(type >> 8);
  out[13] = static_cast<uint8_t>(type);
  if (size) std::memcpy(out.data() + 14, payload, size);
}

}  // namespace

TLinkHeader ReadLinkHeader(TMediumType medium, const uint8_t* data, uint32_t size) {
  switch (medium) {
    case TMediumType::RawIP:
      if (size == 0) return {};
      return Header(EtherTypeOfIP(data, size), 0);
    case TMediumType::LinuxCooked:
      // packet type, hardware type, address length, 8 address bytes, protocol
      if (size < 16) return {};
      return Header(TypeOfCookedProtocol(LoadBE16(data + 14), size - 16), 16);
    case TMediumType::LinuxCooked2:
      // protocol, reserved, interface index, hardware type, packet type, address length, address
      if (size < 20) return {};
      return Header(TypeOfCookedProtocol(LoadBE16(data), size - 20), 20);
    case TMediumType::PPP:
      return ReadPPP(data, size);
    case TMediumType::Null: {
      if (size < 4) return {};
      // The family in the capturing machine's byte order (network order for OpenBSD loop):
      // whichever reading is small is the right one.
      uint32_t family = LoadLE32(data);
      if (family > 0xFFFF) family = LoadBE32(data);
      return Header(EtherTypeOfFamily(family), 4);
    }
    case TMediumType::Ethernet:
    case TMediumType::Other:
      break;
  }
  return {};
}

TMediumType MediumOfLinkType(uint32_t linkType) {
  using namespace linktype;
  switch (linkType) {
    case kEthernet:
      return TMediumType::Ethernet;
    case kRawDlt:
    case kRawOpenBSD:
    case kRaw:
    case kIPv4:
    case kIPv6:
      return TMediumType::RawIP;
    case kLinuxCooked:
      return TMediumType::LinuxCooked;
    case kLinuxCooked2:
      return TMediumType::LinuxCooked2;
    case kPPP:
    case kPPPSerial:
      return TMediumType::PPP;
    case kNull:
    case kLoop:
      return TMediumType::Null;
    default:
      return TMediumType::Other;
  }
}

std::string LinkTypeName(uint32_t linkType) {
  using namespace linktype;
  switch (linkType) {
    case kNull:
      return "BSD loopback";
    case kEthernet:
      return "Ethernet";
    case kPPP:
      return "PPP";
    case kRawDlt:
    case kRawOpenBSD:
    case kRaw:
      return "raw IP";
    case kPPPSerial:
      return "PPP in HDLC-like framing";
    case kLoop:
      return "OpenBSD loopback";
    case kLinuxCooked:
      return "Linux cooked";
    case kIPv4:
      return "raw IPv4";
    case kIPv6:
      return "raw IPv6";
    case kLinuxCooked2:
      return "Linux cooked v2";
    case 6:
      return "Token Ring";
    case 105:
      return "IEEE 802.11";
    case 119:
      return "IEEE 802.11 Prism";
    case 127:
      return "IEEE 802.11 radiotap";
    case 163:
      return "IEEE 802.11 AVS";
    case 192:
      return "PPI";
    case 253:
      return "Linux netlink";
    case 195:
      return "IEEE 802.15.4";
    case 201:
      return "Bluetooth HCI H4";
    case 220:
      return "USB (Linux, memory-mapped)";
    default:
      return Format("link type %u", linkType);
  }
}

TLinkOrigin EthernetFrameFromLink(TMediumType medium, const uint8_t* data, uint32_t size,
                                  std::vector<uint8_t>& out) {
  if (medium == TMediumType::Ethernet || medium == TMediumType::Other) {
    out.assign(data, data + std::min<size_t>(size, kMaxFrame));
    return {};
  }
  const TLinkHeader header = ReadLinkHeader(medium, data, size);
  if (!header.Complete) {
    out.assign(14, 0);
    return TLinkOrigin::Replacing(size);
  }
  Build(header.EtherType, data + header.PayloadOffset, size - header.PayloadOffset, out);
  return TLinkOrigin::Replacing(header.PayloadOffset);
}

}  // namespace tw
