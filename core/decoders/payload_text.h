// The packet list's "Payload" column.
#pragma once

#include <cstdint>
#include <string>

namespace tw {

// The "Payload" column: the bytes after the TCP or UDP header (after the IP header for a
// non-first fragment) of an Ethernet II IPv4 frame, as hex pairs with a blank after every
// second byte (mode 0) or as printable characters with "." for the others (mode 1). Empty for
// every other frame.
std::string PayloadText(const uint8_t* bytes, uint16_t length, int mode);
// Appends the payload text to `out`.
void AppendPayloadText(std::string& out, const uint8_t* bytes, uint16_t length, int mode);

}  // namespace tw
