// Every decoder entry point and caption table of the decoders, and the frame-level functions.
//
// Calling convention: every decoder receives a TDecodeScope: the tree, a pointer to the first
// byte of its header, the number of captured bytes from there to the end of the frame, the
// offset of its header within the frame (both 16-bit) and the node its header node goes under
// (null: a top-level node), followed by what its layer needs besides (the IP context, a
// declared length, counters it adds to). A decoder hands its payload on with the scope after
// its header (TCursor::Scope): the pointer just past its header, the remaining count minus its
// header length and its offset plus its header length.
//
// Decoders only read the frame's bytes, never outside [data, data + length), and never write
// them: a decode is safe while other threads read the same record. Failures are TDecodeError
// exceptions carrying the user's message; nodes added before a failure stay in the tree, and
// DecodeFrame turns the error into the red-cross node.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/decoders/decode_tree.h"

namespace tw {

// ---- Scope and IP context --------------------------------------------------------------

// Where a decoder's header lies and where its nodes go: `Length` captured bytes at `Data`, which
// start at frame offset `Offset`; the header node goes under `Parent` (null: a top-level node).
struct TDecodeScope {
  TDecodeTree& Tree;
  TDecodeNode* Parent;
  const uint8_t* Data;
  uint16_t Length;
  uint16_t Offset;
};

// What the IP layer tells the protocol it carries.
struct TIpContext {
  // 16-byte buffers: an IPv6 address as stored, or an IPv4 address in the first four bytes
  // followed by twelve zero bytes.
  const uint8_t* Source16;
  const uint8_t* Destination16;
  bool IsIPv6;
  // The datagram is the first fragment of several: its payload is not all here.
  bool MoreFragments;
  // The payload length the IP header declares.
  uint16_t DeclaredLength;
};

// ---- Frame level -------------------------------------------------------------------------

enum TFrameKind : int {
  fkEthernetII = 1,  // Ethernet II
  fk8023LLC = 2,     // IEEE 802.3 with an IEEE 802.2 LLC header
  fk8023Raw = 3,     // IEEE 802.3 raw (Novell: IPX right after the length)
  fkCiscoISL = 4,    // Cisco ISL
};

// Tells the four kinds of Ethernet framing apart. Fails with "Insufficient packet length".
TFrameKind ClassifyFrame(const uint8_t* bytes, uint16_t length);
// Rebuilds `tree` for one frame. The first decoding error becomes a last top-level node with
// the error's message and icon 11.
void DecodeFrame(TDecodeTree& tree, const uint8_t* bytes, uint16_t length);
// The text of the packet list's "Frame" column. Fails with "Insufficient packet length".
std::string_view GetUniversalPacketType(const uint8_t* bytes, uint16_t length);
// The caption of an EtherType (or frame-kind value) from the short or the long table;
// "Unknown" for a value in neither.
std::string_view EtherTypeName(uint16_t value, bool shortName);

// ---- Link layer (packet_ethernet, packet_vlan, packet_llc) ----------------------------------

void DecodeEthernetII(const TDecodeScope& scope);
void DecodeEthernet8023(const TDecodeScope& scope);
void DecodeEthernetRaw(const TDecodeScope& scope);
void DecodeVLAN(bool embedded, const TDecodeScope& scope);
void DecodeLLC(const TDecodeScope& scope);
void DecodeSNAP(const TDecodeScope& scope);
std::string_view LlcSapName(uint8_t sap);

// ---- ARP (packet_arp) ----------------------------------------------------------------------

void DecodeARP(const TDecodeScope& scope);
std::string ArpHardwareTypeName(uint16_t value);
std::string ArpOperationName(uint16_t value);

// ---- IPv4 (packet_ip) ----------------------------------------------------------------------

// `embedded`: the datagram is the one an ICMP error quotes.
void DecodeIPv4(const TDecodeScope& scope, bool embedded);
// "TCP", "UDP", ...; "Unknown (0x%x)" for unnamed numbers.
std::string IpProtocolName(uint8_t protocol);
std::string_view IpVersionName(uint8_t version);
std::string_view IpPrecedenceName(uint8_t typeOfService);
std::string IpOptionName(uint8_t type);
std::string IpSecurityName(uint16_t level);

// ---- IPv6 (packet_ipv6) --------------------------------------------------------------------

void DecodeIPv6(const TDecodeScope& scope);
// Extension headers: each adds its length to `consumed` and stores its next-header field into
// `next`. The IPv6 decoder gives them a scope without parent: their header nodes are top-level.
void DecodeIPv6Options(const TDecodeScope& scope, uint16_t& consumed, uint8_t& next);
void DecodeIPv6Routing(const TDecodeScope& scope, uint16_t& consumed, uint8_t& next);
void DecodeIPv6Fragment(const TDecodeScope& scope, uint16_t& consumed, uint8_t& next,
                        uint16_t& fragmentOffsetSum);
// The eight groups in lower-case hex, the first longest run of zero groups as "::".
std::string IPv6AddressText(const uint8_t* address16);

// ---- ICMP (packet_icmp) and ICMPv6 (packet_icmpv6) ------------------------------------------

void DecodeICMP(const TDecodeScope& scope, const TIpContext& ip);
std::string_view IcmpTypeName(uint8_t type);
std::string_view IcmpCodeName(uint8_t type, uint8_t code);

void DecodeICMPv6(const TDecodeScope& scope, const TIpContext& ip);
std::string_view Icmpv6TypeName(uint8_t type);

// ---- IGMP (packet_igmp) --------------------------------------------------------------------

void DecodeIGMP(const TDecodeScope& scope, const TIpContext& ip);

// ---- TCP (packet_tcp) and UDP (packet_udp) --------------------------------------------------

void DecodeTCP(const TDecodeScope& scope, const TIpContext& ip);
std::string TcpOptionName(uint8_t kind);
void DecodeUDP(const TDecodeScope& scope, const TIpContext& ip);

// ---- DNS (packet_dns) and DHCP (packet_dhcp) -----------------------------------------------

// The scope's bytes are the captured part of the message; `length` is the message length as the
// UDP layer states it.
void DecodeDNS(const TDecodeScope& scope, uint16_t length);
void DecodeDHCP(const TDecodeScope& scope, uint16_t length);

// ---- IPsec (packet_ipsec) ------------------------------------------------------------------

// Each adds its size to `consumed` and stores the protocol that follows into `next` (ESP: 255).
void DecodeAH(const TDecodeScope& scope, uint16_t& consumed, uint8_t& next);
void DecodeESP(const TDecodeScope& scope, uint16_t& consumed, uint8_t& next);

// ---- IPX family (packet_ipx) ---------------------------------------------------------------

void DecodeIPX(const TDecodeScope& scope);
// Sub-protocols: given the bytes after the IPX header, they add what they decoded to
// `consumed`. Each appends its header node as a new top-level node (the scope's parent is not
// used).
void DecodeSPX(const TDecodeScope& scope, uint16_t& consumed);
void DecodeIpxRip(const TDecodeScope& scope, uint16_t& consumed);
void DecodeIpxSap(const TDecodeScope& scope, uint16_t& consumed);
void DecodeIpxMessage(const TDecodeScope& scope, uint16_t& consumed);
void DecodeIpxSerialization(const TDecodeScope& scope, uint16_t& consumed);
std::string_view IpxPacketTypeName(uint8_t type);

}  // namespace tw
