// FrameSummary over a typical mixed capture: the per-frame cost of the packet list's values.
#include <benchmark/benchmark.h>

#include "bench/bench_frames.h"
#include "core/decoders/frame_summary.h"
#include "core/decoders/payload_text.h"
#include "core/shared/capture_list.h"

namespace {

// Frames are appended once, outside the timed loop; each iteration summarizes every stored record.
void BM_FrameSummary(benchmark::State& state) {
  tw::TCaptureList list;
  for (const auto& f : tw::bench::MixedFrames(8192))
    list.Append(f.data(), static_cast<uint16_t>(f.size()), 45000.0);
  auto& items = list.Items();
  const size_t n = items.size();
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) tw::FrameSummary(items[i]);
    // Forces pending memory writes to count as observed, so the summary calls whose results are
    // discarded are not dropped.
    benchmark::ClobberMemory();
  }
  // An item is a frame, so the reported rate is frames summarized per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_FrameSummary);

void BM_PayloadText(benchmark::State& state) {
  const auto frames = tw::bench::MixedFrames(1024);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& f : frames) {
      // A fresh string per frame, so its allocation is part of the measured cost.
      std::string text = tw::PayloadText(f.data(), static_cast<uint16_t>(f.size()), 0);
      bytes += text.size();
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames.size()));
}
BENCHMARK(BM_PayloadText);

}  // namespace
