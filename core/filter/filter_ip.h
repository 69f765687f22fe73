// IPv4 address texts of filter rules, read and written the way the classic inet_addr and
// inet_ntoa do. Addresses are 32-bit values holding the four octets in wire order (the first
// octet in the lowest-addressed byte), as they lie in a frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// What a text that does not parse gives: 255.255.255.255.
constexpr uint32_t kInetNone = 0xFFFFFFFF;

// "a.b.c.d", and the short forms "a.b.c" (c 16 bits), "a.b" (b 24 bits) and "a" (32 bits);
// each part decimal, octal with a leading 0 or hexadecimal with 0x. Blanks may follow.
uint32_t InetAddr(std::string_view text);
// The same, telling a text that does not parse (false) from "255.255.255.255".
bool ParseInetAddr(std::string_view text, uint32_t& address);
// Dotted decimal.
std::string InetNtoa(uint32_t address);

}  // namespace tw
