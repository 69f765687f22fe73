// The keyed hashes of the host tables and the session index: keys crafted to share a home slot
// under a fixed hash (the ones the tables used before, which anyone can compute) spread like any
// others, and each process draws keys of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/shared/keyed_hash.h"

namespace tw::test {
namespace {

// The host tables' hash before it was keyed (a home slot is its top bits).
uint64_t UnkeyedHostHash(uint64_t key) {
  uint64_t p = key * 0x9E3779B97F4A7C15ull;
  p ^= p >> 29;
  return p * 0xBF58476D1CE4E5B9ull;
}

// The session index's hash before it was keyed (a home slot is its bottom bits).
uint64_t UnkeyedSessionHash(const uint64_t (&words)[5]) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (uint64_t w : words) {
    h ^= w;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h;
}

constexpr unsigned kBits = 12;  // a table of 4,096 slots
constexpr uint32_t kSlots = 1u << kBits;

// The most keys that share one home slot.
template <class Home>
size_t FullestHome(const std::vector<uint64_t>& keys, Home&& home) {
  std::map<uint64_t, size_t> count;
  size_t most = 0;
  for (uint64_t k : keys) most = std::max(most, ++count[home(k)]);
  return most;
}

// From the candidates, those of the home slot the most of them share under `home`: what someone
// who knows the hash would send.
template <class Home>
std::vector<uint64_t> Crafted(const std::vector<uint64_t>& candidates, Home&& home) {
  std::map<uint64_t, std::vector<uint64_t>> byHome;
  for (uint64_t k : candidates) byHome[home(k)].push_back(k);
  std::vector<uint64_t> best;
  for (auto& [h, keys] : byHome)
    if (keys.size() > best.size()) best = std::move(keys);
  return best;
}

TEST(KeyedHash, HostsCraftedForTheFixedHashSpreadLikeAnyOthers) {
  const THashKeys& keys = ProcessHashKeys();
  auto top = [](uint64_t h) { return h >> (64 - kBits); };
  // IPv4 addresses 10.x.x.x as the tables key them (the bytes as a little-endian number).
  std::vector<uint64_t> candidates;
  for (uint32_t c = 0; c < (1u << 20); ++c) {
    const uint8_t ip[4] = {10, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
    uint32_t key;
    std::memcpy(&key, ip, 4);
    candidates.push_back(key);
  }
  const std::vector<uint64_t> crafted =
      Crafted(candidates, [&](uint64_t k) { return top(UnkeyedHostHash(k)); });
  ASSERT_GE(crafted.size(), 250u);  // all of them on one slot of the fixed hash
  EXPECT_LE(FullestHome(crafted, [&](uint64_t k) { return top(KeyedHash(k, keys)); }), 6u);

  // IPv6 addresses: the fixed hash folded the two halves into one word first, so any pairs with
  // the same fold collided whatever the hash of the word: lo = x ^ f(hi).
  std::vector<std::pair<uint64_t, uint64_t>> v6;
  for (uint64_t hi = 1; hi <= 1000; ++hi)
    v6.emplace_back(0x1234 ^ std::rotl(hi * 0xC2B2AE3D27D4EB4Full, 31), hi);
  std::map<uint64_t, size_t> count;
  size_t most = 0;
  for (const auto& [lo, hi] : v6) most = std::max(most, ++count[top(KeyedHash(lo, hi, keys))]);
  EXPECT_LE(most, 8u);
}

TEST(KeyedHash, SessionsCraftedForTheFixedHashSpreadLikeAnyOthers) {
  const THashKeys& keys = ProcessHashKeys();
  auto bottom = [](uint64_t h) { return h & (kSlots - 1); };
  // Sessions of clients 10.2.0.y:p with the server 10.1.0.1:80, keyed as the index keys them.
  auto words = [](uint32_t c, uint64_t(&w)[5]) {
    uint8_t key[40] = {};
    const uint8_t server[4] = {10, 1, 0, 1}, client[4] = {10, 2, 0, uint8_t(c >> 16)};
    std::memcpy(key, server, 4);
    std::memcpy(key + 16, client, 4);
    const uint16_t ports[2] = {80, uint16_t(c)};
    std::memcpy(key + 32, ports, 4);
    std::memcpy(w, key, 40);
  };
  std::vector<uint64_t> candidates;
  for (uint64_t c = 0; c < (1u << 20); ++c) candidates.push_back(c);
  const std::vector<uint64_t> crafted = Crafted(candidates, [&](uint64_t c) {
    uint64_t w[5];
    words(static_cast<uint32_t>(c), w);
    return bottom(UnkeyedSessionHash(w));
  });
  ASSERT_GE(crafted.size(), 250u);
  EXPECT_LE(FullestHome(crafted,
                        [&](uint64_t c) {
                          uint64_t w[5];
                          words(static_cast<uint32_t>(c), w);
                          return bottom(KeyedHash(w, keys));
                        }),
            6u);
}

TEST(KeyedHash, EachProcessDrawsKeysOfItsOwn) {
  const THashKeys a = RandomHashKeys(), b = RandomHashKeys();
  EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(&ProcessHashKeys(), &ProcessHashKeys());
  // Under other keys the same address lands elsewhere.
  size_t same = 0;
  for (uint64_t k = 0; k < 1000; ++k)
    same += (KeyedHash(k, a) >> (64 - kBits)) == (KeyedHash(k, b) >> (64 - kBits));
  EXPECT_LT(same, 10u);
}

}  // namespace
}  // namespace tw::test
