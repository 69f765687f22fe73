// A synthetic mixed capture for the reconstruction benchmarks: many TCP sessions at once (web,
// mail and other services, a tenth over IPv6) with handshakes, requests, multi-segment responses,
// acknowledgements, some retransmitted and reordered segments and teardowns, between UDP and ARP
// frames. Checksums are filled in.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/shared/inet_checksum.h"

namespace tw::bench {

// Keeps a fixed pool of sessions. Each frame is either an unrelated UDP or ARP frame or the next
// step of one session drawn at random. A finished session is replaced in its own slot, so
// `concurrent` sessions stay open throughout.
class TTrafficGenerator {
 public:
  explicit TTrafficGenerator(uint32_t seed, size_t concurrent = 2000) : FRandom(seed) {
    FSessions.resize(concurrent);
    for (auto& s : FSessions) NewSession(s);
  }

  // Emits frames through sink(const uint8_t*, size_t) until `frames` were emitted.
  template <class Sink>
  void Generate(size_t frames, Sink&& sink) {
    for (size_t n = 0; n < frames; ++n) {
      // About 8% of frames are UDP or ARP; the rest advance a session.
      if (Chance(0.08)) {
        OtherFrame();
      } else {
        TSession& s = FSessions[FRandom() % FSessions.size()];
        Step(s);
      }
      // FFrame is rebuilt for the next frame, so the sink must copy the bytes it wants to keep.
      sink(FFrame.data(), FFrame.size());
    }
  }

  // Counts the TCP payload of every emitted segment, retransmitted and reordered copies included.
  uint64_t PayloadBytes() const { return FPayload; }

 private:
  struct TSession {
    bool V6 = false;
    uint8_t Client[16], Server[16];
    uint16_t ClientPort = 0, ServerPort = 0;
    uint32_t ClientSeq = 0, ServerSeq = 0;
    int State = 0;      // 0 SYN, 1 SYN+ACK, 2 ACK, 3 request, 4 response, 5.. teardown
    int Exchanges = 0;  // requests left
    uint32_t Left = 0;  // response bytes left
    // Server segments since the client last acknowledged; at 2 the client sends a pure ACK.
    int SinceAck = 0;
    bool HeldBack = false;  // a reordered segment waits to be sent
    // Sequence number and length of the held segment, sent at this session's next step.
    uint32_t HeldSeq = 0, HeldLen = 0;
  };

  std::mt19937 FRandom;
  std::vector<TSession> FSessions;
  std::vector<uint8_t> FFrame;
  uint16_t FNextPort = 1024;
  uint64_t FPayload = 0;

  // FRandom yields 0 to 2^32 - 1, so a draw falls below p * 2^32 with probability p. For example,
  // p = 0.08 gives a threshold of about 343,597,384.
  bool Chance(double p) { return FRandom() < p * 4294967296.0; }

  void NewSession(TSession& s) {
    s = TSession();
    s.V6 = Chance(0.1);
    uint32_t r = FRandom();
    std::memset(s.Client, 0, 16);
    std::memset(s.Server, 0, 16);
    // IPv6 addresses under 2001:db8::/32; the server's last byte is at most 63, so sessions share
    // 64 servers.
    if (s.V6) {
      const uint8_t prefix[4] = {0x20, 0x01, 0x0d, 0xb8};
      std::memcpy(s.Client, prefix, 4);
      std::memcpy(s.Server, prefix, 4);
      s.Client[15] = uint8_t(r);
      s.Client[14] = uint8_t(r >> 8);
      s.Server[13] = 0x80;
      s.Server[15] = uint8_t(r >> 16) & 63;
    } else {
      s.Client[0] = 10, s.Client[1] = uint8_t(r), s.Client[2] = uint8_t(r >> 8), s.Client[3] = 7;
      s.Server[0] = 172, s.Server[1] = 16, s.Server[2] = 1, s.Server[3] = uint8_t(r >> 16) & 63;
    }
    static const uint16_t kPorts[] = {80, 80, 80, 443, 443, 25, 110, 21, 8080, 5432};
    // 80 appears three times in ten and 443 twice, so those ports are the likeliest.
    s.ServerPort = kPorts[FRandom() % 10];
    s.ClientPort = FNextPort;
    // Client ports count up and wrap from 65535 to 1024, so a port repeats only after 64,512 new
    // sessions.
    FNextPort = FNextPort == 65535 ? 1024 : FNextPort + 1;
    s.ClientSeq = FRandom();
    s.ServerSeq = FRandom();
    // One to four request/response exchanges per session.
    s.Exchanges = 1 + int(FRandom() % 4);
  }

