// Loading and saving a million-frame capture: SessionLoad into the capture list (native and
// pcap) against reading the same file into freshly allocated memory, and SessionSave as CAP.
// The capture is generated once into /tmp/tarnwick-bench (TW_BENCH_DIR) by this program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/files/cap_format.h"
#include "core/files/session_file.h"
#include "core/shared/capture_list.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFrames = 1000000;

// An unset or empty TW_BENCH_DIR falls back to the default directory.
std::string BenchDir() {
  const char* env = std::getenv("TW_BENCH_DIR");
  return env && *env ? env : "/tmp/tarnwick-bench";
}

// Ethernet / IPv4 / TCP or UDP frames of 60 to 1059 bytes (about 560 on average), 1 ms apart.
class TFrameMaker {
 public:
  // f must hold at least 1059 bytes; sizes run 60 + r % 1000, from 60 to 1059, and the whole frame
  // is first filled with the top byte of r.
  uint16_t Next(uint8_t* f, uint32_t& seconds, uint32_t& micros) {
    uint32_t r = Rand();
    uint16_t size = static_cast<uint16_t>(60 + r % 1000);
    std::memset(f, static_cast<int>(r >> 24), size);
    const uint8_t head[] = {0x00, 0x1B, 0x21, 0x3C, 0x4D, static_cast<uint8_t>(r & 7),
                            0x00, 0x50, 0x56, 0xC0, 0x00, static_cast<uint8_t>((r >> 3) & 7),
                            0x08, 0x00, 0x45, 0x00};
    std::memcpy(f, head, sizeof head);
    // IPv4 total length excludes the 14-byte Ethernet header; byte 22 is the TTL and byte 23 picks
    // TCP (6) or UDP (17) from bit 8 of r.
    uint16_t ipLength = static_cast<uint16_t>(size - 14);
    f[16] = static_cast<uint8_t>(ipLength >> 8);
    f[17] = static_cast<uint8_t>(ipLength);
    f[22] = 64;
    f[23] = (r & 0x100) ? 6 : 17;
    const uint8_t addresses[] = {10,  0, static_cast<uint8_t>(r >> 9 & 15), 1, 192,
                                 168, 1, static_cast<uint8_t>(r >> 13 & 63)};
    std::memcpy(f + 26, addresses, 8);
    // Source port 0x01BB is 443; the destination port has its top two bits set, so it lies from
    // 49152 to 65535.
    f[34] = 0x01;
    f[35] = 0xBB;
    f[36] = static_cast<uint8_t>(0xC0 | (r >> 19 & 0x3F));
    f[37] = static_cast<uint8_t>(r >> 7);
    // Frames are 1000 microseconds apart: index 1500 gives t = 1,500,000, so one second past the
    // base and 500000 microseconds.
    uint64_t t = FIndex++ * 1000ULL;
    seconds = 1704067200 + static_cast<uint32_t>(t / 1000000);
    micros = static_cast<uint32_t>(t % 1000000);
    return size;
  }

 private:
  uint32_t FState = 12345;
  uint64_t FIndex = 0;
  // A linear congruential step that wraps modulo 2^32 through unsigned overflow; the fixed seed
  // makes every run produce the same frames.
  uint32_t Rand() {
    FState = FState * 1664525u + 1013904223u;
    return FState;
  }
};

// Both files are written under .tmp names and renamed only when complete, so an interrupted run
// leaves no file under the final name and BenchFile generates again.
void Generate(const std::string& cap, const std::string& pcapFile) {
  fs::create_directories(BenchDir());
  std::fprintf(stderr, "generating %u frames into %s ...\n", kFrames, BenchDir().c_str());
  tw::TCapFileWriter writer(cap + ".tmp");
  writer.WriteHeader(static_cast<int32_t>(kFrames));
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  pcap_dumper_t* dumper = pcap_dump_open(dead, (pcapFile + ".tmp").c_str());
  if (!dumper) std::abort();
  TFrameMaker maker;
  uint8_t frame[2048];
  for (uint32_t i = 0; i < kFrames; ++i) {
    uint32_t seconds, micros;
    uint16_t size = maker.Next(frame, seconds, micros);
    // The CAP record takes nanoseconds, hence micros * 1000; the pcap header keeps microseconds.
    writer.WriteRecord(tw::DateTimeFromUnix(seconds, micros * 1000), frame, size);
    struct pcap_pkthdr h {};
    h.ts.tv_sec = seconds;
    h.ts.tv_usec = micros;
    h.caplen = h.len = size;
    pcap_dump(reinterpret_cast<u_char*>(dumper), &h, frame);
  }
  writer.Close();
  pcap_dump_close(dumper);
  pcap_close(dead);
  fs::rename(cap + ".tmp", cap);
  fs::rename(pcapFile + ".tmp", pcapFile);
}

