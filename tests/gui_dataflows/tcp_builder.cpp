/*
 * Builds Ethernet/IPv4/TCP frames for a scripted conversation: `TTcpTalk` keeps both sides'
 * addresses, ports and sequence numbers, and `Open`, `Client` and `Server` each append frames
 * built by `Frame`, which advances the sending side's sequence number. Calls must follow the order
 * of the conversation, because each frame acknowledges the other side's current sequence number.
 * `StoreFrames` then writes the frames into the capture list.
 */
#include "tests/gui_dataflows/tcp_builder.h"

#include <arpa/inet.h>

#include <cstring>

#include "core/shared/capture_list.h"

namespace tw::test {

TTcpTalk::TTcpTalk(const char* client, uint16_t clientPort, const char* server, uint16_t serverPort)
    : FClientPort(clientPort), FServerPort(serverPort) {
  inet_pton(AF_INET, client, FClientIP);
  inet_pton(AF_INET, server, FServerIP);
}

std::vector<uint8_t> TTcpTalk::Frame(bool fromClient, uint8_t flags, std::string_view data) {
  // 14-byte Ethernet, 20-byte IPv4 and 20-byte TCP headers plus the payload, so 5 payload bytes
  // give 59 bytes. The zero fill leaves the checksums and the ID and fragment fields at zero.
  std::vector<uint8_t> f(14 + 20 + 20 + data.size(), 0);
  // Only the first byte of each MAC is set: 02 for the client, 04 for the server.
  f[0] = fromClient ? 0x02 : 0x04;  // destination and source MACs
  f[6] = fromClient ? 0x04 : 0x02;
  f[12] = 0x08;  // IPv4
  uint8_t* ip = f.data() + 14;
  // 0x45 means version 4 with a 5-word (20-byte) header; the total length counts IP, TCP and
  // payload, but not Ethernet.
  ip[0] = 0x45;
  uint16_t total = static_cast<uint16_t>(40 + data.size());
  ip[2] = total >> 8;
  ip[3] = total & 0xFF;
  ip[8] = 64;
  ip[9] = 6;
  std::memcpy(ip + 12, fromClient ? FClientIP : FServerIP, 4);
  std::memcpy(ip + 16, fromClient ? FServerIP : FClientIP, 4);
  uint8_t* tcp = ip + 20;
  uint16_t sport = fromClient ? FClientPort : FServerPort;
  uint16_t dport = fromClient ? FServerPort : FClientPort;
  // Taken by reference so the sender's counter advances at the end, while `ack` copies the peer's
  // current value.
  uint32_t& seq = fromClient ? FClientSeq : FServerSeq;
  uint32_t ack = fromClient ? FServerSeq : FClientSeq;
  tcp[0] = sport >> 8;
  tcp[1] = sport & 0xFF;
  tcp[2] = dport >> 8;
  tcp[3] = dport & 0xFF;
  uint32_t nseq = htonl(seq), nack = htonl(ack);
  std::memcpy(tcp + 4, &nseq, 4);
  std::memcpy(tcp + 8, &nack, 4);
  // Data offset of 5 words (no options); the window field is 0xFFFF.
  tcp[12] = 0x50;
  tcp[13] = flags;
  tcp[14] = 0xFF;
  tcp[15] = 0xFF;
  if (!data.empty()) std::memcpy(tcp + 20, data.data(), data.size());
  // SYN uses one sequence number. Trace of `Open`: the client SYN carries seq 1000, then the
  // counter is 1001; the SYN+ACK carries seq 50000 with ack 1001; the final ACK carries seq 1001
  // with ack 50001.
  seq += static_cast<uint32_t>(data.size()) + ((flags & 0x02) ? 1 : 0);
  return f;
}

TTcpTalk& TTcpTalk::Open() {
  // Flags 0x02 SYN, 0x12 SYN+ACK, 0x10 ACK.
  FFrames.push_back(Frame(true, 0x02, {}));
  FFrames.push_back(Frame(false, 0x12, {}));
  FFrames.push_back(Frame(true, 0x10, {}));
  return *this;
}

TTcpTalk& TTcpTalk::Client(std::string_view data) {
  // 0x18 is PSH+ACK, used for every data segment.
  FFrames.push_back(Frame(true, 0x18, data));
  return *this;
}

TTcpTalk& TTcpTalk::Server(std::string_view data) {
  FFrames.push_back(Frame(false, 0x18, data));
  return *this;
}

void StoreFrames(const std::vector<std::vector<uint8_t>>& frames) {
  for (const auto& f : frames) StorePacket(f.data(), static_cast<uint16_t>(f.size()), 0);
}

}  // namespace tw::test
