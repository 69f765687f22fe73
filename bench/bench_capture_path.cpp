// The per-frame path of a live capture: the frame handler (count, filter, StorePacket with its
// summary), alone and behind the queue as the capture thread runs it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/capture/capture_session.h"
#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/settings.h"

namespace {

// A 64-byte Ethernet/IPv4/UDP frame.
std::vector<uint8_t> UdpFrame() {
  std::vector<uint8_t> f(64, 0);
  const uint8_t head[] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00,
                          0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x32, 0x12, 0x34, 0x40, 0x00,
                          0x40, 0x11, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x01, 0x0a, 0x00, 0x00,
                          0x02, 0x30, 0x39, 0x00, 0x35, 0x00, 0x1e, 0x00, 0x00};
  std::memcpy(f.data(), head, sizeof head);
  return f;
}

// The largest buffer the settings allow, reset when full, as a long capture runs.
void Prepare() {
  tw::ClearCaptureBuffer();
  tw::TBufferPolicy policy;
  policy.MemAllocated = 600000;
  policy.MemOverflowAction = tw::moResetBuffer;
  tw::CaptureList().SetBufferPolicy(policy);
}

// The global filter's Match, as the program installs it.
bool KeepFrame(const uint8_t* data, uint16_t size) {
  return tw::GlobalFilter().Match(data, size);
}

// Argument 0: the empty filter of a fresh start; 1: a port list that the frame passes.
void SetFilter(int64_t kind) {
  tw::TFilter empty;
  tw::GlobalFilter().Assign(empty);
  if (kind == 1) {
    tw::TFilterLock lock(tw::GlobalFilter());
    for (uint16_t port : {25, 53, 80, 443}) tw::GlobalFilter().Ports().Add(port);
  }
}

void BM_FrameHandler(benchmark::State& state) {
  Prepare();
  SetFilter(state.range(0));
  tw::THNPSManager manager;
  tw::TCaptureSession session(manager);
  session.SetFrameFilter(KeepFrame);
  auto frame = UdpFrame();
  tw::THNPacket packet;
  int64_t second = 1700000000;
  uint32_t nanos = 0;
  for (auto _ : state) {
    nanos += 1000;
    packet.Assign(frame.data(), 64, 64, second, nanos, tw::TMediumType::Ethernet);
    session.HNQueuePacketReceive(packet, frame.data(), 64);
  }
  state.SetItemsProcessed(state.iterations());
  tw::ClearCaptureBuffer();
}
BENCHMARK(BM_FrameHandler)->Arg(0)->Arg(1);

// The same behind the queue: take a packet object, fill it, raise the event, give it back.
void BM_QueueAndFrameHandler(benchmark::State& state) {
  Prepare();
  SetFilter(0);
  tw::THNPSManager manager;
  tw::TCaptureSession session(manager);
  session.SetFrameFilter(KeepFrame);
  tw::THNQueue& queue = session.Queue();
  queue.SetOnPacketRecv([&session](tw::THNPacket& p, const uint8_t* d, uint32_t s) {
    session.HNQueuePacketReceive(p, d, s);
  });
  if (queue.AllocItems() != 0) state.SkipWithError("cannot allocate queue items");
  auto frame = UdpFrame();
  uint32_t nanos = 0;
  for (auto _ : state) {
    tw::THNPacket* packet = queue.TakeFreeItem();
    nanos += 1000;
    packet->Assign(frame.data(), 64, 64, 1700000000, nanos, tw::TMediumType::Ethernet);
    queue.Deliver(*packet);
  }
  state.SetItemsProcessed(state.iterations());
  queue.SetOnPacketRecv(nullptr);
  queue.FreeItems();
  tw::ClearCaptureBuffer();
}
BENCHMARK(BM_QueueAndFrameHandler);

// Frames of 13 bytes: counted and dropped.
void BM_FrameHandlerShortFrame(benchmark::State& state) {
  Prepare();
  tw::THNPSManager manager;
  tw::TCaptureSession session(manager);
  auto frame = UdpFrame();
  tw::THNPacket packet;
  for (auto _ : state) {
    packet.Assign(frame.data(), 13, 13, 1700000000, 0, tw::TMediumType::Ethernet);
    session.HNQueuePacketReceive(packet, frame.data(), 13);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameHandlerShortFrame);

}  // namespace
