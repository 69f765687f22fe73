// The BPF machine against libpcap's bpf_filter on the same programs and frames. Each program runs
// on both (BM_Ours, BM_Libpcap); BM_Ratio times both in turn and reports libpcap's time divided
// by ours ("ratio" above 1 means ours is faster).
#include <benchmark/benchmark.h>
#include <pcap/bpf.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/filter/bpf_asm.h"
#include "core/filter/bpf_machine.h"
#include "core/filter/filter_samples.h"

namespace {

using TFrame = std::vector<uint8_t>;

// The programs: a port test as tcpdump compiles "tcp port 80" (IPv6 and IPv4), the editor's SMTP
// sample, and a payload test reaching behind the TCP header.
const char* const kTcpPort80 = R"(
  ld P[12:2]
  jeq 0x86dd, 0, V4
  ld P[20]
  jeq 6, 0, No
  ld P[54:2]
  jeq 80, Yes, 0
  ld P[56:2]
  jeq 80, Yes, No
V4:
  jeq 0x800, 0, No
  ld P[23]
  jeq 6, 0, No
  ld P[20:2]
  jset 0x1fff, No, 0
  ldxm P[14]
  ld P[X+14:2]
  jeq 80, Yes, 0
  ld P[X+16:2]
  jeq 80, Yes, No
Yes: ret 262144
No:  ret 0)";

// The payload is found from both header lengths. `ldxm P[14]` puts four times the IPv4 length
// nibble in X. The TCP data-offset byte's high nibble shifted right by 2 gives the TCP header
// length, and `add X` / `tax` put the sum in X. For 0x45 and 0x50, X = 20 + 20 = 40, so
// `P[X+14:4]` is the four bytes at offset 54.
const char* const kHttpGet = R"(
  ld P[12:2]
  jeq 0x800, 0, No
  ld P[23]
  jeq 6, 0, No
  ld P[20:2]
  jset 0x1fff, No, 0
  ldxm P[14]
  ld P[X+26]
  and 0xf0
  rsh 2
  add X
  tax
  ld P[X+14:4]
  jeq "GET ", 0, No
  ret -1
No: ret 0)";

// Aborts rather than timing a program that failed to assemble.
std::vector<tw::TBpfInsn> Assemble(const std::string& source) {
  tw::TBpfAsmResult r = tw::BpfAssemble(source);
  if (!r.Ok()) std::abort();
  return r.Program;
}

// Makes 1,024 frames of 100 to 499 bytes from a fixed seed, so every run and both engines see the
// same bytes. Every tenth frame is IPv6, which takes precedence over the ARP marker set on every
// seventeenth. Frames whose index is not a multiple of four carry TCP. The destination port is
// drawn from five values, and every third frame's payload starts with "GET /". For IPv4, byte 20
// stays zero, so no frame counts as a fragment.
std::vector<TFrame> Frames() {
  std::vector<TFrame> frames;
  std::mt19937 rng(3);
  const uint16_t ports[] = {80, 443, 25, 53, 8080};
  for (uint32_t i = 0; i < 1024; ++i) {
    TFrame f(100 + rng() % 400, 0);
    f[12] = i % 10 == 0 ? 0x86 : 0x08;
    f[13] = i % 10 == 0 ? 0xDD : i % 17 == 0 ? 0x06 : 0x00;
    f[14] = 0x45;
    f[20] = f[13] == 0xDD ? 6 : 0;
    f[23] = i % 4 ? 6 : 17;
    uint16_t port = ports[rng() % 5];
    size_t l4 = f[13] == 0xDD ? 54 : 34;
    f[l4 + 2] = static_cast<uint8_t>(port >> 8);
    f[l4 + 3] = static_cast<uint8_t>(port);
    f[l4 + 12] = 0x50;
    if (i % 3 == 0) std::memcpy(f.data() + l4 + 20, "GET /", 5);
    frames.push_back(std::move(f));
  }
  return frames;
}

// The three programs are assembled once and indexed 0 to 2, the same indexes as `kNames` and
// `DenseRange(0, 2)`.
const std::vector<tw::TBpfInsn>& Program(int which) {
  static const std::vector<tw::TBpfInsn> programs[] = {
      Assemble(kTcpPort80), Assemble(tw::FilterSampleText(tw::FilterSamples()[2])),
      Assemble(kHttpGet)};
  return programs[which];
}
const char* const kNames[] = {"tcp port 80", "SMTP sample", "HTTP GET"};

// Counts accepted frames so the work is consumed and the two engines' results can be compared.
uint64_t RunOurs(const tw::TBpfMachine& m, const std::vector<TFrame>& frames, size_t rounds) {
  uint64_t passed = 0;
  for (size_t r = 0; r < rounds; ++r)
    for (const TFrame& f : frames) {
      const uint32_t n = static_cast<uint32_t>(f.size());
      passed += m.Run(f.data(), n, n) != 0;
    }
  return passed;
}

uint64_t RunPcap(const bpf_insn* prog, const std::vector<TFrame>& frames, size_t rounds) {
  uint64_t passed = 0;
  for (size_t r = 0; r < rounds; ++r)
    for (const TFrame& f : frames) {
      const u_int n = static_cast<u_int>(f.size());
      // The whole frame is given as both the wire length and the captured length.
      passed += bpf_filter(prog, f.data(), n, n) != 0;
    }
  return passed;
}

const bpf_insn* AsPcap(const std::vector<tw::TBpfInsn>& p) {
  static_assert(sizeof(bpf_insn) == sizeof(tw::TBpfInsn));
  // Both engines read the same instruction array; the assertion checks only that the sizes match.
  return reinterpret_cast<const bpf_insn*>(p.data());
}

void BM_Ours(benchmark::State& state) {
  const auto frames = Frames();
  tw::TBpfMachine m;
  m.Load(Program(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(RunOurs(m, frames, 1));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames.size()));
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_Ours)->DenseRange(0, 2);

void BM_Libpcap(benchmark::State& state) {
  const auto frames = Frames();
  const auto& prog = Program(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RunPcap(AsPcap(prog), frames, 1));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames.size()));
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_Libpcap)->DenseRange(0, 2);

// Both in turn, several times, the best time of each kept: the ratio is less sensitive to a
// busy machine than two separate runs.
void BM_Ratio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto frames = Frames();
  const auto& prog = Program(static_cast<int>(state.range(0)));
  tw::TBpfMachine m;
  m.Load(prog);
  double best[2] = {1e30, 1e30};
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      auto t0 = Clock::now();
      // k = 0 times ours and k = 1 times libpcap. Each timing covers 50 passes over 1,024 frames,
      // which is 51,200 frames.
      uint64_t passed = k == 0 ? RunOurs(m, frames, 50) : RunPcap(AsPcap(prog), frames, 50);
      benchmark::DoNotOptimize(passed);
      double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
      // Over the 40 iterations, only the fastest time of each engine is kept.
      if (ns < best[k]) best[k] = ns;
    }
  }
  const double n = 50.0 * static_cast<double>(frames.size());
  state.counters["ours_ns"] = best[0] / n;
  state.counters["libpcap_ns"] = best[1] / n;
  // For example, 2.0 means libpcap took twice as long as ours over the same frames.
  state.counters["ratio"] = best[1] / best[0];
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_Ratio)->DenseRange(0, 2)->Iterations(40);

}  // namespace
