// Hand-made frames for the window tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::test {

// High byte first, the order network headers use.
inline void Put16(std::vector<uint8_t>& f, uint16_t v) {
  f.push_back(static_cast<uint8_t>(v >> 8));
  f.push_back(static_cast<uint8_t>(v));
}
// Written as two 16-bit halves, high half first, so the result is big-endian.
inline void Put32(std::vector<uint8_t>& f, uint32_t v) {
  Put16(f, static_cast<uint16_t>(v >> 16));
  Put16(f, static_cast<uint16_t>(v));
}

// Ethernet II + IPv4 (10.0.0.<src> -> 10.0.0.<dst>) + TCP with a payload.
inline std::vector<uint8_t> TcpFrame(uint16_t sport, uint16_t dport, uint32_t seq, uint32_t ack,
                                     const std::string& payload, uint8_t src = 1, uint8_t dst = 2) {
  // Two six-byte MAC addresses, followed by the EtherType 0x0800 pushed next.
  std::vector<uint8_t> f = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  Put16(f, 0x0800);
  // 20 bytes of IPv4 header plus 20 of TCP header plus the payload. A 16-byte payload gives 56
  // here and a 70-byte frame after the 14 Ethernet bytes.
  const uint16_t total = static_cast<uint16_t>(20 + 20 + payload.size());
  // 0x45 gives a 20-byte IPv4 header with no options, matching the 20 counted in total.
  f.insert(f.end(), {0x45, 0x00});
  Put16(f, total);
  f.insert(f.end(), {0x12, 0x34, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00, 10, 0, 0, src, 10, 0, 0, dst});
  Put16(f, sport);
  Put16(f, dport);
  Put32(f, seq);
  Put32(f, ack);
  // With a 20-byte TCP header, the payload starts at byte 54 of the frame (14 + 20 + 20). The hex
  // tests select from that offset.
  f.insert(f.end(), {0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00});
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// Ethernet II + ARP request.
inline std::vector<uint8_t> ArpFrame() {
  std::vector<uint8_t> f = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xAA, 0xBB, 0xCC, 0xDD,
                            0x01, 0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01,
                            0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 10,   0,    0,    1,    0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 10,   0,    0,    9};
  return f;
}

}  // namespace tw::test
