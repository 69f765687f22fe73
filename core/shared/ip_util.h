// Address value types shared by records, filters, flows and statistics.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <string>

namespace tw {

// A six-byte MAC address, bytes in wire order.
struct THWAddr {
  uint8_t FValue[6] = {0, 0, 0, 0, 0, 0};

  static THWAddr Create(const uint8_t* bytes) {
    THWAddr a;
    std::memcpy(a.FValue, bytes, 6);
    return a;
  }
  bool IsZero() const {
    for (uint8_t b : FValue)
      if (b) return false;
    return true;
  }
  // Byte-wise comparison.
  friend bool operator==(const THWAddr& a, const THWAddr& b) {
    return std::memcmp(a.FValue, b.FValue, 6) == 0;
  }
  friend std::strong_ordering operator<=>(const THWAddr& a, const THWAddr& b) {
    return std::memcmp(a.FValue, b.FValue, 6) <=> 0;
  }
  // "00-1A-2B-3C-4D-5E" without vendor names (MacAddressText adds those).
  std::string Text() const;
  // Twelve upper-case hex digits, the key the packet list sorts by.
  std::string HexText() const;
};

enum TAddrType : uint32_t { atIPv4 = 0, atIPv6 = 1 };

// An IPv4 or IPv6 address. Zero-filled it is the IPv4 address 0.0.0.0, which counts as empty.
struct TIPAddr {
  TAddrType Ver = atIPv4;
  union {
    uint8_t V4Addr[4];  // network order
    uint8_t V6Addr[16];
  };

  TIPAddr() { std::memset(V6Addr, 0, sizeof V6Addr); }
  static TIPAddr FromV4(const uint8_t* bytes) {
    TIPAddr a;
    std::memcpy(a.V4Addr, bytes, 4);
    return a;
  }
  // From a 32-bit value as stored in memory (network order bytes).
  static TIPAddr FromV4Stored(uint32_t stored) {
    TIPAddr a;
    std::memcpy(a.V4Addr, &stored, 4);
    return a;
  }
  static TIPAddr FromV6(const uint8_t* bytes) {
    TIPAddr a;
    a.Ver = atIPv6;
    std::memcpy(a.V6Addr, bytes, 16);
    return a;
  }
  // Parses dotted decimal or the colon form; false on bad text.
  static bool Parse(const std::string& text, TIPAddr& out);

  bool IsEmpty() const {
    size_t n = Ver == atIPv4 ? 4 : 16;
    for (size_t i = 0; i < n; ++i)
      if (V6Addr[i]) return false;
    return true;
  }
  // A loopback address: 127.0.0.0/8, ::1, or an IPv4-mapped 127.0.0.0/8 address.
  bool IsLoopback() const {
    if (Ver == atIPv4) return V4Addr[0] == 127;
    static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(V6Addr, kMappedPrefix, 12) == 0) return V6Addr[12] == 127;
    for (int i = 0; i < 15; ++i)
      if (V6Addr[i]) return false;
    return V6Addr[15] == 1;
  }
  // The IPv4 address as a host-order number (0 for IPv6).
  uint32_t V4HostOrder() const {
    return Ver == atIPv4 ? (uint32_t(V4Addr[0]) << 24 | uint32_t(V4Addr[1]) << 16 |
                            uint32_t(V4Addr[2]) << 8 | V4Addr[3])
                         : 0;
  }
  // Dotted decimal for IPv4, the usual colon form for IPv6.
  std::string Text() const;

  friend bool operator==(const TIPAddr& a, const TIPAddr& b) {
    if (a.Ver != b.Ver) return false;
    return std::memcmp(a.V6Addr, b.V6Addr, a.Ver == atIPv4 ? 4 : 16) == 0;
  }
  // IPv4 before IPv6; within a version, numerically (the bytes are big-endian).
  friend std::strong_ordering operator<=>(const TIPAddr& a, const TIPAddr& b) {
    if (a.Ver != b.Ver) return a.Ver <=> b.Ver;
    return std::memcmp(a.V6Addr, b.V6Addr, a.Ver == atIPv4 ? 4 : 16) <=> 0;
  }
};
static_assert(sizeof(TIPAddr) == 20, "TIPAddr is 20 bytes: version and address area");

// -1, 0 or 1 as `a` sorts before, with or after `b` by value: IPv4 before IPv6, and within a
// version the first octet weighs most (9.0.0.3 before 10.0.0.2). The lists that sort by address
// (address book, loopback monitor, host tables) order their rows with it.
inline int CompareIPAddr(const TIPAddr& a, const TIPAddr& b) {
  const auto c = a <=> b;
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace tw
