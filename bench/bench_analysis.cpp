// The statistics engines' per-frame entries over 1,000,000 in-memory frames holding 50,000
// distinct hosts (MAC and IPv4) and all 65,536 source and destination ports, each engine alone
// and all four together as four open windows would count one capture: frame by frame through
// the per-frame entries, and in batches as libpcap's dispatch or a file load hands them over
// (each frame's headers located once for all four, each engine's lock taken once per batch).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/colliding_keys.h"
#include "core/analysis/analysis_batch.h"
#include "core/analysis/frame_headers.h"
#include "core/analysis/host_activity.h"
#include "core/analysis/protocol_distribution.h"
#include "core/analysis/size_distribution.h"
#include "core/analysis/traffic_flow.h"
#include "core/platform/memory_hints.h"

namespace {

constexpr size_t kFrames = 1000000;
constexpr uint32_t kHosts = 50000;

struct TFrames {
  std::vector<uint8_t> Bytes;  // every frame's captured bytes, one after another
  std::vector<size_t> Offsets;
  std::vector<uint16_t> Lengths;
};

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Mostly small frames (acknowledgements, DNS), every eighth a full-size one; TCP and UDP over
// IPv4, some ARP and IPv6. Hosts drawn uniformly from all 50,000 (the worst case: every count
// lands somewhere else in memory), or skewed as on a real network, where a few hosts carry most
// frames (Zipf, s = 1) and the rest appear now and then.
TFrames MakeFrames(bool skewed) {
  TFrames f;
  std::mt19937 random(17);
  std::vector<double> weights(kHosts);
  for (uint32_t k = 0; k < kHosts; ++k) weights[k] = 1.0 / (k + 1);
  std::discrete_distribution<uint32_t> zipf(weights.begin(), weights.end());
  auto host = [&]() -> uint32_t { return skewed ? zipf(random) : random() % kHosts; };
  {
    f.Offsets.reserve(kFrames);
    f.Lengths.reserve(kFrames);
    size_t total = 0;
    for (size_t i = 0; i < kFrames; ++i) {
      const uint16_t length = i % 8 == 0 ? 1514 : static_cast<uint16_t>(60 + random() % 200);
      f.Offsets.push_back(total);
      f.Lengths.push_back(length);
      total += length;
    }
    // Live frames come one at a time through a small buffer; a quarter gigabyte of them here
    // should not cost an address-cache miss per frame.
    f.Bytes.reserve(total);
    tw::PreferLargePages(f.Bytes.data(), total);
    f.Bytes.assign(total, 0);
    for (size_t i = 0; i < kFrames; ++i) {
      uint8_t* e = f.Bytes.data() + f.Offsets[i];
      const uint32_t src = host(), dst = host();
      // MAC 02-00-00-xx-xx-xx and IPv4 10.x.x.x per host.
      e[0] = 0x02;
      e[3] = static_cast<uint8_t>(dst >> 16);
      e[4] = static_cast<uint8_t>(dst >> 8);
      e[5] = static_cast<uint8_t>(dst);
      e[6] = 0x02;
      e[9] = static_cast<uint8_t>(src >> 16);
      e[10] = static_cast<uint8_t>(src >> 8);
      e[11] = static_cast<uint8_t>(src);
      const unsigned kind = i % 50;
      if (kind == 0) {
        Put16(e + 12, 0x0806);
        continue;
      }
      if (kind == 1) {
        Put16(e + 12, 0x86DD);
        e[14] = 0x60;
        e[20] = 17;
        continue;
      }
      Put16(e + 12, 0x0800);
      uint8_t* ip = e + 14;
      ip[0] = 0x45;
      ip[9] = kind % 5 == 0 ? 17 : 6;
      ip[12] = 10;
      ip[13] = static_cast<uint8_t>(src >> 16);
      ip[14] = static_cast<uint8_t>(src >> 8);
      ip[15] = static_cast<uint8_t>(src);
      ip[16] = 10;
      ip[17] = static_cast<uint8_t>(dst >> 16);
      ip[18] = static_cast<uint8_t>(dst >> 8);
      ip[19] = static_cast<uint8_t>(dst);
      Put16(ip + 20, static_cast<uint16_t>(i));              // every source port
      Put16(ip + 22, static_cast<uint16_t>(i * 40503 + 7));  // every destination port
      ip[32] = 0x50;
    }
  }
  return f;
}

const TFrames& Frames(bool skewed = false) {
  static const TFrames uniform = MakeFrames(false);
  if (!skewed) return uniform;
  static const TFrames zipf = MakeFrames(true);
  return zipf;
}

template <class Count>
void Run(benchmark::State& state, Count count, bool skewed = false) {
  const TFrames& f = Frames(skewed);
  for (auto _ : state) {
    for (size_t i = 0; i < kFrames; ++i) {
      // A live frame is in the cache when the handler sees it (libpcap has just copied it); so
      // are these, a few frames ahead.
      if (i + 8 < kFrames) __builtin_prefetch(f.Bytes.data() + f.Offsets[i + 8]);
      count(f.Bytes.data() + f.Offsets[i], f.Lengths[i]);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}

// Frames in batches of `batch`, their headers located once; `count` gets each batch.
template <class Count>
void RunBatches(benchmark::State& state, Count count, bool skewed = false) {
  const TFrames& f = Frames(skewed);
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<tw::TAnalysisFrame> batch(size);
  for (auto _ : state) {
    for (size_t first = 0; first < kFrames; first += size) {
      const size_t n = std::min(size, kFrames - first);
      for (size_t j = 0; j < n; ++j) {
        const size_t i = first + j;
        if (i + 8 < kFrames) __builtin_prefetch(f.Bytes.data() + f.Offsets[i + 8]);
        batch[j].Bytes = f.Bytes.data() + f.Offsets[i];
        batch[j].Length = f.Lengths[i];
        tw::LocateAnalysisHeaders(batch[j]);
      }
      count(tw::TAnalysisFrames(batch.data(), n));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}

// The header walk alone (the frame locator and the counters' rules on top of it).
void BM_LocateAnalysisHeaders(benchmark::State& state) {
  uint32_t ports = 0;
  Run(state, [&](const uint8_t* b, uint16_t n) {
    const tw::TAnalysisHeaders h = tw::LocateAnalysisHeaders(b, n);
    ports += h.SourcePort;
  });
  benchmark::DoNotOptimize(ports);
}
BENCHMARK(BM_LocateAnalysisHeaders)->Unit(benchmark::kMillisecond);

void BM_ProtocolDistribution(benchmark::State& state) {
  tw::TProtocolDistribution e;
  Run(state, [&](const uint8_t* b, uint16_t n) { e.CountFrame(b, n); });
  state.counters["ports"] = static_cast<double>(e.Count(tw::plSourcePort));
}
BENCHMARK(BM_ProtocolDistribution)->Unit(benchmark::kMillisecond);

void BM_HostActivity(benchmark::State& state) {
  tw::THostActivity e;
  Run(state, [&](const uint8_t* b, uint16_t n) { e.CountFrame(b, n); });
  state.counters["ipHosts"] = static_cast<double>(e.Count(tw::htSendersIP));
}
BENCHMARK(BM_HostActivity)->Unit(benchmark::kMillisecond);

void BM_FrameSizeDistribution(benchmark::State& state) {
  tw::TFrameSizeDistribution e;
  Run(state, [&](const uint8_t* b, uint16_t n) { e.CountFrame(b, n); });
}
BENCHMARK(BM_FrameSizeDistribution)->Unit(benchmark::kMillisecond);

void BM_TrafficFlow(benchmark::State& state) {
  tw::TTrafficFlow e;
  tw::THWAddr own;
  own.FValue[0] = 0x02;
  own.FValue[5] = 7;
  e.Start(own);
  Run(state, [&](const uint8_t* b, uint16_t n) { e.CountFrame(b, n); });
}
BENCHMARK(BM_TrafficFlow)->Unit(benchmark::kMillisecond);

void BM_AllFourEngines(benchmark::State& state) {
  tw::TProtocolDistribution protocols;
  tw::THostActivity hosts;
  tw::TFrameSizeDistribution sizes;
  tw::TTrafficFlow flow;
  Run(state, [&](const uint8_t* b, uint16_t n) {
    protocols.CountFrame(b, n);
    hosts.CountFrame(b, n);
    sizes.CountFrame(b, n);
    flow.CountFrame(b, n);
  });
  state.counters["ports"] = static_cast<double>(protocols.Count(tw::plDestinationPort));
  state.counters["ipHosts"] = static_cast<double>(hosts.Count(tw::htSendersIP));
}
BENCHMARK(BM_AllFourEngines)->Unit(benchmark::kMillisecond);

// The same frame by frame, its headers located once for the four (as one handler feeding all
// four engines would).
void BM_AllFourEnginesOneWalk(benchmark::State& state) {
  tw::TProtocolDistribution protocols;
  tw::THostActivity hosts;
  tw::TFrameSizeDistribution sizes;
  tw::TTrafficFlow flow;
  Run(state, [&](const uint8_t* b, uint16_t n) {
    const tw::TAnalysisFrame f{b, n, tw::LocateAnalysisHeaders(b, n)};
    protocols.CountFrame(f);
    hosts.CountFrame(f);
    sizes.CountFrame(b, n);
    flow.CountFrame(b, n);
  });
  state.counters["ports"] = static_cast<double>(protocols.Count(tw::plDestinationPort));
  state.counters["ipHosts"] = static_cast<double>(hosts.Count(tw::htSendersIP));
}
BENCHMARK(BM_AllFourEnginesOneWalk)->Unit(benchmark::kMillisecond);

void BM_AllFourEnginesSkewedHosts(benchmark::State& state) {
  tw::TProtocolDistribution protocols;
  tw::THostActivity hosts;
  tw::TFrameSizeDistribution sizes;
  tw::TTrafficFlow flow;
  Run(
      state,
      [&](const uint8_t* b, uint16_t n) {
        protocols.CountFrame(b, n);
        hosts.CountFrame(b, n);
        sizes.CountFrame(b, n);
        flow.CountFrame(b, n);
      },
      true);
  state.counters["ports"] = static_cast<double>(protocols.Count(tw::plDestinationPort));
  state.counters["ipHosts"] = static_cast<double>(hosts.Count(tw::htSendersIP));
}
BENCHMARK(BM_AllFourEnginesSkewedHosts)->Unit(benchmark::kMillisecond);

// The four engines fed in batches (`range(0)` frames each).
template <bool Skewed>
void BM_AllFourEnginesBatched(benchmark::State& state) {
  tw::TProtocolDistribution protocols;
  tw::THostActivity hosts;
  tw::TFrameSizeDistribution sizes;
  tw::TTrafficFlow flow;
  RunBatches(
      state,
      [&](tw::TAnalysisFrames frames) {
        protocols.CountFrames(frames);
        hosts.CountFrames(frames);
        sizes.CountFrames(frames);
        flow.CountFrames(frames);
      },
      Skewed);
  state.counters["ports"] = static_cast<double>(protocols.Count(tw::plDestinationPort));
  state.counters["ipHosts"] = static_cast<double>(hosts.Count(tw::htSendersIP));
}
BENCHMARK(BM_AllFourEnginesBatched<false>)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllFourEnginesBatched<true>)->Arg(256)->Unit(benchmark::kMillisecond);

// Frame by frame through the entry the windows call for each frame (TAnalysisBatcher::Add: the
// headers located once, the engines fed a batch at a time). One batcher feeding all four, as
// "Process data from the current capture" feeds a window from the list in place; and four
// windows each counting the same frames through its own copying batcher, as four windows
// capturing on one adapter would.
void BM_AllFourEnginesPerFrameEntry(benchmark::State& state) {
  tw::TProtocolDistribution protocols;
  tw::THostActivity hosts;
  tw::TFrameSizeDistribution sizes;
  tw::TTrafficFlow flow;
  tw::TAnalysisBatcher batcher(
      [&](tw::TAnalysisFrames frames) {
        protocols.CountFrames(frames);
        hosts.CountFrames(frames);
        sizes.CountFrames(frames);
        flow.CountFrames(frames);
      },
      false);
  Run(state, [&](const uint8_t* b, uint16_t n) { batcher.Add(b, n); });
  batcher.Flush();
  state.counters["ipHosts"] = static_cast<double>(hosts.Count(tw::htSendersIP));
}
BENCHMARK(BM_AllFourEnginesPerFrameEntry)->Unit(benchmark::kMillisecond);

void BM_FourWindowsPerFrameEntry(benchmark::State& state) {
  tw::TProtocolDistribution protocols;
  tw::THostActivity hosts;
  tw::TFrameSizeDistribution sizes;
  tw::TTrafficFlow flow;
  tw::TAnalysisBatcher toProtocols([&](tw::TAnalysisFrames f) { protocols.CountFrames(f); }, true);
  tw::TAnalysisBatcher toHosts([&](tw::TAnalysisFrames f) { hosts.CountFrames(f); }, true);
  tw::TAnalysisBatcher toSizes([&](tw::TAnalysisFrames f) { sizes.CountFrames(f); }, true);
  tw::TAnalysisBatcher toFlow([&](tw::TAnalysisFrames f) { flow.CountFrames(f); }, true);
  Run(state, [&](const uint8_t* b, uint16_t n) {
    toProtocols.Add(b, n);
    toHosts.Add(b, n);
    toSizes.Add(b, n);
    toFlow.Add(b, n);
  });
  for (tw::TAnalysisBatcher* b : {&toProtocols, &toHosts, &toSizes, &toFlow}) b->Flush();
  state.counters["ipHosts"] = static_cast<double>(hosts.Count(tw::htSendersIP));
}
BENCHMARK(BM_FourWindowsPerFrameEntry)->Unit(benchmark::kMillisecond);

// Each engine alone in batches of 256, and the batches' header walk with nothing counting.
void BM_HeaderWalkBatched(benchmark::State& state) {
  size_t frames = 0;
  RunBatches(state, [&](tw::TAnalysisFrames batch) { frames += batch.size(); });
  benchmark::DoNotOptimize(frames);
}
BENCHMARK(BM_HeaderWalkBatched)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_ProtocolDistributionBatched(benchmark::State& state) {
  tw::TProtocolDistribution protocols;
  RunBatches(state, [&](tw::TAnalysisFrames frames) { protocols.CountFrames(frames); });
}
BENCHMARK(BM_ProtocolDistributionBatched)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_FrameSizeDistributionBatched(benchmark::State& state) {
  tw::TFrameSizeDistribution sizes;
  RunBatches(state, [&](tw::TAnalysisFrames frames) { sizes.CountFrames(frames); });
}
BENCHMARK(BM_FrameSizeDistributionBatched)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_TrafficFlowBatched(benchmark::State& state) {
  tw::TTrafficFlow flow;
  RunBatches(state, [&](tw::TAnalysisFrames frames) { flow.CountFrames(frames); });
}
BENCHMARK(BM_TrafficFlowBatched)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_HostActivityBatched(benchmark::State& state) {
  tw::THostActivity hosts;
  RunBatches(state, [&](tw::TAnalysisFrames frames) { hosts.CountFrames(frames); });
}
BENCHMARK(BM_HostActivityBatched)->Arg(256)->Unit(benchmark::kMillisecond);

// Hosts crafted to collide (bench/colliding_keys.h) against as many ordinary ones: 5,000 hosts,
// MAC and IPv4 addresses, in five groups of a thousand that shared a home slot under the unkeyed
// hash; 1,000,000 frames between random pairs of them, counted in batches of 256 by a fresh
// engine each time (so that adding the hosts counts too). The colliding case must stay within
// twice the control's time.
constexpr size_t kCollidingHosts = 5000;

const TFrames& HostFrames(bool colliding) {
  auto make = [](bool crafted) {
    tw::bench::THostKeys keys;
    if (crafted) {
      keys = tw::bench::CollidingHosts(kCollidingHosts, 1000);
    } else {
      for (uint32_t h = 0; h < kCollidingHosts; ++h) {
        keys.Mac.push_back(h);
        keys.Ip.push_back(h);
      }
    }
    TFrames f;
    std::mt19937 random(23);
    f.Bytes.assign(kFrames * 64, 0);
    for (size_t i = 0; i < kFrames; ++i) {
      uint8_t* e = f.Bytes.data() + i * 64;
      f.Offsets.push_back(i * 64);
      f.Lengths.push_back(64);
      const uint32_t src = static_cast<uint32_t>(random() % kCollidingHosts);
      const uint32_t dst = static_cast<uint32_t>(random() % kCollidingHosts);
      const uint64_t macs[2] = {tw::bench::HostMacKey(keys.Mac[dst]),
                                tw::bench::HostMacKey(keys.Mac[src])};
      std::memcpy(e, &macs[0], 6);
      std::memcpy(e + 6, &macs[1], 6);
      Put16(e + 12, 0x0800);
      uint8_t* ip = e + 14;
      ip[0] = 0x45;
      ip[9] = 17;
      const uint32_t addresses[2] = {static_cast<uint32_t>(tw::bench::HostIpKey(keys.Ip[src])),
                                     static_cast<uint32_t>(tw::bench::HostIpKey(keys.Ip[dst]))};
      std::memcpy(ip + 12, addresses, 8);
      Put16(ip + 20, static_cast<uint16_t>(i));
      Put16(ip + 22, 53);
    }
    return f;
  };
  static const TFrames control = make(false);
  static const TFrames crafted = make(true);
  return colliding ? crafted : control;
}

template <bool Colliding>
void BM_HostActivityCollidingHosts(benchmark::State& state) {
  const TFrames& f = HostFrames(Colliding);
  std::vector<tw::TAnalysisFrame> batch(256);
  for (auto _ : state) {
    tw::THostActivity hosts;
    for (size_t first = 0; first < kFrames; first += batch.size()) {
      const size_t n = std::min(batch.size(), kFrames - first);
      for (size_t j = 0; j < n; ++j) {
        batch[j].Bytes = f.Bytes.data() + f.Offsets[first + j];
        batch[j].Length = f.Lengths[first + j];
        tw::LocateAnalysisHeaders(batch[j]);
      }
      hosts.CountFrames(tw::TAnalysisFrames(batch.data(), n));
    }
    benchmark::DoNotOptimize(hosts.Count(tw::htCombinedIP));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}
BENCHMARK(BM_HostActivityCollidingHosts<false>)
    ->Name("BM_HostActivityControlHosts")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostActivityCollidingHosts<true>)
    ->Name("BM_HostActivityCollidingHosts")
    ->Unit(benchmark::kMillisecond);

}  // namespace
