// Loading a million-frame pcapng file into the capture list against reading the same file into
// freshly allocated memory, and saving the list as pcapng. The file is written once into
// /tmp/tarnwick-bench (TW_BENCH_DIR) by this program, through SessionSave.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/files/session_file.h"
#include "core/shared/capture_list.h"

namespace fs = std::filesystem;

namespace {

// The same count drives both the generated file and the buffer policy.
constexpr uint32_t kFrames = 1000000;

std::string BenchDir() {
  // A set but empty TW_BENCH_DIR falls back to the default directory.
  const char* env = std::getenv("TW_BENCH_DIR");
  return env && *env ? env : "/tmp/tarnwick-bench";
}

// Ethernet / IPv4 / TCP or UDP frames of 60 to 1059 bytes (about 560 on average), 1 ms apart,
// stored into the capture list.
void StoreFrames() {
  tw::TBufferPolicy policy;
  policy.MemAllocated = static_cast<int>(kFrames);
  tw::CaptureList().SetBufferPolicy(policy);
  // A linear congruential generator with a fixed seed, so every generation produces the same
  // frames.
  uint32_t state = 12345;
  uint8_t f[1100];
  for (uint32_t i = 0; i < kFrames; ++i) {
    state = state * 1664525u + 1013904223u;
    // Sizes run from 60 to 1059 bytes, within the 1100-byte buffer f.
    uint16_t size = static_cast<uint16_t>(60 + state % 1000);
    // The frame is filled with the state's top byte before the headers are copied over it.
    std::memset(f, static_cast<int>(state >> 24), size);
    // The last byte of each MAC address takes three bits of state, giving eight values each.
    const uint8_t head[] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, static_cast<uint8_t>(state & 7),
                            0x00, 0x50, 0x56, 0xC0, 0x00, static_cast<uint8_t>((state >> 3) & 7),
                            0x08, 0x00, 0x45, 0x00};
    std::memcpy(f, head, sizeof head);
    // IPv4 total length is the frame size minus the 14 Ethernet bytes: size 60 gives 0x00, 0x2E.
    f[16] = static_cast<uint8_t>((size - 14) >> 8);
    f[17] = static_cast<uint8_t>(size - 14);
    f[22] = 64;
    // Bit 8 of state picks TCP (6) or UDP (17).
    f[23] = (state & 0x100) ? 6 : 17;
    // The source's third octet takes 4 bits of state (16 values) and the destination's last octet
    // takes 6 bits (64 values).
    const uint8_t addresses[] = {10,  0, static_cast<uint8_t>(state >> 9 & 15), 1, 192,
                                 168, 1, static_cast<uint8_t>(state >> 13 & 63)};
    std::memcpy(f + 26, addresses, 8);
    // Frame i is stamped i milliseconds after the base. For i = 1500, micros is 1,500,000, which
    // gives 1 second and a fraction argument of 500,000 * 1000.
    uint64_t micros = uint64_t(i) * 1000;
    tw::StorePacket(f, size,
                    tw::DateTimeFromUnix(1704067200 + static_cast<int64_t>(micros / 1000000),
                                         static_cast<uint32_t>(micros % 1000000) * 1000));
  }
}

std::string BenchFile() {
  std::string file = BenchDir() + "/million.pcapng";
  // An existing file is reused as is, without checking its contents.
  if (fs::exists(file)) return file;
  fs::create_directories(BenchDir());
  std::fprintf(stderr, "generating %u frames into %s ...\n", kFrames, file.c_str());
  tw::ClearCaptureBuffer();
  StoreFrames();
  // Writing to .tmp and renaming afterwards means an interrupted run leaves no partial
  // million.pcapng. The list is cleared before and after, so each benchmark starts empty.
  tw::TSaveResult r = tw::SessionSave(file + ".tmp", tw::TSaveFormat::PcapNg);
  if (!r.Ok) std::abort();
  fs::rename(file + ".tmp", file);
  tw::ClearCaptureBuffer();
  return file;
}

void BM_ReadIntoFreshMemoryPcapNg(benchmark::State& state) {
  std::string file = BenchFile();
  size_t size = fs::file_size(file);
  for (auto _ : state) {
    // The buffer is allocated anew in each iteration, so faulting in fresh memory is part of the
    // baseline.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    int fd = ::open(file.c_str(), O_RDONLY);
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::read(fd, buffer.get() + done, size - done);
      // The loop takes short reads in pieces and stops on end of file or an error, including a
      // failed open, where fd is -1.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_LoadPcapNg(benchmark::State& state) {
  std::string file = BenchFile();
  uint64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Clearing the list and restoring the default policy stays untimed, so the load does not
    // inherit the policy StoreFrames set.
    tw::ClearCaptureBuffer();
    tw::CaptureList().SetBufferPolicy(tw::TBufferPolicy());
    state.ResumeTiming();
    tw::TLoadResult r = tw::SessionLoad(file, tw::stMainSession);
    if (!r.Ok) state.SkipWithError(r.Error.c_str());
    // Only the last iteration's frame count is reported.
    frames = r.Frames;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
  state.counters["frames"] = static_cast<double>(frames);
  tw::ClearCaptureBuffer();
}

// SessionSave of the loaded million frames as pcapng; bytes/s counts the file written.
void BM_SavePcapNg(benchmark::State& state) {
  std::string in = BenchFile();
  tw::ClearCaptureBuffer();
  // The load happens once, outside the loop. Each iteration then overwrites the same save.pcapng.
  tw::SessionLoad(in, tw::stMainSession);
  std::string out = BenchDir() + "/save.pcapng";
  for (auto _ : state) {
    tw::TSaveResult r = tw::SessionSave(out, tw::TSaveFormat::PcapNg);
    if (!r.Ok) state.SkipWithError(r.Error.c_str());
  }
  // Bytes per second is based on the size of the last file written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(out)));
  fs::remove(out);
  tw::ClearCaptureBuffer();
}

// Real time is used because the work is mostly file I/O, which CPU time would not count.
BENCHMARK(BM_ReadIntoFreshMemoryPcapNg)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadPcapNg)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePcapNg)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
