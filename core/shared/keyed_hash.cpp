/*
 * Draws hash secrets from std::random_device, each word from two 32-bit draws, and keeps one set
 * per process.
 */
#include "core/shared/keyed_hash.h"

#include <random>

namespace tw {

THashKeys RandomHashKeys() {
  std::random_device source;  // the system's random source (getrandom)
  THashKeys keys{};
  for (uint64_t& k : keys.K) k = uint64_t(source()) << 32 | source();
  return keys;
}

const THashKeys& ProcessHashKeys() {
  static const THashKeys keys = RandomHashKeys();
  return keys;
}

}  // namespace tw
