// The per-frame values of the packet list, worked out once when a frame is stored.
#pragma once

#include <cstdint>
#include <string>

#include "core/shared/capture_item.h"

namespace tw {

// Fills the record's type word, protocol path, IP addresses, ports and TCP numbers from its
// bytes (the MAC addresses are read from the bytes when asked for). Reads fixed offsets only,
// each guarded by the frame length; a frame too short for a step keeps what was set before it.
// A frame that cannot be classified (shorter than 14 bytes, or 14 or 15 bytes with an 802.3
// length) keeps the defaults. Never throws.
void FrameSummary(TCaptureItem& item);

// The protocol path of a frame without a record (the same rules as FrameSummary).
std::string_view FrameProtoText(const uint8_t* bytes, uint16_t length);

}  // namespace tw
