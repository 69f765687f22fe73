/*
 * Builds one Ethernet frame per TCP segment and pulls one direction's bytes out of a decoded flow.
 * TcpFrame sizes a zeroed buffer, then writes the Ethernet, IP and TCP headers in turn. Each
 * checksum is computed only after every byte it covers is in place. The IP version comes from the
 * source address alone.
 */
#include "tests/flows/tcp_frames.h"

#include <gtest/gtest.h>

#include "core/shared/inet_checksum.h"

namespace tw::test {

TEndpoint Ep(const std::string& addr, uint16_t port) {
  TEndpoint e;
  EXPECT_TRUE(TIPAddr::Parse(addr, e.Addr)) << addr;
  e.Port = port;
  return e;
}

namespace {

// Network byte order: high byte first.
void Put16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
  b[off] = uint8_t(v >> 8);
  b[off + 1] = uint8_t(v);
}
void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  Put16(b, off, uint16_t(v >> 16));
  Put16(b, off + 2, uint16_t(v));
}

}  // namespace

std::vector<uint8_t> TcpFrame(const TEndpoint& src, const TEndpoint& dst, uint32_t seq,
                              uint32_t ack, uint8_t flags, std::string_view payload) {
  const bool v6 = src.Addr.Ver == atIPv6;
  const size_t ipLen = v6 ? 40 : 20;
  const size_t tcpLen = 20 + payload.size();
  // With IPv4 and a 3-byte payload this is 14 + 20 + 23 = 57 bytes. Fields never written stay
  // zero, including each checksum field while it is being summed.
  std::vector<uint8_t> f(14 + ipLen + tcpLen, 0);
  for (int i = 0; i < 6; ++i) {
    f[i] = 0x02;
    f[6 + i] = 0x04;
  }
  Put16(f, 12, v6 ? 0x86DD : 0x0800);
  size_t ip = 14;
  if (v6) {
    f[ip] = 0x60;
    Put16(f, ip + 4, uint16_t(tcpLen));
    f[ip + 6] = 6;
    f[ip + 7] = 64;
    std::copy(src.Addr.V6Addr, src.Addr.V6Addr + 16, f.begin() + ip + 8);
    std::copy(dst.Addr.V6Addr, dst.Addr.V6Addr + 16, f.begin() + ip + 24);
  } else {
    f[ip] = 0x45;
    Put16(f, ip + 2, uint16_t(ipLen + tcpLen));
    f[ip + 8] = 64;
    f[ip + 9] = 6;
    std::copy(src.Addr.V4Addr, src.Addr.V4Addr + 4, f.begin() + ip + 12);
    std::copy(dst.Addr.V4Addr, dst.Addr.V4Addr + 4, f.begin() + ip + 16);
    // This must follow the address copies, since the header checksum covers all 20 bytes.
    Put16(f, ip + 10, InternetChecksum(f.data() + ip, 20));
  }
  size_t t = ip + ipLen;
  Put16(f, t, src.Port);
  Put16(f, t + 2, dst.Port);
  Put32(f, t + 4, seq);
  Put32(f, t + 8, ack);
  // A data offset of 5 words makes a 20-byte header with no options.
  f[t + 12] = 5 << 4;
  f[t + 13] = flags;
  Put16(f, t + 14, 65535);
  std::copy(payload.begin(), payload.end(), f.begin() + t + 20);
  // This comes last because the checksum covers the payload copied just above.
  Put16(f, t + 16,
        v6 ? PseudoHeaderChecksum6(f.data() + t, src.Addr.V6Addr, dst.Addr.V6Addr, uint32_t(tcpLen),
                                   6)
           : PseudoHeaderChecksum(f.data() + t, src.Addr.V4Addr, dst.Addr.V4Addr, uint16_t(tcpLen),
                                  6));
  return f;
}

// Chunks are joined in DataList order, and those of the other direction are skipped.
std::string Stream(const TDecoderItem& flow, TFlowDirection direction) {
  std::string out;
  for (const TDecoderData& chunk : flow.DataList())
    if (chunk.Direction() == direction) out.append(chunk.Bytes().begin(), chunk.Bytes().end());
  return out;
}

}  // namespace tw::test
