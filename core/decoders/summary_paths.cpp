/*
 * Turns a (category, key) pair into the text of a protocol path for the packet list. BuildPath
 * dispatches on the category to one small builder per kind of key: fixed paths, IP protocols and
 * fragments, ICMP and ICMPv6 types, TCP and UDP services, AH, ARP operations, VLAN inner types,
 * IPX packet types and PPP protocol numbers or EtherTypes. Every builder returns an empty string
 * for a key it does not name. TPaths calls BuildPath only when the text table has no entry cached
 * for the pair, so each text is built once.
 */
#include "core/decoders/summary_paths.h"

#include "core/decoders/decoders.h"
#include "core/shared/reference_db.h"

namespace tw::summary {

namespace {

// Maps the TFixedPath values to their texts. Any other key yields an empty string.
std::string BuildFixed(uint16_t key) {
  switch (key) {
    case fp8023LLC:
      return "802.3->LLC";
    case fp8023IPX:
      return "802.3->IPX";
    case fpCiscoISL:
      return "Cisco->ISL";
    case fpVlan8023:
      return "VLAN->802.3";
    case fpVlan8022:
      return "VLAN->802.2";
    case fpIPv6Frag:
      return "IPv6->Fragment";
    default:
      return {};
  }
}

// The bare name is returned when PortCaption has no service for the port. For example, (TCP, port
// 0) gives "TCP". TPaths::Service compares each port's id against this bare id to decide whether
// to fall back from the destination port to the source port.
std::string ServicePath(const char* prefix, const char* bare, uint16_t port) {
  std::string_view service = PortCaption(port);
  return service.empty() ? std::string(bare) : prefix + std::string(service);
}

// Takes the full 16-bit operation. Codes 1 and 2 are ARP, 3 and 4 are RARP, and 8 and 9 are IARP;
// every other code, 5 to 7 included, gives an empty path.
std::string ArpPath(uint16_t operation) {
  switch (operation) {
    case 1:
      return "ARP->Request";
    case 2:
      return "ARP->Reply";
    case 3:
      return "RARP->Request";
    case 4:
      return "RARP->Reply";
    case 8:
      return "IARP->Request";
    case 9:
      return "IARP->Reply";
    default:
      return {};
  }
}

// One entry of the PPP lookup: a type word and the path text it maps to.
struct TPppPath {
  uint16_t Type;
  const char* Path;
};
// The PPP protocol numbers that may stand in the type word.
constexpr TPppPath kPppPaths[] = {
    {0x0021, "PPP->Ip"},
    {0x0023, "PPP->Osi"},
    {0x0025, "PPP->DecNet4"},
    {0x0029, "PPP->AppleTalk"},
    {0x002B, "PPP->Ipx"},
    {0x002D, "PPP->Vj"},
    {0x002F, "PPP->Vj"},
    {0x0031, "PPP->Bpdu"},
    {0x0033, "PPP->St"},
    {0x0035, "PPP->Vines"},
    {0x0039, "PPP->AppleTalk"},
    {0x003B, "PPP->AppleTalk"},
    {0x003D, "PPP->Multilink"},
    {0x003F, "PPP->NetBios"},
    {0x0041, "PPP->Cisco"},
    {0x0043, "PPP->Ascom"},
    {0x0045, "PPP->Fujitsu"},
    {0x0047, "PPP->DcaRemLan"},
    {0x0049, "PPP->Serial"},
    {0x004B, "PPP->SnaLLC"},
    {0x004D, "PPP->Sna"},
    {0x004F, "PPP->IPv6HC"},
    {0x0051, "PPP->Knx"},
    {0x0053, "PPP->Encrypt"},
    {0x0055, "PPP->Ile"},
    {0x0057, "PPP->IPv6"},
    {0x0059, "PPP->Mux"},
    {0x0061, "PPP->Rtp"},
    {0x0063, "PPP->Rtp"},
    {0x0065, "PPP->Rtp"},
    {0x0067, "PPP->Rtp"},
    {0x0069, "PPP->Rtp"},
    {0x006F, "PPP->Stampede"},
    {0x0073, "PPP->MpPlus"},
    {0x00C1, "PPP->Ntcits"},
    {0x00FB, "PPP->Slcomp"},
    {0x00FD, "PPP->Comp"},
    {0x0201, "PPP->802.1d"},
    {0x0203, "PPP->IbmSr"},
    {0x0205, "PPP->DecLb"},
    {0x0207, "PPP->CiscoDp"},
    {0x0209, "PPP->Netcs"},
    {0x020B, "PPP->Stp"},
    {0x020D, "PPP->Edp"},
    {0x0211, "PPP->Oscp"},
    {0x0213, "PPP->Oscp2"},
    {0x0231, "PPP->LuxCom"},
    {0x0233, "PPP->Sigma"},
    {0x0235, "PPP->Acsp"},
    {0x0281, "PPP->MplsUni"},
    {0x0283, "PPP->MplsMulti"},
    {0x0285, "PPP->IEEEp1284.4"},
    {0x0287, "PPP->Etsi"},
    {0x0289, "PPP->Mftp"},
    {0x0481, "PPP->NodeIdAuth"},
    {0x2063, "PPP->Ctcpnd"},
    {0x2065, "PPP->Cs"},
    {0x2067, "PPP->CUdp16"},
    {0x2069, "PPP->CRdp16"},
    {0x4001, "PPP->Cccp"},
    {0x4003, "PPP->CdpdMnrp"},
    {0x4005, "PPP->ExpandAp"},
    {0x4007, "PPP->OdsiCp"},
    {0x4009, "PPP->DocSis"},
    {0x4021, "PPP->Lzs"},
    {0x4023, "PPP->Reftek"},
    {0x4025, "PPP->Fc"},
    {0x4027, "PPP->Emit"},
    {0x8021, "PPP->Ipcp"},
    {0x8023, "PPP->Osicp"},
    {0x8025, "PPP->XnsIdpCp"},
    {0x8027, "PPP->DecNetCp"},
    {0x8029, "PPP->AppleTalkCp"},
    {0x802B, "PPP->IpxCp"},
    {0x8031, "PPP->BridgingNcp"},
    {0x8033, "PPP->SpCp"},
    {0x803D, "PPP->MlCp"},
    {0x8041, "PPP->CiscoCp"},
    {0x8043, "PPP->Ascom"},
    {0x8045, "PPP->Fujitsu"},
    {0x8047, "PPP->Rln"},
    {0x8049, "PPP->Sd"},
    {0x804B, "PPP->LLC"},
    {0x804D, "PPP->Sna"},
    {0x8051, "PPP->Knx"},
    {0x8053, "PPP->Ecp"},
    {0x8055, "PPP->IleCp"},
    {0x8057, "PPP->IPv6Cp"},
    {0x8059, "PPP->MuxCp"},
    {0x806F, "PPP->Stampede"},
    {0x8073, "PPP->MpPlus"},
    {0x80C1, "PPP->NtCits"},
    {0x80FB, "PPP->Slcc"},
    {0x80FD, "PPP->Ccp"},
    {0x8207, "PPP->CdpCp"},
    {0x8209, "PPP->Netcs"},
    {0x820B, "PPP->StpCp"},
    {0x820D, "PPP->EdpCp"},
    {0x8235, "PPP->AppleCSPC"},
    {0x8281, "PPP->Mpls"},
    {0x8285, "PPP->IEEEp1284.4"},
    {0x8287, "PPP->EtsiTetra"},
    {0xC021, "PPP->Lcp"},
    {0xC023, "PPP->Pap"},
    {0xC025, "PPP->Lqr"},
    {0xC027, "PPP->Spap"},
    {0xC029, "PPP->CallbackCp"},
    {0xC02B, "PPP->BandwidthCp"},
    {0xC02D, "PPP->Bandwidth"},
    {0xC081, "PPP->Container"},
    {0xC223, "PPP->Chap"},
    {0xC225, "PPP->RsaAuth"},
    {0xC227, "PPP->Eap"},
    {0xC229, "PPP->MitsubishiSiep"},
    {0xC26F, "PPP->StampedeBridging"},
};

// A linear search where the first matching entry wins. Several numbers share one text; for
// example, 0x0061 through 0x0069 all give "PPP->Rtp". A type word that is not in the table falls
// back to the EtherType name without a prefix.
std::string EtherTypePath(uint16_t type) {
  for (const TPppPath& p : kPppPaths)
    if (p.Type == type) return p.Path;
  return std::string(EtherTypeName(type, true));
}

}  // namespace

std::string BuildPath(unsigned category, uint16_t key) {
  // The low byte of the key, for categories whose key is a single protocol or type byte. For
  // example, key 0x0106 reads as 6. The fixed, port, ARP, VLAN and EtherType categories use the
  // full key instead.
  const uint8_t k8 = static_cast<uint8_t>(key);
  switch (category) {
    case pcFixed:
      return BuildFixed(key);
    case pcIpProtocol:
      return IpProtocolName(k8);
    case pcIpFragment:
      // Same protocol name as pcIpProtocol, with "->Fragment" appended, so a fragment and a whole
      // datagram of one protocol get separate ids.
      return IpProtocolName(k8) + "->Fragment";
    case pcIcmp:
      return "ICMP->" + std::string(IcmpTypeName(k8));
    case pcTcpPort:
      return ServicePath("TCP->", "TCP", key);
    case pcUdpPort:
      return ServicePath("UDP->", "UDP", key);
    case pcAh:
      return "AH->" + IpProtocolName(k8);
    case pcIcmpv6:
      return "ICMPV6->" + std::string(Icmpv6TypeName(k8));
    case pcArp:
      return ArpPath(key);
    case pcVlan:
      return "VLAN->" + std::string(EtherTypeName(key, true));
    case pcIpx:
      return "IPX->" + std::string(IpxPacketTypeName(k8));
    case pcEtherType:
      return EtherTypePath(key);
    // An unknown category yields an empty path, just as an unnamed key does.
    default:
      return {};
  }
}

}  // namespace tw::summary
