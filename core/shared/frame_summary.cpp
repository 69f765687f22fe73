/*
 * Clears a record's summary, then stores the big-endian word at bytes 12 and 13.
 */
#include "shared/frame_summary.h"

namespace tw {

void FrameSummary(TCaptureItem& item) {
  item.ResetSummary();
  const uint8_t* p = item.BytesPointer();
  if (item.BytesLength() < 14) return;
  item.SetFrame(static_cast<uint16_t>(p[12] << 8 | p[13]));
}

}  // namespace tw
