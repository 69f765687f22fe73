// IEEE 802.2 LLC and SNAP headers.
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"

namespace tw {

std::string_view LlcSapName(uint8_t sap) {
  switch (sap) {
    case 0x00:
      return "NULL LSAP";
    case 0x02:
      return "LLC Sub-Layer Management";
    case 0x04:
      return "SNA Path Control";
    case 0x06:
      return "TCP/IP";
    case 0x08:
      return "SNA";
    case 0x0C:
      return "SNA";
    case 0x0E:
      return "PROWAY (IEC955) Network Management and Initialization";
    case 0x10:
      return "NetWare";
    case 0x14:
      return "ISO Network Layer (OSLAN 1)";
    case 0x18:
      return "Texas Instruments";
    case 0x20:
      return "ISO Network Layer";
    case 0x34:
      return "ISO Network Layer";
    case 0x42:
      return "Spanning Tree BPDU";
    case 0x4E:
      return "EIA RS-511 Manufacturing Message Service";
    case 0x54:
      return "ISO Network Layer (OSLAN 2)";
    case 0x7E:
      return "ISO 8208 (X.25 over 802.2)";
    case 0x7F:
      return "ISO 802.2";
    case 0x80:
      return "XNS";
    case 0x82:
      return "BACnet";
    case 0x86:
      return "Nestar";
    case 0x8E:
      return "PROWAY (IEC955) Active Station List Maintenance";
    case 0x98:
      return "ARP";
    case 0xAA:
      return "SNAP";
    case 0xBA:
      return "Banyan Vines";
    case 0xBC:
      return "Banyan Vines";
    case 0xE0:
      return "NetWare";
    case 0xF0:
      return "NetBIOS";
    case 0xF4:
      return "IBM Net Management";
    case 0xF8:
      return "HP Extended LLC";
    case 0xFA:
      return "Ungermann-Bass";
    case 0xFC:
      return "Remote Program Load";
    case 0xFE:
      return "ISO Network Layer";
    case 0xFF:
      return "Global LSAP";
    default:
      return "Unknown";
  }
}

void DecodeLLC(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset) {
  if (length < 2) dec::Fail("LLC header corrupted (too short)");
  TDecodeNode* header = dec::Node(tree, nullptr, niHeader, offset, 2, "LLC header");
  uint8_t dsap = data[0], ssap = data[1];
  dec::Node(tree, header, niField, offset, 1, "DSAP: 0x%.2x (%s)", dsap, LlcSapName(dsap));
  dec::Node(tree, header, niField, offset, 1, "I/G bit: %s", dsap & 1 ? "Group" : "Individual");
  dec::Node(tree, header, niField, offset + 1, 1, "SSAP: 0x%.2x (%s)", ssap, LlcSapName(ssap));
  dec::Node(tree, header, niField, offset + 1, 1, "C/R bit: %s", ssap & 1 ? "Response" : "Command");
  if (dsap == 0xFF && ssap == 0xFF) {
    // Raw IPX: the two bytes were the IPX checksum.
    DecodeIPX(tree, data, length, offset);
    return;
  }
  if (length < 3) dec::Fail("LLC header corrupted (no control field)");
  uint8_t control = data[2];
  dec::Node(tree, header, niField, offset + 2, 1, "Control: 0x%.2x", control);
  SetNodeParams(header, niHeader, offset, 3);
  // Only unnumbered information frames carry a payload we follow.
  if (control != 0x03) return;
  uint16_t rest = length - 3;
  if (dsap == ssap && (dsap == 0x10 || dsap == 0xE0))
    DecodeIPX(tree, data + 3, rest, offset + 3);
  else if (dsap == 0xAA && ssap == 0xAA)
    DecodeSNAP(tree, data + 3, rest, offset + 3);
  else
    dec::Node(tree, nullptr, niData, offset + 3, rest, "Data (%u bytes)", rest);
}

void DecodeSNAP(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset) {
  if (length < 5) dec::Fail("SNAP header corrupted (too short)");
  TDecodeNode* header = dec::Node(tree, nullptr, niHeader, offset, 5, "SNAP header");
  dec::Node(tree, header, niField, offset, 3, "OUI: 0x%.2x%.2x%.2x", data[0], data[1], data[2]);
  uint16_t protocol = LoadBE16(data + 3);
  dec::Node(tree, header, niField, offset + 3, 2, "Protocol: 0x%.4x (%s)", protocol,
            EtherTypeName(protocol, false));
  // Only with OUI 00-00-00 is the protocol identifier an EtherType.
  if (data[0] || data[1] || data[2]) return;
  uint16_t rest = length - 5;
  if (!dec::DecodeByEtherType(tree, protocol, data + 5, rest, offset + 5))
    dec::Node(tree, nullptr, niData, offset + 5, rest, "Data (%u bytes)", rest);
}

}  // namespace tw
