// Reading a TCP segment out of a frame: link layer, IPv4 or IPv6, TCP header, payload. The
// TCP session manager uses this; every read is bounds-checked because every length in a frame
// is attacker-controlled.
#pragma once

#include <cstdint>
#include <span>

#include "core/shared/ip_util.h"
#include "core/shared/link_header.h"

namespace tw {

// TCP flag bits.
enum : uint8_t {
  kTcpFin = 0x01,
  kTcpSyn = 0x02,
  kTcpRst = 0x04,
  kTcpPsh = 0x08,
  kTcpAck = 0x10,
  kTcpUrg = 0x20
};

struct TTcpSegment {
  TIPAddr Src;
  TIPAddr Dst;
  uint16_t SrcPort = 0;
  uint16_t DstPort = 0;
  uint32_t Seq = 0;
  uint32_t Ack = 0;
  uint8_t Flags = 0;
  const uint8_t* Payload = nullptr;
  uint32_t PayloadLen = 0;   // payload bytes present in the frame
  uint32_t DeclaredLen = 0;  // payload length the IP header states (more when the frame was cut)
};

enum class TTcpParseResult : uint8_t {
  Ok,
  NotTcp,          // not IPv4/IPv6 carrying TCP
  Malformed,       // a header is cut short or inconsistent
  Fragment,        // an IP fragment (fragments are not reassembled)
  BadIpChecksum,   // checked and wrong
  BadTcpChecksum,  // checked and wrong
};

// Reads the TCP segment of `frame`. Checksums are verified only when asked; a TCP checksum of a
// segment whose frame was cut short cannot be verified and passes.
TTcpParseResult ParseTcpFrame(std::span<const uint8_t> frame, TMediumType medium, bool checkIpSum,
                              bool checkTcpSum, TTcpSegment& out);

}  // namespace tw
