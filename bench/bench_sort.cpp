// Sorting a 1,000,000-record capture list by each sortable column (the list's header click).
#include <benchmark/benchmark.h>

#include "bench/bench_frames.h"
#include "core/decoders/packet_list_text.h"
#include "core/shared/capture_list.h"

namespace {

// Built on the first call and never freed, so every column argument sorts the same million
// records.
tw::TCaptureList& MillionRecords() {
  static tw::TCaptureList* list = [] {
    auto* l = new tw::TCaptureList;
    const auto frames = tw::bench::MixedFrames(4096);
    for (int i = 0; i < 1000000; ++i) {
      const auto& f = frames[static_cast<size_t>(i) * 2654435761u % frames.size()];
      // Timestamps are distinct and out of arrival order: 7919 shares no factor with 1,000,000, so
      // i * 7919 mod 1,000,000 hits each microsecond offset once. For example, i = 1 gives
      // 45000.007919 and i = 127 gives 45000.005713.
      l->Append(f.data(), static_cast<uint16_t>(f.size()),
                45000.0 + static_cast<double>(int64_t{i} * 7919 % 1000000) * 1e-6);
    }
    return l;
  }();
  return *list;
}

void BM_SortMillion(benchmark::State& state) {
  tw::TCaptureList& list = MillionRecords();
  const int column = static_cast<int>(state.range(0));
  bool ascending = true;
  for (auto _ : state) {
    // Every round starts from the order of arrival.
    state.PauseTiming();
    tw::SortCaptureList(list, tw::colN, true);
    state.ResumeTiming();
    // Alternating the direction times ascending and descending sorts of the column in turn.
    tw::SortCaptureList(list, column, ascending);
    ascending = !ascending;
  }
  state.SetLabel(tw::kPacketListColumnCaptions[static_cast<size_t>(column)]);
}
// Columns 0 to 12; the same number indexes the caption set as the label.
BENCHMARK(BM_SortMillion)->DenseRange(0, 12)->Unit(benchmark::kMillisecond);

}  // namespace