// The generated file of the given kind ("cap" or "pcap"), made on first use.
std::string BenchFile(const std::string& kind) {
  // If either file is missing both are regenerated; any kind other than "cap" returns the pcap
  // path.
  std::string cap = BenchDir() + "/million.cap", pcapFile = BenchDir() + "/million.pcap";
  if (!fs::exists(cap) || !fs::exists(pcapFile)) Generate(cap, pcapFile);
  return kind == "cap" ? cap : pcapFile;
}

// std::stol skips the blanks after "VmRSS:" and stops at " kB"; without a VmRSS line the result is
// 0.
long RssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void ReadIntoFreshMemory(benchmark::State& state, const std::string& kind) {
  std::string file = BenchFile(kind);
  size_t size = fs::file_size(file);
  for (auto _ : state) {
    // A new buffer each iteration makes the timing include touching fresh pages, the baseline for
    // Load.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    int fd = ::open(file.c_str(), O_RDONLY);
    size_t done = 0;
    // read may return fewer bytes than asked, so the loop continues until the file is read; end of
    // file or an error (n <= 0) stops it early.
    while (done < size) {
      ssize_t n = ::read(fd, buffer.get() + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void Load(benchmark::State& state, const std::string& kind) {
  std::string file = BenchFile(kind);
  uint64_t frames = 0, bytes = 0;
  double growthMiB = 0;
  for (auto _ : state) {
    // Clearing the list, resetting the buffer policy to its defaults and sampling RSS stay outside
    // the timed region; only SessionLoad is measured.
    state.PauseTiming();
    tw::ClearCaptureBuffer();
    tw::CaptureList().SetBufferPolicy(tw::TBufferPolicy());
    long before = RssKiB();
    state.ResumeTiming();
    tw::TLoadResult r = tw::SessionLoad(file, tw::stMainSession);
    if (!r.Ok) state.SkipWithError(r.Error.c_str());
    frames = r.Frames;
    bytes = r.Bytes;
    growthMiB = (RssKiB() - before) / 1024.0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["frame_MiB"] = static_cast<double>(bytes) / 1048576.0;
  // Memory the load added, against the frames' bytes plus 48 bytes of record each.
  state.counters["rss_growth_MiB"] = growthMiB;
  // A ratio near 1 means the load added about the frames' bytes plus 48 per record: 600 MiB of
  // growth over 560e6 bytes and 1e6 frames gives 629,145,600 / 608,000,000, about 1.03.
  state.counters["growth_vs_bytes_and_records"] =
      growthMiB * 1048576.0 / (static_cast<double>(bytes) + 48.0 * static_cast<double>(frames));
  tw::ClearCaptureBuffer();
}

void BM_ReadIntoFreshMemoryCap(benchmark::State& s) {
  ReadIntoFreshMemory(s, "cap");
}
void BM_LoadCap(benchmark::State& s) {
  Load(s, "cap");
}
void BM_ReadIntoFreshMemoryPcap(benchmark::State& s) {
  ReadIntoFreshMemory(s, "pcap");
}
void BM_LoadPcap(benchmark::State& s) {
  Load(s, "pcap");
}
// Three iterations in real time, since these runs are long and spend their time on file I/O.
BENCHMARK(BM_ReadIntoFreshMemoryCap)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadCap)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadIntoFreshMemoryPcap)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPcap)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// SessionSave of the loaded million frames as CAP; bytes/s counts frame data.
void BM_SaveCap(benchmark::State& state) {
  tw::ClearCaptureBuffer();
  // The capture is loaded once, outside the timed loop; each iteration writes the whole list to
  // the same output file again.
  tw::TLoadResult loaded = tw::SessionLoad(BenchFile("cap"), tw::stMainSession);
  std::string out = BenchDir() + "/save.cap";
  for (auto _ : state) {
    tw::TSaveResult r = tw::SessionSave(out, false);
    if (!r.Ok) state.SkipWithError(r.Error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * loaded.Bytes));
  // The output file and the loaded frames are removed so later benchmarks start empty.
  fs::remove(out);
  tw::ClearCaptureBuffer();
}
BENCHMARK(BM_SaveCap)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
