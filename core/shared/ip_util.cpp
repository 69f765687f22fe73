/*
 * Formats MAC and IP addresses as text and parses IP address text through inet_ntop and inet_pton.
 */
#include "core/shared/ip_util.h"

#include <arpa/inet.h>

#include <cstdio>

namespace tw {

std::string THWAddr::Text() const {
  // Six two-digit groups and five dashes take 17 characters, plus the terminator.
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", FValue[0], FValue[1], FValue[2],
                FValue[3], FValue[4], FValue[5]);
  return buf;
}

std::string THWAddr::HexText() const {
  char buf[13];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X%02X%02X", FValue[0], FValue[1], FValue[2],
                FValue[3], FValue[4], FValue[5]);
  return buf;
}

std::string TIPAddr::Text() const {
  char buf[INET6_ADDRSTRLEN];
  if (Ver == atIPv4) {
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", V4Addr[0], V4Addr[1], V4Addr[2], V4Addr[3]);
    return buf;
  }
  // A failed conversion yields "::" instead of whatever the buffer holds.
  if (!inet_ntop(AF_INET6, V6Addr, buf, sizeof buf)) return "::";
  return buf;
}

bool TIPAddr::Parse(const std::string& text, TIPAddr& out) {
  // A new address starts as IPv4, so only the IPv6 branch sets Ver; dotted decimal is tried first.
  TIPAddr a;
  if (inet_pton(AF_INET, text.c_str(), a.V4Addr) == 1) {
    out = a;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), a.V6Addr) == 1) {
    a.Ver = atIPv6;
    out = a;
    return true;
  }
  return false;
}

}  // namespace tw
