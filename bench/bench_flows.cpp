// TCP session reconstruction of a mixed capture already in the capture list, and what the
// flows' payload costs in memory.
#include <benchmark/benchmark.h>

#include "bench/flow_traffic.h"
#include "core/flows/flow_reconstruct.h"
#include "core/shared/capture_list.h"

namespace {

constexpr size_t kFrames = 1000000;

void FillCaptureList() {
  static bool filled = false;
  if (filled && tw::CaptureListCount() == kFrames) return;
  tw::ClearCaptureBuffer();
  tw::TBufferPolicy policy;
  policy.MemAllocated = int(kFrames);
  tw::CaptureList().SetBufferPolicy(policy);
  tw::bench::TTrafficGenerator traffic(20240607);
  traffic.Generate(kFrames, [](const uint8_t* data, size_t size) {
    tw::CaptureList().Append(data, static_cast<uint16_t>(size), 45000.0);
  });
  filled = true;
}

// "Reconstruct TCP Sessions" over one million frames.
void BM_ReconstructMillionFrames(benchmark::State& state) {
  FillCaptureList();
  tw::TDecoderList flows;
  for (auto _ : state) {
    tw::ReconstructFlows(tw::CaptureList(), flows, {});
    benchmark::DoNotOptimize(flows.Count());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kFrames));
  size_t chunks = 0;
  uint64_t total = 0;
  for (size_t i = 0; i < flows.Count(); ++i) {
    chunks += flows[i].DataList().capacity();
    total += flows[i].TotalLen();
  }
  // Memory for payload beyond the payload bytes: the chunk records and the unused end of the
  // arena's last block, per chunk.
  double overhead = double(flows.PayloadReserved() - flows.PayloadBytes()) +
                    double(chunks) * sizeof(tw::TDecoderData);
  state.counters["flows"] = double(flows.Count());
  state.counters["chunks"] = double(chunks);
  state.counters["payload_MB"] = double(total) / 1e6;
  state.counters["arena_used_MB"] = double(flows.PayloadBytes()) / 1e6;
  state.counters["overhead_B_per_chunk"] = chunks ? overhead / double(chunks) : 0;
}
BENCHMARK(BM_ReconstructMillionFrames)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same as the window runs it: every frame's place kept for "Show the TCP Session of This
// Frame".
void BM_ReconstructMillionFramesWithPlaces(benchmark::State& state) {
  FillCaptureList();
  tw::TDecoderList flows;
  std::vector<tw::TFramePlace> places;
  tw::TReconstructOptions options;
  options.FramePlaces = &places;
  for (auto _ : state) {
    tw::ReconstructFlows(tw::CaptureList(), flows, options);
    benchmark::DoNotOptimize(places.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kFrames));
  state.counters["places_MB"] = double(places.capacity() * sizeof(tw::TFramePlace)) / 1e6;
}
BENCHMARK(BM_ReconstructMillionFramesWithPlaces)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The first reconstruction after loading: the payload goes into fresh memory, which the system
// must clear page by page first.
void BM_ReconstructMillionFramesFirstPass(benchmark::State& state) {
  FillCaptureList();
  for (auto _ : state) {
    tw::TDecoderList flows;
    tw::ReconstructFlows(tw::CaptureList(), flows, {});
    benchmark::DoNotOptimize(flows.Count());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kFrames));
}
BENCHMARK(BM_ReconstructMillionFramesFirstPass)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The session manager alone (no flows kept), per frame.
void BM_SessionManagerOnly(benchmark::State& state) {
  FillCaptureList();
  tw::TTcpSessionManager manager;
  tw::TListLock<tw::TCaptureList> lock(tw::CaptureList());
  for (auto _ : state) {
    manager.ResetSessions();
    for (size_t i = 0; i < kFrames; ++i) manager.ProcessPacket(tw::CaptureList()[i].Bytes());
    manager.Flush();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kFrames));
  state.counters["sessions"] = double(manager.SessionCount());
}
BENCHMARK(BM_SessionManagerOnly)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
