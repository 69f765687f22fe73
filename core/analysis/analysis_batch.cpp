/*
 * Collects located frames in a list of at most kMaxFrames and, when copying, their bytes in a
 * fixed arena. A full list, a full arena or a call to Flush hands the batch to the sink and resets
 * both.
 */
#include "core/analysis/analysis_batch.h"

#include <cstring>
#include <utility>

namespace tw {

TAnalysisBatcher::TAnalysisBatcher(TSink sink, bool copy) : FSink(std::move(sink)), FCopy(copy) {
  FFrames.reserve(kMaxFrames);
  if (FCopy) FArena.resize(kArenaBytes);
}

void TAnalysisBatcher::Add(const uint8_t* bytes, uint16_t length, TLinkOrigin origin) {
  if (FCopy && FUsed + length > FArena.size()) Flush();
  TAnalysisFrame frame;
  frame.Length = length;
  frame.Origin = origin;
  if (FCopy) {
    if (length != 0) std::memcpy(FArena.data() + FUsed, bytes, length);
    frame.Bytes = FArena.data() + FUsed;
    FUsed += length;
  } else {
    frame.Bytes = bytes;
  }
  LocateAnalysisHeaders(frame);
  FFrames.push_back(frame);
  if (FFrames.size() == kMaxFrames) Flush();
}

void TAnalysisBatcher::Flush() {
  if (FFrames.empty()) return;
  FSink(FFrames);
  FFrames.clear();
  // The arena is reused from its start, so the sink must not keep frame pointers past its call.
  FUsed = 0;
}

}  // namespace tw
