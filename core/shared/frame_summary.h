// The per-frame values of the packet list, worked out once when a frame is stored.
#pragma once

#include <cstdint>
#include <string>

#include "shared/capture_item.h"

namespace tw {

// Fills the record's MAC addresses, type word, protocol path, IP addresses, ports and TCP
// numbers from its bytes. Reads fixed offsets only.
void FrameSummary(TCaptureItem& item);

}  // namespace tw
