// MAC address texts of filter rules: twelve hexadecimal digits, with or without "-" or ":".
#pragma once

#include <string>
#include <string_view>

#include "core/shared/ip_util.h"

namespace tw {

// Removes every "-" and ":"; exactly 12 remaining characters are read as six hex pairs, first
// pair first. Any other count gives the all-zero address (which a rule reads as "any"). A pair
// that is not hexadecimal ends the conversion: the bytes read so far stay, the rest are zero.
THWAddr HWAddrFromText(std::string_view text);
// True when the text holds exactly twelve hex digits once "-" and ":" are removed.
bool IsHWAddrText(std::string_view text);
// Two upper-case hex digits per byte, `separator` between pairs unless it is 0.
std::string HWAddrToText(const THWAddr& address, char separator = 0);

}  // namespace tw
