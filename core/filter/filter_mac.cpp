/*
 * Reads and writes MAC address text as six bytes of a THWAddr. HWAddrFromText and IsHWAddrText
 * first strip every "-" and ":" wherever they stand, so mixed or misplaced separators are
 * accepted. HWAddrToText writes the bytes back in the same order.
 */
#include "core/filter/filter_mac.h"

namespace tw {

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Stripped(std::string_view text) {
  std::string s;
  for (char c : text)
    if (c != '-' && c != ':') s += c;
  return s;
}

}  // namespace

THWAddr HWAddrFromText(std::string_view text) {
  THWAddr a;
  std::string s = Stripped(text);
  // Separators are removed before counting, so "00-11-22-33-44-55" and "001122334455" both reach
  // twelve.
  if (s.size() != 12) return a;
  for (int i = 0; i < 6; ++i) {
    int hi = Hex(s[2 * i]), lo = Hex(s[2 * i + 1]);
    if (hi < 0 || lo < 0) break;
    a.FValue[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return a;
}

bool IsHWAddrText(std::string_view text) {
  std::string s = Stripped(text);
  if (s.size() != 12) return false;
  for (char c : s)
    if (Hex(c) < 0) return false;
  return true;
}

std::string HWAddrToText(const THWAddr& address, char separator) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 6; ++i) {
    if (i && separator) s += separator;
    // A byte's high and low nibble are each 0 to 15, so they always index inside kDigits.
    s += kDigits[address.FValue[i] >> 4];
    s += kDigits[address.FValue[i] & 0xF];
  }
  return s;
}

}  // namespace tw
