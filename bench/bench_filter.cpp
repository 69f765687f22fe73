// Match on the capture path (frames per second per core) and refiltering a million stored frames.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/filter/filter.h"
#include "core/filter/filter_ip.h"
#include "core/filter/filter_mac.h"
#include "core/filter/refilter.h"
#include "core/shared/capture_list.h"

namespace {

using TFrame = std::vector<uint8_t>;

// An Ethernet/IPv4 frame of `size` bytes (at least 54): TCP or UDP with the given ports and
// random payload bytes (lower-case letters and blanks, so that a text search has work to do).
TFrame MakeFrame(size_t size, uint8_t proto, uint16_t src, uint16_t dst, uint32_t seed) {
  std::mt19937 rng(seed);
  TFrame f(size);
  for (size_t i = 54; i < size; ++i)
    f[i] = static_cast<uint8_t>(rng() % 6 ? 'a' + rng() % 26 : ' ');
  const uint8_t head[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                          0x00, 0xAA, 0xBB, 0xCC, 0xDD, static_cast<uint8_t>(seed),
                          0x08, 0x00, 0x45, 0x00};
  std::memcpy(f.data(), head, sizeof head);
  f[23] = proto;
  const uint8_t ips[] = {
      10, 0, static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed), 192, 168, 1, 2};
  std::memcpy(f.data() + 26, ips, 8);
  f[34] = static_cast<uint8_t>(src >> 8);
  f[35] = static_cast<uint8_t>(src);
  f[36] = static_cast<uint8_t>(dst >> 8);
  f[37] = static_cast<uint8_t>(dst);
  return f;
}

// A traffic mix: a third small (60-100 bytes), a third medium (300-700), a third full (1514).
std::vector<TFrame> Mix(size_t count) {
  std::vector<TFrame> frames;
  std::mt19937 rng(1);
  const uint16_t ports[] = {80, 443, 53, 25, 8080, 22, 3389, 5000};
  for (size_t i = 0; i < count; ++i) {
    size_t size = i % 3 == 0 ? 60 + rng() % 41 : i % 3 == 1 ? 300 + rng() % 401 : 1514;
    frames.push_back(MakeFrame(size, i % 4 ? 6 : 17, static_cast<uint16_t>(1024 + rng() % 60000),
                               ports[rng() % 8], static_cast<uint32_t>(i)));
  }
  return frames;
}

void RulesFilter(tw::TFilter& f) {
  f.SetProtoFrame(1 << tw::pfIP | 1 << tw::pfARP);
  f.SetProtoIPLayer(1 << tw::piTCP | 1 << tw::piUDP);
  f.MACAddrList().Add(tw::HWAddrFromText("0011223344AA"), {}, tw::adBoth);
  f.MACAddrList().Add(tw::HWAddrFromText("00AABBCCDD00"), {}, tw::adSrcToDst);
  f.MACAddrList().Add({}, tw::HWAddrFromText("001122334455"), tw::adSrcToDst);
  f.IPAddrList().Add(tw::InetAddr("172.16.0.0"), 0, tw::adBoth);
  f.IPAddrList().Add(tw::InetAddr("10.0.0.0"), tw::InetAddr("192.168.0.0"), tw::adSrcToDst);
  for (uint16_t p : {21, 25, 53, 80, 443, 8080}) f.Ports().Add(p);
}

void RunMatch(benchmark::State& state, tw::TFilter& f, const std::vector<TFrame>& frames) {
  size_t i = 0, passed = 0;
  for (auto _ : state) {
    const TFrame& fr = frames[i];
    passed += f.Match(fr.data(), static_cast<uint16_t>(fr.size()));
    if (++i == frames.size()) i = 0;
  }
  benchmark::DoNotOptimize(passed);
  state.SetItemsProcessed(state.iterations());
  state.counters["passed_%"] = 100.0 * static_cast<double>(passed) / state.iterations();
}

// Protocol, MAC, IPv4 and port rules over the traffic mix.
void BM_MatchRules(benchmark::State& state) {
  tw::TFilter f;
  RulesFilter(f);
  RunMatch(state, f, Mix(4096));
}
BENCHMARK(BM_MatchRules);

void BM_MatchEmpty(benchmark::State& state) {
  tw::TFilter f;
  RunMatch(state, f, Mix(4096));
}
BENCHMARK(BM_MatchEmpty);

// One text (case-insensitive) content item that is rarely found: the whole frame is scanned.
void BM_MatchText(benchmark::State& state) {
  tw::TFilter f;
  const std::string word = "password";
  f.DataFilter().Add(tw::TBytes(word.begin(), word.end()), tw::vtTXT, 0);
  RunMatch(state, f, Mix(4096));
}
BENCHMARK(BM_MatchText);

// The same over full-size frames only.
void BM_MatchText1514(benchmark::State& state) {
  tw::TFilter f;
  const std::string word = "password";
  f.DataFilter().Add(tw::TBytes(word.begin(), word.end()), tw::vtTXT, 0);
  std::vector<TFrame> frames;
  for (uint32_t i = 0; i < 1024; ++i) frames.push_back(MakeFrame(1514, 6, 1234, 80, i));
  RunMatch(state, f, frames);
}
BENCHMARK(BM_MatchText1514);

// Rules, one text item and a user program together.
void BM_MatchEverything(benchmark::State& state) {
  tw::TFilter f;
  RulesFilter(f);
  const std::string word = "password";
  f.DataFilter().Add(tw::TBytes(word.begin(), word.end()), tw::vtTXT, 0);
  f.SetFilterModes(tw::fmInclusive, tw::fmInclusive, tw::fmInclusive, tw::fmExclusive);
  f.SetDataFilterMode(tw::dmAnyWord);
  f.DataFilter().Add({'q'}, tw::vtSTR, 0);
  f.SetScript(true, "ld P[23]\njeq 6, 0, No\nret -1\nNo: ret 0");
  RunMatch(state, f, Mix(4096));
}
BENCHMARK(BM_MatchEverything);

// RefilterSession over 1,000,000 stored frames (60 to 200 bytes) with port rules that keep about
// a third of them.
void BM_Refilter1M(benchmark::State& state) {
  std::vector<TFrame> frames;
  std::mt19937 rng(2);
  const uint16_t ports[] = {80, 443, 53, 25, 8080, 22};
  for (uint32_t i = 0; i < 4096; ++i)
    frames.push_back(MakeFrame(60 + rng() % 141, 6, 40000, ports[rng() % 6], i));
  tw::TFilter f;
  for (uint16_t p : {80, 25}) f.Ports().Add(p);
  tw::TCaptureList list;
  size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    list.Clear();
    for (size_t i = 0; i < 1000000; ++i) {
      const TFrame& fr = frames[i % frames.size()];
      list.Append(fr.data(), static_cast<uint16_t>(fr.size()), 0);
    }
    state.ResumeTiming();
    kept = tw::RefilterSession(list, f, [](size_t, size_t, const std::string&) {}).Kept;
  }
  state.counters["kept"] = static_cast<double>(kept);
  list.Clear();
}
BENCHMARK(BM_Refilter1M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
