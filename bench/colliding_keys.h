// Captures made to collide: hosts and TCP sessions whose keys share a home slot under the hashes
// the host tables and the session index used before they were keyed (fixed functions anyone can
// compute), in groups of a thousand, beside a control capture of as many ordinary ones. With a
// fixed hash every lookup of such a key walked its whole group; with the keyed hash the crafted
// keys spread like any others, so the two captures cost the same.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tw::bench {

// The host tables' hash before it was keyed: a home slot is its top bits.
inline uint64_t UnkeyedHostHash(uint64_t key) {
  uint64_t p = key * 0x9E3779B97F4A7C15ull;
  p ^= p >> 29;
  return p * 0xBF58476D1CE4E5B9ull;
}

// The session index's hash before it was keyed, over the key's five words (the lower address,
// the higher one, each in 16 bytes, their ports and the address version): a home slot is its
// bottom bits.
inline uint64_t UnkeyedSessionHash(const uint64_t (&words)[5]) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (uint64_t w : words) {
    h ^= w;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h;
}

// Of the candidates 0 .. 2^24 - 1, `groups` groups of `perGroup` whose homes (`home(c)`) are
// equal within each group: the fullest homes first.
template <class Home>
std::vector<uint32_t> CollidingCandidates(size_t groups, size_t perGroup, uint32_t homes,
                                          Home&& home) {
  constexpr uint32_t kCandidates = 1u << 24;
  std::vector<uint32_t> count(homes, 0);
  for (uint32_t c = 0; c < kCandidates; ++c) ++count[home(c)];
  std::vector<uint32_t> order(homes);
  for (uint32_t h = 0; h < homes; ++h) order[h] = h;
  std::partial_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(groups), order.end(),
                    [&](uint32_t a, uint32_t b) { return count[a] > count[b]; });
  std::vector<size_t> taken(homes, 0);
  std::vector<uint8_t> wanted(homes, 0);
  for (size_t g = 0; g < groups; ++g) wanted[order[g]] = 1;
  std::vector<uint32_t> out;
  for (uint32_t c = 0; c < kCandidates && out.size() < groups * perGroup; ++c) {
    const uint32_t h = home(c);
    if (wanted[h] && taken[h] < perGroup) {
      ++taken[h];
      out.push_back(c);
    }
  }
  return out;
}

// Hosts: candidate c is the MAC address 02-00-00-xx-xx-xx and the IPv4 address 10.x.x.x with the
// 24 bits of c in the x's; their keys as the host tables form them (the address bytes read as a
// little-endian number). The table of `hosts` hosts has 2^bits slots (at most half full).
inline uint64_t HostMacKey(uint32_t c) {
  const uint8_t mac[8] = {0x02, 0, 0, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0, 0};
  uint64_t key;
  std::memcpy(&key, mac, 8);
  return key;
}
inline uint64_t HostIpKey(uint32_t c) {
  const uint8_t ip[4] = {10, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
  uint32_t key;
  std::memcpy(&key, ip, 4);
  return key;
}
inline unsigned TableBits(size_t keys) {
  unsigned bits = 12;  // the first table: 4,096 slots
  while ((size_t(1) << bits) < 2 * keys) ++bits;
  return bits;
}

// The hosts of the colliding capture: their MAC and IPv4 candidates, each list in groups of
// `perGroup` sharing a home slot of the unkeyed hash.
struct THostKeys {
  std::vector<uint32_t> Mac, Ip;
};
inline THostKeys CollidingHosts(size_t hosts, size_t perGroup) {
  const unsigned bits = TableBits(hosts);
  const size_t groups = (hosts + perGroup - 1) / perGroup;
  auto homeOf = [bits](uint64_t key) { return uint32_t(UnkeyedHostHash(key) >> (64 - bits)); };
  THostKeys keys;
  keys.Mac = CollidingCandidates(groups, perGroup, 1u << bits,
                                 [&](uint32_t c) { return homeOf(HostMacKey(c)); });
  keys.Ip = CollidingCandidates(groups, perGroup, 1u << bits,
                                [&](uint32_t c) { return homeOf(HostIpKey(c)); });
  keys.Mac.resize(hosts);
  keys.Ip.resize(hosts);
  return keys;
}

// Sessions between the server 10.1.0.1:80 and clients 10.2.x.y:p: candidate c is the client with
// x.y its top 8 bits (the address 10.2.0.y with y = c >> 16) and the port p = c & 0xFFFF. The
// session index orders the endpoints by address, so the server comes first.
struct TSessionEndpoint {
  uint8_t ClientLast;  // 10.2.0.<this>
  uint16_t ClientPort;
};
inline TSessionEndpoint SessionCandidate(uint32_t c) {
  return {uint8_t(c >> 16), uint16_t(c)};
}
inline uint64_t SessionHomeHash(uint32_t c) {
  const TSessionEndpoint e = SessionCandidate(c);
  uint8_t key[40] = {};
  const uint8_t server[4] = {10, 1, 0, 1}, client[4] = {10, 2, 0, e.ClientLast};
  std::memcpy(key, server, 4);
  std::memcpy(key + 16, client, 4);
  const uint16_t ports[2] = {80, e.ClientPort};
  std::memcpy(key + 32, ports, 4);
  const uint32_t version = 0;  // atIPv4
  std::memcpy(key + 36, &version, 4);
  uint64_t words[5];
  std::memcpy(words, key, 40);
  return UnkeyedSessionHash(words);
}
inline std::vector<uint32_t> CollidingSessions(size_t sessions, size_t perGroup) {
  const unsigned bits = TableBits(sessions) < 10 ? 10 : TableBits(sessions);
  const size_t groups = (sessions + perGroup - 1) / perGroup;
  std::vector<uint32_t> keys = CollidingCandidates(
      groups, perGroup, 1u << bits,
      [bits](uint32_t c) { return uint32_t(SessionHomeHash(c) & ((uint64_t(1) << bits) - 1)); });
  keys.resize(sessions);
  return keys;
}

}  // namespace tw::bench
