// Small text readers shared by the filter file and the editor values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// The text without blanks, tabs and line breaks at either end.
std::string_view FilterTrimmed(std::string_view s);
// A decimal integer with an optional sign that fits 32 bits (blanks around it allowed).
bool FilterParseInt(std::string_view text, int64_t& value);
// Like FilterParseInt, but throws TError "'text' is not a valid integer value".
int64_t FilterStrToInt(std::string_view text);

}  // namespace tw
