// Hashes for the tables that index what the network sends (addresses, ports): the TCP session
// index and the host tables. With a fixed hash anyone can compute which keys land on the same
// slot, and a capture (or a sender on the wire) of such keys makes every lookup walk all of them:
// a run of colliding hosts or sessions took 25 to 60 times as long as the same number of others.
// These hashes are keyed with secrets drawn once per process from the system's random source,
// in the manner of wyhash and Go's map hash: each step multiplies a word of the key, mixed with
// a secret, by another word into 128 bits and folds the halves together, so that which keys
// collide depends on secrets nobody outside the process knows. A step costs one multiplication,
// as the fixed hashes did.
#pragma once

#include <cstdint>

namespace tw {

// Eight secret words; a table copies them once so that a lookup reads no shared state.
struct THashKeys {
  uint64_t K[8];
};

// The process's keys, drawn from the system's random source on first use.
const THashKeys& ProcessHashKeys();
// Fresh keys from the system's random source (each call new ones).
THashKeys RandomHashKeys();

// The 128-bit product of `a` and `b`, its halves folded together.
inline uint64_t MultiplyFold(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// A key of one word (a MAC address or an IPv4 address): every bit of the result depends on every
// bit of the key, the top bits as much as the bottom ones.
inline uint64_t KeyedHash(uint64_t key, const THashKeys& keys) {
  return MultiplyFold(key ^ keys.K[0], keys.K[1] | 1);
}

// A key of two words (an IPv6 address): each word is mixed with its own secret before they meet,
// so no choice of the two words cancels out.
inline uint64_t KeyedHash(uint64_t low, uint64_t high, const THashKeys& keys) {
  return MultiplyFold(MultiplyFold(low ^ keys.K[2], high ^ keys.K[3]) ^ keys.K[4], keys.K[1] | 1);
}

// A key of five words (both endpoints of a TCP session).
inline uint64_t KeyedHash(const uint64_t (&words)[5], const THashKeys& keys) {
  const uint64_t a = MultiplyFold(words[0] ^ keys.K[2], words[1] ^ keys.K[3]);
  const uint64_t b = MultiplyFold(words[2] ^ keys.K[4], words[3] ^ keys.K[5]);
  const uint64_t c = MultiplyFold(words[4] ^ keys.K[6], keys.K[7]);
  return MultiplyFold(a ^ b ^ c ^ keys.K[0], keys.K[1] | 1);
}

}  // namespace tw
