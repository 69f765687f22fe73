// Synthetic frames for the decoder and summary benchmarks: a mix like a typical capture
// (mostly TCP over IPv4, some UDP, ARP, ICMP and IPv6), checksums filled in.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/shared/inet_checksum.h"

namespace tw::bench {

using TFrame = std::vector<uint8_t>;

// Writes v in network byte order, high byte first: 0x0800 gives p[0] = 0x08 and p[1] = 0x00. The
// caller must provide two writable bytes.
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// Writes the high half first, so the four bytes come out big-endian.
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v >> 16));
  Put16(p + 2, static_cast<uint16_t>(v));
}

// Ethernet II + IPv4 + TCP (with MSS, SACK-permitted, timestamps, window scale options) and
// `payload` bytes: 14 + 20 + 40 + payload bytes.
inline TFrame TcpFrame(uint16_t sport, uint16_t dport, uint32_t seq, size_t payload) {
  // The 40 bytes are the 20-byte fixed TCP header plus 20 option bytes. This must match the data
  // offset of 10 words written into t[12].
  const size_t tcpLen = 40 + payload;
  // Every header byte is overwritten below, so only the payload keeps the 0x61 fill.
  TFrame f(14 + 20 + tcpLen, 0x61);
  uint8_t* e = f.data();
  const uint8_t macs[12] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E, 0x00, 0x50, 0x56, 0xC0, 0x00, 0x08};
  std::memcpy(e, macs, 12);
  Put16(e + 12, 0x0800);
  uint8_t* ip = e + 14;
  ip[0] = 0x45;
  ip[1] = 0;
  // Total length is cast to 16 bits, so it only holds while the payload stays below about 65,460
  // bytes. MixedFrames passes at most 1460.
  Put16(ip + 2, static_cast<uint16_t>(20 + tcpLen));
  Put16(ip + 4, 0x1234);
  Put16(ip + 6, 0x4000);
  ip[8] = 64;
  ip[9] = 6;
  // The header checksum covers this field, so it must be zero while InternetChecksum runs two
  // steps later.
  Put16(ip + 10, 0);
  const uint8_t addrs[8] = {192, 168, 1, 20, 93, 184, 216, 34};
  std::memcpy(ip + 12, addrs, 8);
  Put16(ip + 10, InternetChecksum(ip, 20));
  uint8_t* t = ip + 20;
  Put16(t, sport);
  Put16(t + 2, dport);
  Put32(t + 4, seq);
  Put32(t + 8, seq ^ 0x5A5A5A5A);
  // The data offset goes in the high nibble: 10 words of four bytes is 40 bytes.
  t[12] = 10 << 4;
  // These flags are ACK and PSH. The two zero fields that follow are the checksum, cleared before
  // it is computed, and the urgent pointer.
  t[13] = 0x18;
  Put16(t + 14, 501);
  Put16(t + 16, 0);
  Put16(t + 18, 0);
  const uint8_t options[20] = {2, 4, 5, 0xB4, 4, 2, 8, 10, 0, 0, 0, 1, 0, 0, 0, 2, 1, 3, 3, 7};
  std::memcpy(t + 20, options, 20);
  // Computed last, once every byte of the segment is in place, from the segment, both addresses,
  // tcpLen and protocol 6.
  Put16(t + 16, PseudoHeaderChecksum(t, ip + 12, ip + 16, static_cast<uint16_t>(tcpLen), 6));
  return f;
}

inline TFrame UdpFrame(uint16_t sport, uint16_t dport, size_t payload) {
  // This reuses the Ethernet and IPv4 headers and the two ports, which sit where UDP expects them.
  // After the resize, payload bytes up to offset 74 still hold what TcpFrame wrote. Only the bytes
  // past it get 0x41.
  TFrame f = TcpFrame(sport, dport, 0, 0);
  f.resize(14 + 20 + 8 + payload, 0x41);
  uint8_t* ip = f.data() + 14;
  // 28 is the 20-byte IPv4 header plus the 8-byte UDP header.
  Put16(ip + 2, static_cast<uint16_t>(28 + payload));
  ip[9] = 17;
  Put16(ip + 10, 0);
  Put16(ip + 10, InternetChecksum(ip, 20));
  uint8_t* u = ip + 20;
  Put16(u + 4, static_cast<uint16_t>(8 + payload));
  // The checksum field is zeroed before the sum over the datagram, as in TcpFrame.
  Put16(u + 6, 0);
  Put16(u + 6, PseudoHeaderChecksum(u, ip + 12, ip + 16, static_cast<uint16_t>(8 + payload), 17));
  return f;
}

