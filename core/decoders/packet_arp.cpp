// ARP, RARP and Inverse ARP. The 28-byte layout of Ethernet and IPv4 addresses is assumed: the
// two address-length fields are shown but do not steer the decoding.
#include "decoders/decoder_util.h"
#include "decoders/decoders.h"

namespace tw {

std::string ArpHardwareTypeName(uint16_t value) {
  switch (value) {
    case 0:
      return "NET/ROM pseudo";
    case 1:
      return "Ethernet 10 Mbps";
    case 2:
      return "Experimental Ethernet";
    case 3:
      return "AX.25 Level 2";
    case 4:
      return "PROnet token ring";
    case 5:
      return "Chaosnet";
    case 6:
      return "IEEE 802.2 Ethernet/TR/TB";
    case 7:
      return "ARCnet";
    case 8:
      return "Hyperchannel";
    case 9:
      return "Lanstar";
    case 10:
      return "Autonet Short Address";
    case 11:
      return "Localtalk";
    case 12:
      return "LocalNet (IBM PCNet/Sytek LocalNET)";
    case 13:
      return "Ultra link";
    case 14:
      return "SMDS";
    case 15:
      return "Frame Relay DLCI";
    case 16:
      return "ATM";
    case 17:
      return "HDLC";
    case 18:
      return "Fibre Channel";
    case 19:
      return "ATM (RFC 2225)";
    case 20:
      return "Serial Line";
    case 21:
      return "ATM";
    case 22:
      return "MIL-STD-188-220";
    case 23:
      return "Metricom STRIP";
    case 24:
      return "IEEE 1394.1995";
    case 25:
      return "MAPOS";
    case 26:
      return "Twinaxial";
    case 27:
      return "EUI-64 else";
    default:
      return CaptionF("Unknown (0x%x)", value);
  }
}

std::string ArpOperationName(uint16_t value) {
  switch (value) {
    case 1:
      return "ARP request";
    case 2:
      return "ARP reply";
    case 3:
      return "RARP request";
    case 4:
      return "RARP reply";
    case 8:
      return "Inverse ARP request";
    case 9:
      return "Inverse ARP reply";
    default:
      return CaptionF("Unknown (0x%x)", value);
  }
}

void DecodeARP(TDecodeTree& tree, const uint8_t* data, uint16_t length, uint16_t offset) {
  if (length < 28) dec::Fail("ARP header corrupted");
  const uint16_t o = offset;
  TDecodeNode* header = dec::Node(tree, nullptr, niHeader, o, 28, "ARP header");
  uint16_t hardware = LoadBE16(data), protocol = LoadBE16(data + 2);
  uint16_t operation = LoadBE16(data + 6);
  dec::Node(tree, header, niField, o, 2, "Hardware type: %.2x-%.2x %s", data[0], data[1],
            ArpHardwareTypeName(hardware));
  dec::Node(tree, header, niField, o + 2, 2, "Protocol  type: %.2x-%.2x %s", data[2], data[3],
            EtherTypeName(protocol, false));
  dec::Node(tree, header, niField, o + 4, 1, "Hardware address length: %u bytes", data[4]);
  dec::Node(tree, header, niField, o + 5, 1, "Protocol address length: %u bytes", data[5]);
  dec::Node(tree, header, niField, o + 6, 2, "Operation code: %u (%s)", operation,
            ArpOperationName(operation));
  if (hardware != 1 || protocol != 0x0800) return;
  const char* mac = "%s: %.2x-%.2x-%.2x-%.2x-%.2x-%.2x";
  const uint8_t* s = data + 8;
  const uint8_t* t = data + 18;
  dec::Node(tree, header, niHardware, o + 8, 6, mac, "Sender's hardware address", s[0], s[1], s[2],
            s[3], s[4], s[5]);
  dec::Node(tree, header, niField, o + 14, 4, "Sender's protocol address: %s",
            dec::IPv4Text(data + 14));
  dec::Node(tree, header, niHardware, o + 18, 6, mac, "Target hardware address", t[0], t[1], t[2],
            t[3], t[4], t[5]);
  dec::Node(tree, header, niField, o + 24, 4, "Target protocol address: %s",
            dec::IPv4Text(data + 24));
  if (length > 28)
    dec::Node(tree, header, niData, o + 28, length - 28, "Padding: %u bytes", length - 28);
}

}  // namespace tw
