// Built-in text resources of the program.
#pragma once

#include <string_view>

namespace tw {

// "XXXXXX vendor text" lines, CR LF separated, ascending OUI.
std::string_view EthernetResource();
// "short,port,long" lines, CR LF separated, ascending port.
std::string_view ServicesResource();

}  // namespace tw
