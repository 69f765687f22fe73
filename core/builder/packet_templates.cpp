/*
 * Builds template frames by appending big-endian fields to a byte vector. MakePacketTemplate
 * writes, in order, an Ethernet header with the chosen EtherType, an IPv4 header whose total
 * length comes from TemplateTransportSize for the same protocol number, and the transport header.
 * Captions and name lookup share the single kRows table. The ICMP identifier and sequence come
 * from a process-wide generator unless the caller passes its own.
 */
#include "core/builder/packet_templates.h"

#include <cctype>

#include "core/shared/errors.h"

namespace tw {

namespace {

void Put8(TBytes& out, uint8_t value) {
  out.push_back(value);
}
void Put16(TBytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}
void PutZeros(TBytes& out, size_t count) {
  out.insert(out.end(), count, 0);
}
void PutBytes(TBytes& out, std::initializer_list<uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Every Make routine calls this before appending anything, so a null stream fails with nothing
// written.
TBytes& Need(TBytes* stream, const char* header) {
  if (!stream) throw TError(std::string("Cannot make ") + header + " header (Stream error)");
  return *stream;
}

// The size of the transport header a template puts after an IPv4 header of this protocol.
uint16_t TemplateTransportSize(uint8_t protocol) {
  // These sizes must match what MakeIcmpHeader, MakeUdpHeader and MakeTcpHeader append, or the
  // IPv4 total length will not match the frame. For example, 6 gives 20, so the TCP template's
  // total length is 40.
  switch (protocol) {
    case 1:
    case 17:
      return 8;
    case 6:
      return 20;
    default:
      return 0;
  }
}

struct TTemplateRow {
  TPacketTemplate Kind;
  const char* Caption;
};
constexpr TTemplateRow kRows[] = {
    {TPacketTemplate::Arp, "ARP"},
    {TPacketTemplate::Tcp, "TCP"},
    {TPacketTemplate::Udp, "UDP"},
    {TPacketTemplate::Icmp, "ICMP"},
};

}  // namespace

std::string_view PacketTemplateCaption(TPacketTemplate kind) {
  for (const TTemplateRow& row : kRows)
    if (row.Kind == kind) return row.Caption;
  return {};
}

bool PacketTemplateFromName(std::string_view name, TPacketTemplate& kind) {
  for (const TTemplateRow& row : kRows) {
    std::string_view caption = row.Caption;
    // Captions are all upper case, so upper-casing each character of the name lets "tcp", "Tcp"
    // and "TCP" all match. A length mismatch is skipped before any character is compared.
    if (caption.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(name[i])) == caption[i];
    if (same) {
      kind = row.Kind;
      return true;
    }
  }
  return false;
}

TTemplateRandom::TTemplateRandom() : FEngine(std::random_device{}()) {}

uint16_t TTemplateRandom::Next() {
  // The upper bound is 65534, so 0xFFFF is never produced.
  return static_cast<uint16_t>(std::uniform_int_distribution<uint32_t>(0, 65534)(FEngine));
}

TTemplateRandom& TemplateRandom() {
  // As a function-local static, it is constructed and seeded once, on first use, even when first
  // called from several threads.
  static TTemplateRandom random;
  return random;
}

void MakeEthernetHeader(TBytes* stream, uint16_t etherType) {
  TBytes& out = Need(stream, "ethernet");
  PutZeros(out, 12);
  Put16(out, etherType);
}

void MakeArpHeader(TBytes* stream) {
  TBytes& out = Need(stream, "ARP");
  Put16(out, 1);       // hardware type: Ethernet
  Put16(out, 0x0800);  // protocol type: IPv4
  Put8(out, 6);
  Put8(out, 4);
  Put16(out, 1);  // request
  PutZeros(out, 6);
  PutBytes(out, {255, 255, 255, 255});
  PutZeros(out, 6);
  PutBytes(out, {255, 255, 255, 255});
}

void MakeIPv4Header(TBytes* stream, uint8_t protocol) {
  TBytes& out = Need(stream, "IP");
  Put8(out, 0x45);
  Put8(out, 0);
  // For example, protocol 17 gives 28: the 20-byte header plus the 8-byte UDP header. No payload
  // is counted.
  Put16(out, static_cast<uint16_t>(20 + TemplateTransportSize(protocol)));
  Put16(out, 0);  // identification
  Put16(out, 0);  // flags and fragment offset
  Put8(out, 99);  // time to live
  Put8(out, protocol);
  Put16(out, 0);  // header checksum, left to the checksum correction
  PutBytes(out, {127, 0, 0, 1});
  PutBytes(out, {127, 0, 0, 1});
}

void MakeTcpHeader(TBytes* stream) {
  TBytes& out = Need(stream, "TCP");
  const size_t at = out.size();
  PutZeros(out, 20);
  // Byte 12 holds the data offset in its high nibble. 0x50 means five 32-bit words, the 20 bytes
  // just appended.
  out[at + 12] = 0x50;  // data offset: five words
}

void MakeUdpHeader(TBytes* stream) {
  TBytes& out = Need(stream, "UDP");
  // The closed library's UDP generator filled this header in for ports 0 and 0 over 8 bytes:
  // ports 0, length 8 and checksum 0 is what it produced for that call.
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, 8);
  Put16(out, 0);
}

void MakeIcmpHeader(TBytes* stream, TTemplateRandom& random) {
  TBytes& out = Need(stream, "ICMP");
  Put8(out, 8);  // echo request
  Put8(out, 0);
  Put16(out, 0);  // checksum, left to the checksum correction
  const uint16_t identifier = random.Next();
  const uint16_t sequence = random.Next();
  Put16(out, identifier);
  Put16(out, sequence);
}

TBytes MakePacketTemplate(TPacketTemplate kind, TTemplateRandom& random) {
  TBytes frame;
  // 54 is the largest template (14 + 20 + 20 for TCP), so no template reallocates.
  frame.reserve(54);
  switch (kind) {
    case TPacketTemplate::Arp:
      MakeEthernetHeader(&frame, 0x0806);
      MakeArpHeader(&frame);
      break;
    case TPacketTemplate::Icmp:
      MakeEthernetHeader(&frame, 0x0800);
      MakeIPv4Header(&frame, 1);
      MakeIcmpHeader(&frame, random);
      break;
    case TPacketTemplate::Tcp:
      MakeEthernetHeader(&frame, 0x0800);
      MakeIPv4Header(&frame, 6);
      MakeTcpHeader(&frame);
      break;
    case TPacketTemplate::Udp:
      MakeEthernetHeader(&frame, 0x0800);
      MakeIPv4Header(&frame, 17);
      MakeUdpHeader(&frame);
      break;
  }
  return frame;
}

}  // namespace tw
