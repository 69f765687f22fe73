// Hints to the system about how the program uses a block of memory.
#pragma once

#include <cstddef>

namespace tw {

// Asks for large pages behind the whole 2 MiB pages inside [data, data + bytes): tables that are
// read at random places (the statistics' host tables) then miss the address cache far less often.
// A hint only: nothing happens where the system has no such pages.
void PreferLargePages(void* data, size_t bytes);

}  // namespace tw
