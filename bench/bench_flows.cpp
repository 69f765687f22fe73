// TCP session reconstruction of a mixed capture already in the capture list, and what the
// flows' payload costs in memory.
#include <benchmark/benchmark.h>

#include "bench/colliding_keys.h"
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

// Sessions crafted to collide (bench/colliding_keys.h) against as many ordinary ones: 5,000
// sessions between clients 10.2.0.y:p and 10.1.0.1:80, in five groups of a thousand that shared a
// slot of the session index under the unkeyed hash; each session a handshake and 37 segments of
// data (200,000 frames), fed to the session manager alone. The colliding case must stay within
// twice the control's time.
constexpr size_t kSessions = 5000;
constexpr size_t kFramesPerSession = 40;

std::vector<std::vector<uint8_t>> SessionFrames(bool colliding) {
  std::vector<uint32_t> clients;
  if (colliding) {
    clients = tw::bench::CollidingSessions(kSessions, 1000);
  } else {
    for (uint32_t s = 0; s < kSessions; ++s) clients.push_back((s % 200) << 16 | (1024 + s));
  }
  auto frame = [](uint32_t client, bool fromClient, uint32_t seq, uint32_t ack, uint8_t flags) {
    const tw::bench::TSessionEndpoint e = tw::bench::SessionCandidate(client);
    std::vector<uint8_t> f(14 + 20 + 20 + 16, 0);
    f[12] = 0x08;
    uint8_t* ip = f.data() + 14;
    ip[0] = 0x45;
    ip[3] = static_cast<uint8_t>(f.size() - 14);
    ip[8] = 64;
    ip[9] = 6;
    const uint8_t server[4] = {10, 1, 0, 1}, peer[4] = {10, 2, 0, e.ClientLast};
    std::memcpy(ip + 12, fromClient ? peer : server, 4);
    std::memcpy(ip + 16, fromClient ? server : peer, 4);
    uint8_t* tcp = ip + 20;
    const uint16_t ports[2] = {fromClient ? e.ClientPort : uint16_t(80),
                               fromClient ? uint16_t(80) : e.ClientPort};
    for (int k = 0; k < 2; ++k) {
      tcp[2 * k] = static_cast<uint8_t>(ports[k] >> 8);
      tcp[2 * k + 1] = static_cast<uint8_t>(ports[k]);
    }
    for (int k = 0; k < 4; ++k) {
      tcp[4 + k] = static_cast<uint8_t>(seq >> (24 - 8 * k));
      tcp[8 + k] = static_cast<uint8_t>(ack >> (24 - 8 * k));
    }
    tcp[12] = 0x50;
    tcp[13] = flags;
    return f;
  };
  std::vector<std::vector<uint8_t>> frames;
  frames.reserve(kSessions * kFramesPerSession);
  // The sessions run side by side, a frame of each in turn.
  for (size_t step = 0; step < kFramesPerSession; ++step)
    for (uint32_t client : clients) {
      if (step == 0) {
        frames.push_back(frame(client, true, 1000, 0, 0x02));
      } else if (step == 1) {
        frames.push_back(frame(client, false, 5000, 1001, 0x12));
      } else {
        const uint32_t sent = static_cast<uint32_t>(step - 2) * 16;
        frames.push_back(frame(client, true, 1001 + sent, 5001, 0x18));
      }
    }
  return frames;
}

template <bool Colliding>
void BM_SessionIndexCollidingSessions(benchmark::State& state) {
  static const auto frames = SessionFrames(Colliding);
  tw::TTcpSessionManager manager;
  for (auto _ : state) {
    manager.ResetSessions();
    for (const auto& f : frames) manager.ProcessPacket(f);
    manager.Flush();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * frames.size()));
  state.counters["sessions"] = double(manager.SessionCount());
}
BENCHMARK(BM_SessionIndexCollidingSessions<false>)
    ->Name("BM_SessionIndexControlSessions")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionIndexCollidingSessions<true>)
    ->Name("BM_SessionIndexCollidingSessions")
    ->Unit(benchmark::kMillisecond);

}  // namespace
