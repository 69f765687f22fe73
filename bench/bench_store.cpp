// The append path: StorePacket per frame, memory per record, and frame bytes held in an arena
// of large blocks versus one heap block per frame.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/shared/byte_arena.h"
#include "core/shared/capture_list.h"
#include "core/shared/settings.h"

namespace {

std::vector<uint8_t> MakeFrame(size_t size) {
  std::vector<uint8_t> f(size, 0x5A);
  const uint8_t head[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                          0x88, 0x99, 0xAA, 0xBB, 0x08, 0x00, 0x45, 0x00};
  std::memcpy(f.data(), head, sizeof head);
  return f;
}

long CurrentRssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

long PeakRssKiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

void SetRoomFor(int frames) {
  tw::TBufferPolicy policy;
  policy.MemAllocated = frames;
  policy.MemOverflowAction = tw::moResetBuffer;
  tw::CaptureList().SetBufferPolicy(policy);
}

// StorePacket of 60-byte frames; the buffer resets every million frames.
void BM_StorePacket60(benchmark::State& state) {
  tw::ClearCaptureBuffer();
  SetRoomFor(1000000);
  auto frame = MakeFrame(60);
  for (auto _ : state) tw::StorePacket(frame.data(), 60, 45000.0);
  state.SetItemsProcessed(state.iterations());
  tw::ClearCaptureBuffer();
}
BENCHMARK(BM_StorePacket60);

// One million frames of the given size: resident bytes per record beyond the frame bytes.
void BM_StoreMillion(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  auto frame = MakeFrame(size);
  double perRecord = 0, totalMiB = 0;
  for (auto _ : state) {
    tw::CaptureList().Items().clear();
    tw::CaptureList().Items().shrink_to_fit();
    tw::ClearCaptureBuffer();
    tw::TByteArena().Release();
    SetRoomFor(2000000);
    long before = CurrentRssKiB();
    for (int i = 0; i < 1000000; ++i)
      tw::StorePacket(frame.data(), static_cast<uint16_t>(size), 45000.0);
    long after = CurrentRssKiB();
    totalMiB = (after - before) / 1024.0;
    perRecord = (after - before) * 1024.0 / 1e6 - static_cast<double>(size);
  }
  state.counters["MiB_for_1M"] = totalMiB;
  state.counters["overhead_B_per_record"] = perRecord;
  state.counters["peak_RSS_MiB"] = PeakRssKiB() / 1024.0;
  tw::ClearCaptureBuffer();
}
BENCHMARK(BM_StoreMillion)->Arg(60)->Arg(570)->Iterations(1)->Unit(benchmark::kMillisecond);

// Copying a million 570-byte frames into fresh memory: arena blocks versus one heap block each.
void BM_FreshMemoryArena(benchmark::State& state) {
  auto frame = MakeFrame(570);
  for (auto _ : state) {
    tw::TByteArena arena;
    for (int i = 0; i < 1000000; ++i) benchmark::DoNotOptimize(arena.Store(frame.data(), 570));
  }
  state.SetBytesProcessed(state.iterations() * 570LL * 1000000);
}
BENCHMARK(BM_FreshMemoryArena)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FreshMemoryHeapPerFrame(benchmark::State& state) {
  auto frame = MakeFrame(570);
  for (auto _ : state) {
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    blocks.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
      blocks.emplace_back(new uint8_t[570]);
      std::memcpy(blocks.back().get(), frame.data(), 570);
    }
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetBytesProcessed(state.iterations() * 570LL * 1000000);
}
BENCHMARK(BM_FreshMemoryHeapPerFrame)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
