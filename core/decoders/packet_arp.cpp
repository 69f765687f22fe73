// ARP, RARP and Inverse ARP. The 28-byte layout of Ethernet and IPv4 addresses is assumed: the
// two address-length fields are shown but do not steer the decoding.
#include "core/decoders/decode_cursor.h"
#include "core/decoders/decoder_util.h"
#include "core/decoders/decoders.h"

namespace tw {

namespace {

// Hardware-type captions by value; IndexNames puts each at index Value, so the two "ATM" entries
// (16 and 21) stay separate.
constexpr dec::TName kArpHardwareTypes[] = {
    {0, "NET/ROM pseudo"},
    {1, "Ethernet 10 Mbps"},
    {2, "Experimental Ethernet"},
    {3, "AX.25 Level 2"},
    {4, "PROnet token ring"},
    {5, "Chaosnet"},
    {6, "IEEE 802.2 Ethernet/TR/TB"},
    {7, "ARCnet"},
    {8, "Hyperchannel"},
    {9, "Lanstar"},
    {10, "Autonet Short Address"},
    {11, "Localtalk"},
    {12, "LocalNet (IBM PCNet/Sytek LocalNET)"},
    {13, "Ultra link"},
    {14, "SMDS"},
    {15, "Frame Relay DLCI"},
    {16, "ATM"},
    {17, "HDLC"},
    {18, "Fibre Channel"},
    {19, "ATM (RFC 2225)"},
    {20, "Serial Line"},
    {21, "ATM"},
    {22, "MIL-STD-188-220"},
    {23, "Metricom STRIP"},
    {24, "IEEE 1394.1995"},
    {25, "MAPOS"},
    {26, "Twinaxial"},
    {27, "EUI-64 else"},
};
// Holds 28 slots for values 0 through 27, so any lookup must first check that the value is below
// 28.
constexpr auto kArpHardwareByValue = dec::IndexNames<28>(kArpHardwareTypes);

}  // namespace

std::string ArpHardwareTypeName(uint16_t value) {
  // A value of 28 or more, or a slot with no name, falls to the hex caption: for example, 30 gives
  // "Unknown (0x1e)".
  const char* name = value < 28 ? kArpHardwareByValue[value] : nullptr;
  return name ? std::string(name) : CaptionF("Unknown (0x%x)", value);
}

namespace {

constexpr dec::TName kArpOperations[] = {
    {1, "ARP request"}, {2, "ARP reply"},           {3, "RARP request"},
    {4, "RARP reply"},  {8, "Inverse ARP request"}, {9, "Inverse ARP reply"},
};
// Ten slots, so operation 9 fits; values 0 and 5 to 7 stay null and read as unknown.
constexpr auto kArpOperationByValue = dec::IndexNames<10>(kArpOperations);

}  // namespace

std::string ArpOperationName(uint16_t value) {
  const char* name = value < 10 ? kArpOperationByValue[value] : nullptr;
  return name ? std::string(name) : CaptionF("Unknown (0x%x)", value);
}

void DecodeARP(const TDecodeScope& scope) {
  // The 28-byte check comes before any node is added.
  const dec::TCursor c(scope, "ARP header corrupted");
  c.Need(0, 28);
  TDecodeNode* header = c.Node(nullptr, niHeader, 0, 28, "ARP header");
  // The header cursor adds its field nodes under the ARP header node.
  const dec::TCursor h = c.Under(header);
  const uint8_t* p = h.Bytes(0, 28);
  const uint16_t hardware = h.BE16(0), protocol = h.BE16(2);
  const uint16_t operation = h.BE16(6);
  h.Field(0, 2, "Hardware type: %.2x-%.2x %s", p[0], p[1], ArpHardwareTypeName(hardware));
  h.Field(2, 2, "Protocol  type: %.2x-%.2x %s", p[2], p[3], EtherTypeName(protocol, false));
  h.Field8(4, "Hardware address length: %u bytes");
  h.Field8(5, "Protocol address length: %u bytes");
  h.Field(6, 2, "Operation code: %u (%s)", operation, ArpOperationName(operation));
  // Only Ethernet hardware (1) carrying IPv4 (0x0800) matches the assumed layout. For any other
  // pair, only the first eight bytes are shown.
  if (hardware != 1 || protocol != 0x0800) return;
  const char* mac = "%s: %.2x-%.2x-%.2x-%.2x-%.2x-%.2x";
  // The addresses lie at 8 (sender MAC, 6), 14 (sender IPv4, 4), 18 (target MAC, 6) and 24 (target
  // IPv4, 4), ending at 28.
  const uint8_t* s = p + 8;
  const uint8_t* t = p + 18;
  h.Node(header, niHardware, 8, 6, mac, "Sender's hardware address", s[0], s[1], s[2], s[3], s[4],
         s[5]);
  h.Field(14, 4, "Sender's protocol address: %s", dec::IPv4Text(p + 14));
  h.Node(header, niHardware, 18, 6, mac, "Target hardware address", t[0], t[1], t[2], t[3], t[4],
         t[5]);
  h.Field(24, 4, "Target protocol address: %s", dec::IPv4Text(p + 24));
  // Captured bytes past 28 are shown as padding: a 46-byte Ethernet payload leaves 18.
  if (c.Size() > 28) h.Node(header, niData, 28, c.Size() - 28, "Padding: %u bytes", c.Size() - 28);
}

}  // namespace tw