inline TFrame ArpFrame() {
  // The frame is 60 bytes of zeros with only the first 22 bytes set from head.
  TFrame f(60, 0);
  const uint8_t head[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x1B, 0x21, 0x3C, 0x4D,
                          0x5E, 0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01};
  std::memcpy(f.data(), head, sizeof head);
  return f;
}

inline TFrame IcmpFrame() {
  // A 98-byte frame (14 + 20 + 8 + 56). Only the protocol, the IPv4 checksum and the type byte at
  // ip[20] are rewritten. The bytes after the type keep what UdpFrame wrote.
  TFrame f = UdpFrame(0, 0, 56);
  uint8_t* ip = f.data() + 14;
  ip[9] = 1;
  Put16(ip + 10, 0);
  Put16(ip + 10, InternetChecksum(ip, 20));
  ip[20] = 8;
  return f;
}

inline TFrame Tcp6Frame(uint16_t sport, uint16_t dport, size_t payload) {
  // Only the fields set below are written. The MAC addresses, both IPv6 addresses and the
  // remaining TCP fields stay 0x33.
  TFrame f(14 + 40 + 20 + payload, 0x33);
  Put16(f.data() + 12, 0x86DD);
  uint8_t* ip = f.data() + 14;
  ip[0] = 0x60;
  Put16(ip + 4, static_cast<uint16_t>(20 + payload));
  ip[6] = 6;
  ip[7] = 64;
  uint8_t* t = ip + 40;
  Put16(t, sport);
  Put16(t + 2, dport);
  // A data offset of 5 words gives a 20-byte header with no options.
  t[12] = 5 << 4;
  return f;
}

// A mixed list of `count` frames, about 550 bytes a frame on average.
inline std::vector<TFrame> MixedFrames(size_t count, uint32_t seed = 7) {
  // The seed is fixed, so a given count and seed always yield the same list.
  std::mt19937 rng(seed);
  std::vector<TFrame> frames;
  frames.reserve(count);
  const uint16_t services[] = {80, 443, 22, 25, 110, 993, 3389, 8080};
  for (size_t i = 0; i < count; ++i) {
    // r selects the kind: 0-61 TCP, 62-79 UDP, 80-89 IPv6, 90-94 ARP, and 95-99 ICMP.
    const unsigned r = rng() % 100;
    // The ephemeral port falls in 32768 to 60767.
    const uint16_t ephemeral = static_cast<uint16_t>(32768 + rng() % 28000);
    const uint16_t service = services[rng() % 8];
    if (r < 62) {
      // Full-size data, small acknowledgements.
      const size_t payload = rng() % 3 == 0 ? 0 : (rng() % 2 ? 1460 : rng() % 1460);
      // The connection's direction is chosen at random, client to service or service to client.
      if (rng() % 2)
        frames.push_back(TcpFrame(ephemeral, service, rng(), payload));
      else
        frames.push_back(TcpFrame(service, ephemeral, rng(), payload));
    } else if (r < 80) {
      // The destination is 53 or 123, with a payload of 20 to 419 bytes.
      frames.push_back(UdpFrame(ephemeral, rng() % 2 ? 53 : 123, 20 + rng() % 400));
    } else if (r < 90) {
      frames.push_back(Tcp6Frame(ephemeral, service, rng() % 1200));
    } else if (r < 95) {
      frames.push_back(ArpFrame());
    } else {
      frames.push_back(IcmpFrame());
    }
  }
  return frames;
}

}  // namespace tw::bench
