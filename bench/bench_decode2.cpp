// DecodeFrame on the application-layer frames that build the largest trees of their decoders: a
// DNS response with 20 compressed answers and a DHCP ACK with 30 options.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/decoders/decoders.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Appends v in network byte order, high byte first, so 0x1234 becomes the bytes 0x12, 0x34.
void Put16(TBytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
// Builds a big-endian 32-bit value from two Put16 calls, upper half first.
void Put32(TBytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v >> 16));
  Put16(b, static_cast<uint16_t>(v));
}
void PutName(TBytes& b, const std::string& dotted) {
  size_t start = 0;
  while (start < dotted.size()) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string::npos) dot = dotted.size();
    b.push_back(static_cast<uint8_t>(dot - start));
    // The casts turn the size_t offsets into iterator offsets for the label's characters, which
    // lie between start and the dot.
    b.insert(b.end(), dotted.begin() + static_cast<long>(start),
             dotted.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
  b.push_back(0);
}

// Ethernet II, IPv4 from 10.0.0.1 to 10.0.0.2 and UDP between the ports (checksum 0: not
// computed) around `payload`.
TBytes UdpFrame(uint16_t sport, uint16_t dport, const TBytes& payload) {
  TBytes f = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x00};
  // IPv4 total length covers the 20-byte IP header, the 8-byte UDP header and the payload; the
  // cast wraps any sum above 65535.
  const uint16_t total = static_cast<uint16_t>(20 + 8 + payload.size());
  TBytes ip = {0x45, 0, 0, 0, 0, 1, 0x40, 0, 64, 17, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
  ip[2] = static_cast<uint8_t>(total >> 8);
  ip[3] = static_cast<uint8_t>(total);
  // The header checksum is the one's-complement sum of the ten 16-bit words taken while the
  // checksum field is still zero; carries are folded back in, so 0x2ABCD becomes 0xABCD + 0x2 =
  // 0xABCF, and the complement is stored in bytes 10 and 11.
  uint32_t sum = 0;
  for (size_t i = 0; i < ip.size(); i += 2) sum += uint32_t(ip[i] << 8 | ip[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  ip[10] = static_cast<uint8_t>(~sum >> 8);
  ip[11] = static_cast<uint8_t>(~sum);
  f.insert(f.end(), ip.begin(), ip.end());
  Put16(f, sport);
  Put16(f, dport);
  // The UDP length counts its own 8-byte header plus the payload.
  Put16(f, static_cast<uint16_t>(8 + payload.size()));
  Put16(f, 0);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// A response for www.example.com with 20 answers: CNAME, then A and AAAA records, every
// name a compression pointer.
TBytes DnsResponse() {
  TBytes m;
  // Six 16-bit header fields make a 12-byte header, so the question name that follows starts at
  // offset 12.
  Put16(m, 0xBEEF);
  Put16(m, 0x8180);
  Put16(m, 1);
  Put16(m, 20);
  Put16(m, 0);
  Put16(m, 0);
  PutName(m, "www.example.com");
  Put16(m, 1);
  Put16(m, 1);
  for (int i = 0; i < 20; ++i) {
    // 0xC00C is a compression pointer to offset 12, where the question name was written.
    Put16(m, 0xC00C);  // www.example.com
    // Answer 0 is type 5, odd answers are type 1 and even ones type 28, so 20 answers give one
    // CNAME, ten A records (i = 1, 3, ..., 19) and nine AAAA records.
    const uint16_t type = i == 0 ? 5 : i % 2 ? 1 : 28;
    Put16(m, type);
    Put16(m, 1);
    Put32(m, 3600 + i);
    if (type == 5) {
      Put16(m, 6);
      // 0xC0 0x10 points to offset 16, four bytes into the question name past the "www" label, so
      // the target reuses "example.com".
      m.insert(m.end(), {3, 'c', 'd', 'n', 0xC0, 0x10});  // cdn.example.com
    } else if (type == 1) {
      Put16(m, 4);
      m.insert(m.end(), {192, 0, 2, static_cast<uint8_t>(i)});
    } else {
      Put16(m, 16);
      m.insert(m.end(),
               {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(i)});
    }
  }
  return UdpFrame(53, 40000, m);
}

// A DHCP ACK carrying 30 options of the usual kinds.
TBytes DhcpAck() {
  // The first four bytes plus the 32-bit value and two 16-bit fields below fill 12 bytes, and the
  // four addresses bring the message to 28.
  TBytes m = {2, 1, 6, 0};
  Put32(m, 0x3903F326);
  Put16(m, 0);
  Put16(m, 0);
  const uint8_t addresses[16] = {0, 0, 0, 0, 192, 168, 0, 10, 192, 168, 0, 1, 0, 0, 0, 0};
  m.insert(m.end(), addresses, addresses + 16);
  // Only the first 6 of the 16 hardware-address bytes are set; the rest stay zero, bringing the
  // message to 44 bytes.
  const uint8_t mac[16] = {0x00, 0x0b, 0x82, 0x01, 0xfc, 0x42};
  m.insert(m.end(), mac, mac + 16);
  // Zero padding of 192 bytes (64 + 128) fills the fixed part out to 236 bytes before the DHCP
  // magic cookie.
  m.resize(236, 0);
  Put32(m, 0x63825363);
  // Each option is written as code, one length byte and the data; lengths are taken from the data
  // size.
  auto option = [&m](uint8_t code, const TBytes& data) {
    m.push_back(code);
    m.push_back(static_cast<uint8_t>(data.size()));
    m.insert(m.end(), data.begin(), data.end());
  };
  option(53, {5});
  option(54, {192, 168, 0, 1});
  option(51, {0, 1, 0x51, 0x80});
  option(58, {0, 0, 0xa8, 0xc0});
  option(59, {0, 1, 0x27, 0x50});
  option(1, {255, 255, 255, 0});
  option(3, {192, 168, 0, 1, 192, 168, 0, 2});
  option(6, {192, 168, 0, 1, 8, 8, 8, 8});
  option(15, {'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'c', 'o', 'm'});
  option(28, {192, 168, 0, 255});
  option(42, {192, 168, 0, 1});
  option(44, {192, 168, 0, 1});
  option(46, {8});
  option(2, {0xff, 0xff, 0xf1, 0xf0});
  option(12, {'h', 'o', 's', 't', '1'});
  option(26, {0x05, 0xdc});
  option(23, {64});
  option(37, {64});
  option(19, {0});
  option(31, {1});
  option(33, {10, 2, 0, 0, 10, 0, 0, 254});
  option(21, {10, 1, 0, 0, 255, 255, 0, 0});
  option(25, {0x02, 0x40, 0x05, 0xdc});
  option(13, {0, 16});
  option(57, {0x05, 0xdc});
  option(61, {1, 0x00, 0x0b, 0x82, 0x01, 0xfc, 0x42});
  option(55, {1, 3, 6, 15, 28, 42, 44, 46, 51, 58, 59});
  option(43, {1, 4, 0, 0, 0, 1});
  option(66, {'t', 'f', 't', 'p'});
  option(67, {'b', 'o', 'o', 't', '.', 'i', 'm', 'g'});
  // Option 255 ends the option list.
  m.push_back(255);
  return UdpFrame(67, 68, m);
}

// The same tree is reused by every iteration, and the node counter reports the tree left by the
// last decode.
void Run(benchmark::State& state, const TBytes& frame) {
  tw::TDecodeTree tree;
  for (auto _ : state) {
    // The frame sizes here stay far below 65535, so the cast to uint16_t keeps them whole.
    tw::DecodeFrame(tree, frame.data(), static_cast<uint16_t>(frame.size()));
    benchmark::DoNotOptimize(tree.NodeCount());
  }
  state.counters["nodes"] = static_cast<double>(tree.NodeCount());
  // Every node was decoded: the last top-level node is not an error.
  if (tree.TopLevel().back()->ImageIndex() == tw::niError) state.SkipWithError("decode failed");
}

void BM_DecodeDnsResponse20Answers(benchmark::State& state) {
  Run(state, DnsResponse());
}
void BM_DecodeDhcpAck30Options(benchmark::State& state) {
  Run(state, DhcpAck());
}

}  // namespace

// Registered after the anonymous namespace, but the functions are still visible in this file.
BENCHMARK(BM_DecodeDnsResponse20Answers);
BENCHMARK(BM_DecodeDhcpAck30Options);
