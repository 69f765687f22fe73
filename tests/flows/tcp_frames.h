// Hand-made Ethernet frames carrying TCP segments, with correct checksums, for the flow tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/flows/decoder_item.h"
#include "core/flows/tcp_frame.h"
#include "core/shared/ip_util.h"

namespace tw::test {

struct TEndpoint {
  TIPAddr Addr;
  uint16_t Port;
};

TEndpoint Ep(const std::string& addr, uint16_t port);

// An Ethernet II frame: IPv4 or IPv6 by the endpoints' addresses, then TCP with `payload`.
std::vector<uint8_t> TcpFrame(const TEndpoint& src, const TEndpoint& dst, uint32_t seq,
                              uint32_t ack, uint8_t flags, std::string_view payload);

// A conversation between a client and a server, written segment by segment.
struct TConversation {
  TEndpoint Client, Server;
  std::vector<std::vector<uint8_t>> Frames;

  TConversation& C(uint32_t seq, uint32_t ack, uint8_t flags, std::string_view data = {}) {
    Frames.push_back(TcpFrame(Client, Server, seq, ack, flags, data));
    return *this;
  }
  TConversation& S(uint32_t seq, uint32_t ack, uint8_t flags, std::string_view data = {}) {
    Frames.push_back(TcpFrame(Server, Client, seq, ack, flags, data));
    return *this;
  }
};

// The concatenated bytes of one direction of a flow.
std::string Stream(const TDecoderItem& flow, TFlowDirection direction);

}  // namespace tw::test
