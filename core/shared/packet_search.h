// The find of the packet lists (the capture list and the loopback monitor's): a text or a hex
// sequence looked for in each record's bytes, record after record from a position, upwards or
// downwards. One loop for both lists; the windows keep only the dialog and the position.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/shared/formatting.h"
#include "core/shared/lockable_list.h"

namespace tw {

// A text (Windows-1252, or UTF-16LE when Unicode) or hex sequence (from the 1-based byte Offset
// on; 0 and 1 both mean the first) looked for from record Position on, moving by Down.
struct TPacketSearch {
  static constexpr int64_t kNoSearch = -2;
  std::string Text;
  bool Hex = false;
  bool Down = true;
  size_t Offset = 0;
  bool MatchCase = false;
  bool Unicode = false;
  int64_t Position = kNoSearch;  // the next record to examine; kNoSearch before the first search
};

struct TPacketMatch {
  int64_t Index = -1;   // the record, -1 when none matched
  size_t Position = 0;  // 1-based byte position of the occurrence in the record's bytes
  size_t Length = 0;
};

// Whether `bytes` hold what the search looks for; where, in `match`, when they do.
bool PacketBytesMatch(TByteSpan bytes, const TPacketSearch& search, TPacketMatch& match);

// Examines the records of `list` from search.Position on, under the list's lock, and leaves the
// position next to the match; with no match it stays past the end it ran into, so that the next
// call reports no match again. `bytesOf(record)` gives a record's bytes.
template <class List, class BytesOf>
TPacketMatch FindNextPacket(List& list, TPacketSearch& search, BytesOf&& bytesOf) {
  TPacketMatch match;
  TListLock<List> lock(list);
  const auto count = static_cast<int64_t>(list.Count());
  const int step = search.Down ? 1 : -1;
  while (search.Position >= 0 && search.Position < count) {
    const int64_t index = search.Position;
    search.Position += step;
    if (PacketBytesMatch(bytesOf(list[static_cast<size_t>(index)]), search, match)) {
      match.Index = index;
      return match;
    }
  }
  search.Position = step > 0 ? std::max<int64_t>(search.Position, count) : -1;
  return match;
}

}  // namespace tw
