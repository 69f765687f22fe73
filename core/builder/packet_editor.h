// What the packet editor and the sender take from and give back to the capture list. Every
// access holds the list's lock, since a live capture may be appending at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/shared/capture_list.h"
#include "core/shared/formatting.h"

namespace tw {

// Replaces the bytes of the record at `index` with a copy of `data` and works out its list
// values again (FrameSummary). False, with nothing changed, when there is no such record (the
// list was cleared or cut meanwhile).
bool UpdateCapturedPacket(TCaptureList& list, size_t index, const uint8_t* data, uint16_t length);

// A copy of the bytes of the record at `index`; nothing when there is no such record.
std::optional<TBytes> CapturedPacketBytes(TCaptureList& list, size_t index);

// Copies of the marked records' bytes, in list order.
std::vector<TBytes> MarkedPackets(TCaptureList& list);
// True when any record is marked.
bool AnyPacketMarked(TCaptureList& list);

}  // namespace tw
