/*
 * Converts IPv4 address text to and from the 32-bit wire-order value the filter rules keep.
 * ParseInetAddr reads one to four dot-separated parts, each in decimal, octal or hexadecimal, and
 * folds them into a host-order number in which the last part fills the remaining low bytes. It
 * then lays the bytes out with the first octet lowest. InetAddr wraps it, returning kInetNone on
 * failure, and InetNtoa prints that layout back as dotted decimal.
 */
#include "core/filter/filter_ip.h"

#include <cstdio>

namespace tw {

bool ParseInetAddr(std::string_view text, uint32_t& address) {
  uint64_t parts[4] = {0, 0, 0, 0};
  int count = 0;
  size_t i = 0;
  const size_t n = text.size();
  // Gives the digit's value when it is below `base`, else -1; 99 marks characters that are no
  // digit at all, so every base rejects them.
  auto digit = [](char c, int base) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    return v < base ? v : -1;
  };
  while (true) {
    // Each part must start with a decimal digit, so an empty part, a leading dot, "1..2" or a sign
    // fails here.
    if (i >= n || digit(text[i], 10) < 0) return false;
    int base = 10;
    // A lone "0" reads as zero in base 8.
    if (text[i] == '0') {
      base = 8;
      ++i;
      if (i < n && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
      }
    }
    uint64_t v = 0;
    while (i < n && digit(text[i], base) >= 0) {
      v = v * base + digit(text[i], base);
      // Checking at every digit keeps the uint64 from overflowing however long the digit run is.
      if (v > 0xFFFFFFFF) return false;
      ++i;
    }
    if (i < n && digit(text[i], 16) >= 0) return false;  // "09", "0x1G"
    parts[count++] = v;
    if (i < n && text[i] == '.') {
      // A dot after the fourth part is rejected.
      if (count == 4) return false;
      ++i;
      continue;
    }
    break;
  }
  for (; i < n; ++i)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') return false;
  // The last part fills the bytes the earlier parts leave.
  uint64_t host = 0;
  switch (count) {
    case 1:
      host = parts[0];
      break;
    case 2:
      // For example, "10.1" gives 10 << 24 | 1 = 0x0A000001.
      if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return false;
      host = parts[0] << 24 | parts[1];
      break;
    case 3:
      if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return false;
      host = parts[0] << 24 | parts[1] << 16 | parts[2];
      break;
    default:
      for (int k = 0; k < 4; ++k)
        if (parts[k] > 0xFF) return false;
      host = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
  }
  uint8_t b[4] = {uint8_t(host >> 24), uint8_t(host >> 16), uint8_t(host >> 8), uint8_t(host)};
  address = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

uint32_t InetAddr(std::string_view text) {
  uint32_t address = kInetNone;
  return ParseInetAddr(text, address) ? address : kInetNone;
}

std::string InetNtoa(uint32_t address) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF,
                (address >> 16) & 0xFF, address >> 24);
  return buf;
}

}  // namespace tw
