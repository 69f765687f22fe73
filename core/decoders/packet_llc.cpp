// IEEE 802.2 LLC and SNAP headers.
#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"

namespace tw {

namespace {

constexpr dec::TName kLlcSaps[] = {
    {0x00, "NULL LSAP"},
    {0x02, "LLC Sub-Layer Management"},
    {0x04, "SNA Path Control"},
    {0x06, "TCP/IP"},
    {0x08, "SNA"},
    {0x0C, "SNA"},
    {0x0E, "PROWAY (IEC955) Network Management and Initialization"},
    {0x10, "NetWare"},
    {0x14, "ISO Network Layer (OSLAN 1)"},
    {0x18, "Texas Instruments"},
    {0x20, "ISO Network Layer"},
    {0x34, "ISO Network Layer"},
    {0x42, "Spanning Tree BPDU"},
    {0x4E, "EIA RS-511 Manufacturing Message Service"},
    {0x54, "ISO Network Layer (OSLAN 2)"},
    {0x7E, "ISO 8208 (X.25 over 802.2)"},
    {0x7F, "ISO 802.2"},
    {0x80, "XNS"},
    {0x82, "BACnet"},
    {0x86, "Nestar"},
    {0x8E, "PROWAY (IEC955) Active Station List Maintenance"},
    {0x98, "ARP"},
    {0xAA, "SNAP"},
    {0xBA, "Banyan Vines"},
    {0xBC, "Banyan Vines"},
    {0xE0, "NetWare"},
    {0xF0, "NetBIOS"},
    {0xF4, "IBM Net Management"},
    {0xF8, "HP Extended LLC"},
    {0xFA, "Ungermann-Bass"},
    {0xFC, "Remote Program Load"},
    {0xFE, "ISO Network Layer"},
    {0xFF, "Global LSAP"},
};
// A 256-entry table indexed by SAP value and built at compile time; values not listed stay empty.
constexpr auto kLlcSapByValue = dec::IndexNames<256>(kLlcSaps);

}  // namespace

// Values not in the table read as "Unknown".
std::string_view LlcSapName(uint8_t sap) {
  const char* name = kLlcSapByValue[sap];
  return name ? std::string_view(name) : "Unknown";
}

void DecodeLLC(const TDecodeScope& scope) {
  const dec::TCursor c(scope, "LLC header corrupted (too short)");
  // Only DSAP and SSAP are required here. The control byte is checked later, because the raw IPX
  // case has none.
  c.Need(0, 2);
  // The header node starts at 2 bytes and is widened to 3 once the control field is known to be
  // there.
  TDecodeNode* header = c.Node(nullptr, niHeader, 0, 2, "LLC header");
  const dec::TCursor h = c.Under(header);
  const uint8_t dsap = h.U8(0), ssap = h.U8(1);
  h.Field(0, 1, "DSAP: 0x%.2x (%s)", dsap, LlcSapName(dsap));
  h.Field(0, 1, "I/G bit: %s", dsap & 1 ? "Group" : "Individual");
  h.Field(1, 1, "SSAP: 0x%.2x (%s)", ssap, LlcSapName(ssap));
  h.Field(1, 1, "C/R bit: %s", ssap & 1 ? "Response" : "Command");
  if (dsap == 0xFF && ssap == 0xFF) {
    // Raw IPX: the two bytes were the IPX checksum.
    DecodeIPX(scope);
    return;
  }
  c.Need(0, 3, "LLC header corrupted (no control field)");
  const uint8_t control = h.Field8(2, "Control: 0x%.2x");
  SetNodeParams(header, niHeader, scope.Offset, 3);
  // Only unnumbered information frames carry a payload we follow.
  if (control != 0x03) return;
  const TDecodeScope rest = c.Scope(3, nullptr);
  // DSAP and SSAP must match: an equal 0x10 or 0xE0 pair goes to IPX, an 0xAA pair to SNAP, and
  // anything else becomes a plain data node over the rest.
  if (dsap == ssap && (dsap == 0x10 || dsap == 0xE0))
    DecodeIPX(rest);
  else if (dsap == 0xAA && ssap == 0xAA)
    DecodeSNAP(rest);
  else
    c.Node(nullptr, niData, 3, rest.Length, "Data (%u bytes)", rest.Length);
}

// Reads a 5-byte header: a 3-byte OUI, then a big-endian 2-byte protocol identifier.
void DecodeSNAP(const TDecodeScope& scope) {
  const dec::TCursor c(scope, "SNAP header corrupted (too short)");
  c.Need(0, 5);
  const dec::TCursor h = c.Under(c.Node(nullptr, niHeader, 0, 5, "SNAP header"));
  const uint8_t* oui = h.Bytes(0, 3);
  h.Field(0, 3, "OUI: 0x%.2x%.2x%.2x", oui[0], oui[1], oui[2]);
  const uint16_t protocol = h.BE16(3);
  h.Field(3, 2, "Protocol: 0x%.4x (%s)", protocol, EtherTypeName(protocol, false));
  // Only with OUI 00-00-00 is the protocol identifier an EtherType.
  if (oui[0] || oui[1] || oui[2]) return;
  const TDecodeScope rest = c.Scope(5, nullptr);
  // A protocol that DecodeByEtherType does not take leaves the rest as a data node; a nonzero OUI
  // returns earlier, with no payload node at all.
  if (!dec::DecodeByEtherType(protocol, rest))
    c.Node(nullptr, niData, 5, rest.Length, "Data (%u bytes)", rest.Length);
}

}  // namespace tw
