// Gathers frames into batches for the engines' batch entries: each frame's headers are located
// once, and the engines take their locks once per batch instead of once per frame.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/analysis/frame_headers.h"

namespace tw {

class TAnalysisBatcher {
 public:
  using TSink = std::function<void(TAnalysisFrames)>;
  // At most this many frames per batch: a window's lock is held for a batch, never much longer.
  static constexpr size_t kMaxFrames = 256;

  // `copy`: the frames' bytes are copied (for sources whose buffer is reused after each frame,
  // such as a file reader); otherwise they must stay valid until the next Flush.
  TAnalysisBatcher(TSink sink, bool copy);
  TAnalysisBatcher(const TAnalysisBatcher&) = delete;
  TAnalysisBatcher& operator=(const TAnalysisBatcher&) = delete;

  void Add(const uint8_t* bytes, uint16_t length, TLinkOrigin origin = {});
  // Hands the frames gathered so far to the sink.
  void Flush();

 private:
  static constexpr size_t kArenaBytes = 256 * 1024;

  TSink FSink;
  bool FCopy;
  std::vector<TAnalysisFrame> FFrames;
  std::vector<uint8_t> FArena;  // copies of the frames' bytes, never reallocated
  size_t FUsed = 0;
};

}  // namespace tw