  void Step(TSession& s) {
    // The flags are 0x02 SYN, 0x12 SYN+ACK, 0x10 ACK, 0x18 PSH+ACK and 0x11 FIN+ACK. SYN and FIN
    // each use one sequence number; a pure ACK uses none.
    switch (s.State) {
      case 0:
        Emit(s, true, s.ClientSeq, 0x02, 0), s.ClientSeq++, s.State = 1;
        return;
      case 1:
        Emit(s, false, s.ServerSeq, 0x12, 0), s.ServerSeq++, s.State = 2;
        return;
      case 2:
        Emit(s, true, s.ClientSeq, 0x10, 0), s.State = 3;
        return;
      case 3: {
        // The request is 150 to 649 bytes; the response owed for it is 200 to 30,199 bytes.
        uint32_t len = 150 + FRandom() % 500;
        Emit(s, true, s.ClientSeq, 0x18, len);
        s.ClientSeq += len;
        s.Left = 200 + FRandom() % 30000;
        s.State = 4;
        return;
      }
      case 4: {
        if (s.HeldBack) {  // the segment that was overtaken
          Emit(s, false, s.HeldSeq, 0x10, s.HeldLen);
          s.HeldBack = false;
          if (s.Left == 0) s.State = --s.Exchanges > 0 ? 3 : 5;
          return;
        }
        if (s.SinceAck >= 2) {
          Emit(s, true, s.ClientSeq, 0x10, 0);
          s.SinceAck = 0;
          return;
        }
        uint32_t len = s.Left < 1448 ? s.Left : 1448;
        // Reordering happens only with more than two full segments left, so both swapped segments
        // are full-size. For example, with Left = 5000 the bytes 1448..2895 go first, the held
        // 0..1447 follow at the next step, and Left becomes 2104.
        if (len == 1448 && s.Left > 2 * 1448 && Chance(0.01)) {
          // Send the next segment first, this one afterwards.
          s.HeldBack = true, s.HeldSeq = s.ServerSeq, s.HeldLen = len;
          Emit(s, false, s.ServerSeq + len, 0x10, len);
          s.ServerSeq += 2 * len;
          s.Left -= 2 * len;
        } else {
          // The last segment of a response carries PSH.
          Emit(s, false, s.ServerSeq, len == s.Left ? 0x18 : 0x10, len);
          if (!Chance(0.01)) {  // else: sent again at the next step (a retransmission)
            s.ServerSeq += len;
            s.Left -= len;
          }
        }
        ++s.SinceAck;
        // Exchanges counts down; once it reaches 0 the client starts the teardown.
        if (s.Left == 0 && !s.HeldBack) s.State = --s.Exchanges > 0 ? 3 : 5;
        return;
      }
      case 5:
        Emit(s, true, s.ClientSeq, 0x11, 0), s.ClientSeq++, s.State = 6;
        return;
      case 6:
        Emit(s, false, s.ServerSeq, 0x11, 0), s.ServerSeq++, s.State = 7;
        return;
      default:
        // The client acknowledges the server's FIN, then the slot starts over at state 0 with new
        // addresses and ports.
        Emit(s, true, s.ClientSeq, 0x10, 0), NewSession(s);
        return;
    }
  }

  // Big-endian, the byte order of the network headers written here.
  static void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
  }
  static void Put32(uint8_t* p, uint32_t v) {
    Put16(p, uint16_t(v >> 16));
    Put16(p + 2, uint16_t(v));
  }

