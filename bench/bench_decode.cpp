// DecodeFrame: a full-size TCP frame with options (the usual selected frame), and frames as
// large as a frame can be.
#include <benchmark/benchmark.h>

#include "bench/bench_frames.h"
#include "core/decoders/decoders.h"

namespace {

void DecodeLoop(benchmark::State& state, const tw::bench::TFrame& frame) {
  tw::TDecodeTree tree;
  for (auto _ : state) {
    tw::DecodeFrame(tree, frame.data(), static_cast<uint16_t>(frame.size()));
    benchmark::DoNotOptimize(tree.NodeCount());
  }
  state.counters["nodes"] = static_cast<double>(tree.NodeCount());
}

void BM_DecodeFullSizeTcp(benchmark::State& state) {
  DecodeLoop(state, tw::bench::TcpFrame(51234, 443, 1000, 1460));
}
BENCHMARK(BM_DecodeFullSizeTcp);

// A new tree for every decode (the first decode after the tree was made).
void BM_DecodeFullSizeTcpFreshTree(benchmark::State& state) {
  const auto frame = tw::bench::TcpFrame(51234, 443, 1000, 1460);
  for (auto _ : state) {
    tw::TDecodeTree tree;
    tw::DecodeFrame(tree, frame.data(), static_cast<uint16_t>(frame.size()));
    benchmark::DoNotOptimize(tree.NodeCount());
  }
}
BENCHMARK(BM_DecodeFullSizeTcpFreshTree);

void BM_DecodeMaxSizeTcp(benchmark::State& state) {
  auto frame = tw::bench::TcpFrame(51234, 443, 1000, 65535 - 74);
  DecodeLoop(state, frame);
}
BENCHMARK(BM_DecodeMaxSizeTcp);

void BM_DecodeMaxSizeUdp(benchmark::State& state) {
  DecodeLoop(state, tw::bench::UdpFrame(40000, 9999, 65535 - 42));
}
BENCHMARK(BM_DecodeMaxSizeUdp);

}  // namespace
