// Hand-made Ethernet/IPv4/TCP frames for the Data Flows page tests: a client and a server
// exchanging data after a handshake. Checksums are left zero (the reconstruction accepts them
// by default).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw::test {

class TTcpTalk {
 public:
  TTcpTalk(const char* client, uint16_t clientPort, const char* server, uint16_t serverPort);
  // Handshake frames (SYN, SYN+ACK, ACK).
  TTcpTalk& Open();
  TTcpTalk& Client(std::string_view data);
  TTcpTalk& Server(std::string_view data);
  const std::vector<std::vector<uint8_t>>& Frames() const { return FFrames; }

 private:
  std::vector<uint8_t> Frame(bool fromClient, uint8_t flags, std::string_view data);
  uint8_t FClientIP[4], FServerIP[4];
  uint16_t FClientPort, FServerPort;
  uint32_t FClientSeq = 1000, FServerSeq = 50000;
  std::vector<std::vector<uint8_t>> FFrames;
};

// Stores every frame into the capture list.
void StoreFrames(const std::vector<std::vector<uint8_t>>& frames);

}  // namespace tw::test