  void Emit(const TSession& s, bool fromClient, uint32_t seq, uint8_t flags, uint32_t len) {
    // The frame is 14 + IP header + 20 + payload bytes; a full IPv4 segment is 14 + 20 + 20 + 1448
    // = 1502 bytes.
    const size_t ipLen = s.V6 ? 40 : 20, tcpLen = 20 + len;
    FFrame.assign(14 + ipLen + tcpLen, 0);
    uint8_t* e = FFrame.data();
    const uint8_t macs[12] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E,
                              0x00, 0x50, 0x56, 0xC0, 0x00, 0x08};
    std::memcpy(e, macs, 12);
    Put16(e + 12, s.V6 ? 0x86DD : 0x0800);
    uint8_t* ip = e + 14;
    const uint8_t* src = fromClient ? s.Client : s.Server;
    const uint8_t* dst = fromClient ? s.Server : s.Client;
    if (s.V6) {
      ip[0] = 0x60;
      Put16(ip + 4, uint16_t(tcpLen));
      ip[6] = 6;
      ip[7] = 64;
      std::memcpy(ip + 8, src, 16);
      std::memcpy(ip + 24, dst, 16);
    } else {
      ip[0] = 0x45;
      Put16(ip + 2, uint16_t(20 + tcpLen));
      Put16(ip + 6, 0x4000);
      ip[8] = 64;
      ip[9] = 6;
      std::memcpy(ip + 12, src, 4);
      std::memcpy(ip + 16, dst, 4);
      // Computed after every other header field is set, while the checksum field is still zero.
      Put16(ip + 10, InternetChecksum(ip, 20));
    }
    uint8_t* t = ip + ipLen;
    Put16(t, fromClient ? s.ClientPort : s.ServerPort);
    Put16(t + 2, fromClient ? s.ServerPort : s.ClientPort);
    Put32(t + 4, seq);
    // With ACK set, the acknowledgement is the other side's current sequence number; a SYN carries
    // 0.
    Put32(t + 8, (flags & 0x10) ? (fromClient ? s.ServerSeq : s.ClientSeq) : 0);
    // A data offset of 5 words gives a 20-byte header with no options.
    t[12] = 5 << 4;
    t[13] = flags;
    Put16(t + 14, 65535);
    // Payload bytes depend only on the sequence number, so a retransmitted or reordered segment
    // carries the same bytes as any other copy of it.
    for (uint32_t i = 0; i < len; ++i) t[20 + i] = uint8_t('a' + (seq + i) % 26);
    // Computed last, over the filled payload, while the checksum field is still zero.
    Put16(t + 16, s.V6 ? PseudoHeaderChecksum6(t, src, dst, uint32_t(tcpLen), 6)
                       : PseudoHeaderChecksum(t, src, dst, uint16_t(tcpLen), 6));
    FPayload += len;
  }

  // A UDP datagram or an ARP request.
  void OtherFrame() {
    if (Chance(0.5)) {
      // The ARP frame has a broadcast destination and EtherType 0x0806; all its other bytes are
      // zero.
      FFrame.assign(60, 0);
      std::memset(FFrame.data(), 0xFF, 6);
      Put16(FFrame.data() + 12, 0x0806);
      return;
    }
    FFrame.assign(14 + 20 + 8 + 60, 0x41);
    uint8_t* ip = FFrame.data() + 14;
    Put16(FFrame.data() + 12, 0x0800);
    ip[0] = 0x45;
    Put16(ip + 2, 20 + 8 + 60);
    ip[8] = 64;
    ip[9] = 17;
    const uint8_t addrs[8] = {10, 0, 0, 53, 10, 9, 8, 7};
    std::memcpy(ip + 12, addrs, 8);
    Put16(ip + 10, InternetChecksum(ip, 20));
    // UDP from port 53 to port 40000, with length 8 + 60 = 68 and checksum 0.
    Put16(ip + 20, 53);
    Put16(ip + 22, 40000);
    Put16(ip + 24, 68);
    Put16(ip + 26, 0);
  }
};

}  // namespace tw::bench
