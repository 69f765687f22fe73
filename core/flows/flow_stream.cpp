#include "core/flows/flow_stream.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "core/shared/formatting.h"

namespace tw {

namespace {

// What may wait for OnFinal's thread: the payload of the flows waiting, and their number.
constexpr size_t kQueuedBytes = size_t(16) << 20;
constexpr size_t kQueuedFlows = 1024;
// The thread, once idle, is woken for this many flows at a time (or for the end of the input).
constexpr size_t kWakeFor = 32;

}  // namespace

using TPayloadBlock = TPayloadBlocks::TBlock;

// One session's flow while the stream runs: the row, and while its payload is kept, the flow
// as it will be handed over, whose chunks point into blocks of the stream's payload memory (one
// block being filled per direction).
struct TFlowStream::TOpenFlow {
  struct TFill {
    uint8_t* Block = nullptr;
    size_t Size = 0;
    size_t Used = 0;
  };

  TDecoderItem* Item = nullptr;
  TTcpSession* Session = nullptr;
  bool Kept = false;
  bool HoldUntilEnd = false;
  bool Retired = false;
  bool Final = false;
  bool Late = false;
  uint64_t MissingAtFinal[2] = {0, 0};
  std::unique_ptr<TDecoderItem> Payload;
  std::vector<TPayloadBlock> Blocks;
  TFill Fill[2];
  size_t Held = 0;
};

// A flow handed over: what OnFinal gets, and the blocks that hold its payload.
struct TFlowStream::TFinal {
  std::unique_ptr<TDecoderItem> Flow;
  std::vector<TPayloadBlock> Blocks;
  size_t Bytes = 0;
};

// The thread that runs OnFinal, and the flows waiting for it.
class TFlowStream::TWriter {
 public:
  explicit TWriter(TFlowStream& stream) : FStream(stream), FThread([this] { Run(); }) {}
  // Flows still waiting are dropped.
  ~TWriter() {
    {
      std::lock_guard guard(FLock);
      FClosing = true;
    }
    FFilled.notify_one();
    FThread.join();
  }
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  // Queues a flow, waiting while the queue is full; throws what OnFinal threw before.
  void Push(TFinal&& final) {
    std::unique_lock lock(FLock);
    FCallerWaits = true;
    FEmptied.wait(lock, [this] {
      return FError || (FQueuedBytes < kQueuedBytes && FQueue.size() < kQueuedFlows);
    });
    FCallerWaits = false;
    if (FError) {
      lock.unlock();
      FStream.Deliver(final, false);
      std::rethrow_exception(FError);
    }
    FQueuedBytes += final.Bytes;
    FQueue.push_back(std::move(final));
    if (FThreadWaits && (FQueue.size() >= kWakeFor || FQueuedBytes >= kQueuedBytes / 4))
      FFilled.notify_one();
  }

  void Wait() {
    std::unique_lock lock(FLock);
    FCallerWaits = true;
    FDraining = true;
    if (FThreadWaits) FFilled.notify_one();
    FEmptied.wait(lock, [this] { return FQueue.empty() && !FBusy; });
    FDraining = false;
    FCallerWaits = false;
    if (FError) std::rethrow_exception(FError);
  }

 private:
  TFlowStream& FStream;
  std::mutex FLock;
  // Each side is woken only when it sleeps: the thread for a flow queued, the caller for room
  // in the queue or for the end of the work.
  std::condition_variable FFilled;
  std::condition_variable FEmptied;
  bool FThreadWaits = false;
  bool FCallerWaits = false;
  bool FDraining = false;  // the caller waits for the queue to empty
  std::deque<TFinal> FQueue;
  size_t FQueuedBytes = 0;
  bool FBusy = false;
  bool FClosing = false;
  std::exception_ptr FError;
  std::thread FThread;  // last: starts when the rest is ready

  void Run() {
    std::unique_lock lock(FLock);
    for (;;) {
      if (FQueue.empty() && !FClosing) {
        FThreadWaits = true;
        FFilled.wait(lock, [this] {
          return FQueue.size() >= kWakeFor || FQueuedBytes >= kQueuedBytes / 4 ||
                 (FDraining && !FQueue.empty()) || FClosing;
        });
        FThreadWaits = false;
      }
      if (FClosing) break;
      TFinal final = std::move(FQueue.front());
      FQueue.pop_front();
      FBusy = true;
      const bool call = !FError;
      const size_t bytes = final.Bytes;
      lock.unlock();
      std::exception_ptr error;
      try {
        FStream.Deliver(final, call);
      } catch (...) {
        error = std::current_exception();
      }
      FStream.FBlocks.Prepare();
      lock.lock();
      if (error && !FError) FError = error;
      FQueuedBytes -= bytes;
      FBusy = false;
      if (FCallerWaits) FEmptied.notify_one();
    }
    // Closing: what still waits is dropped.
    while (!FQueue.empty()) {
      FStream.Deliver(FQueue.front(), false);
      FQueue.pop_front();
    }
  }
};

TFlowStream::TFlowStream(TFlowStreamOptions options) : FOptions(std::move(options)) {
  FManager.SetCheckIpSum(!FOptions.AcceptBadIPcs);
  FManager.SetCheckTcpSum(!FOptions.AcceptBadTCPcs);
  TTcpManagerCallbacks callbacks;
  callbacks.OnCreate = [this](TTcpSession& session, bool& need) {
    TDecoderItem& item = FFlows.Add(session.ClientIP(), session.ClientPort(), session.ServerIP(),
                                    session.ServerPort());
    auto flow = std::make_unique<TOpenFlow>();
    flow->Item = &item;
    flow->Session = &session;
    flow->Kept = FOptions.KeepPayload && (!FOptions.Keep || FOptions.Keep(item.N()));
    flow->HoldUntilEnd = static_cast<bool>(FOptions.Keep);
    if (flow->Kept)
      flow->Payload = std::make_unique<TDecoderItem>(item.N(), item.SAddr(), item.SPort(),
                                                     item.DAddr(), item.DPort());
    session.UserData = flow.get();
    FOpen.push_back(std::move(flow));
    need = true;
  };
  callbacks.OnClient = [this](TTcpSession& session, std::span<const uint8_t> bytes, uint64_t gap) {
    Data(session, fdCTOS, bytes, gap);
  };
  callbacks.OnServer = [this](TTcpSession& session, std::span<const uint8_t> bytes, uint64_t gap) {
    Data(session, fdSTOC, bytes, gap);
  };
  callbacks.OnClose = [this](TTcpSession& session) {
    if (auto* flow = static_cast<TOpenFlow*>(session.UserData))
      FCandidates.push_back(flow->Item->N());
  };
  callbacks.OnRetire = [this](TTcpSession& session) {
    if (auto* flow = static_cast<TOpenFlow*>(session.UserData)) {
      flow->Retired = true;
      FCandidates.push_back(flow->Item->N());
    }
  };
  FManager.SetCallbacks(std::move(callbacks));
  if (FOptions.OnFinalThread && FOptions.KeepPayload && FOptions.OnFinal)
    FWriter = std::make_unique<TWriter>(*this);
}

TFlowStream::~TFlowStream() = default;

void TFlowStream::Data(TTcpSession& session, TFlowDirection direction,
                       std::span<const uint8_t> bytes, uint64_t gap) {
  auto* flow = static_cast<TOpenFlow*>(session.UserData);
  if (!flow) return;
  flow->Item->AddUnkept(bytes.size());
  if (flow->Final) {
    // Counted in the row; the payload handed over lacks it.
    MarkLate(*flow);
    return;
  }
  if (flow->Kept) Hold(*flow, direction, bytes, gap);
  // Data held behind a hole of a closed session may have been the last it waited for.
  if (session.Closed()) FCandidates.push_back(flow->Item->N());
}

// Appends the bytes to the flow's payload as one chunk: into the block its direction fills, or
// into a new, larger one when they do not fit (a chunk is never split).
void TFlowStream::Hold(TOpenFlow& flow, TFlowDirection direction, std::span<const uint8_t> bytes,
                       uint64_t gap) {
  TOpenFlow::TFill& fill = flow.Fill[direction == fdSTOC];
  const uint8_t* at = nullptr;
  if (!bytes.empty()) {
    if (fill.Size - fill.Used < bytes.size()) {
      const size_t size = TPayloadBlocks::NextSize(fill.Size, bytes.size());
      flow.Blocks.reserve(flow.Blocks.size() + 1);
      fill.Block = FBlocks.Take(size);
      flow.Blocks.push_back({fill.Block, size});
      fill.Size = size;
      fill.Used = 0;
    }
    std::memcpy(fill.Block + fill.Used, bytes.data(), bytes.size());
    at = fill.Block + fill.Used;
    fill.Used += bytes.size();
  }
  FFlows.AddReference(*flow.Payload, direction, {at, bytes.size()}, gap);
  flow.Held += bytes.size();
  FPeakHeld = std::max(FPeakHeld, FHeld += bytes.size());
}

void TFlowStream::MarkLate(TOpenFlow& flow) {
  if (flow.Late || !flow.Kept) return;
  flow.Late = true;
  FLate.push_back(flow.Item->N());
}

void TFlowStream::Add(std::span<const uint8_t> frame) {
  FManager.ProcessPacket(frame, 0, TMediumType::Ethernet);
  if (!FCandidates.empty()) Settle();
}

// Hands over the flows of the frame just taken whose sessions can get no more data: a new
// session took their addresses and ports, or they closed with no segment waiting behind a hole.
void TFlowStream::Settle() {
  for (size_t i = 0; i < FCandidates.size(); ++i) {
    TOpenFlow& flow = *FOpen[FCandidates[i] - 1];
    if (flow.Final || flow.HoldUntilEnd) continue;
    if (flow.Retired || (flow.Session->Closed() && !flow.Session->Holding())) HandOver(flow);
  }
  FCandidates.clear();
}

void TFlowStream::HandOver(TOpenFlow& flow) {
  flow.Final = true;
  TDecoderItem& item = *flow.Item;
  for (int d = 0; d < 2; ++d) flow.MissingAtFinal[d] = flow.Session->MissingBytes(d);
  item.SetMissing(fdCTOS, flow.MissingAtFinal[0]);
  item.SetMissing(fdSTOC, flow.MissingAtFinal[1]);
  if (!flow.Kept) return;
  ++FHandedOver;
  // The payload leaves the open flow; the row stays.
  TFinal final;
  final.Flow = std::move(flow.Payload);
  final.Flow->SetMissing(fdCTOS, flow.MissingAtFinal[0]);
  final.Flow->SetMissing(fdSTOC, flow.MissingAtFinal[1]);
  final.Blocks = std::move(flow.Blocks);
  final.Bytes = flow.Held;
  flow.Held = 0;
  for (TOpenFlow::TFill& fill : flow.Fill) fill = {};
  if (FWriter)
    FWriter->Push(std::move(final));
  else
    Deliver(final, true);
}

// Gives the flow to OnFinal (unless `call` is false: a flow dropped), then its blocks back,
// whatever OnFinal does.
void TFlowStream::Deliver(TFinal& final, bool call) {
  struct TGiveBack {
    TFlowStream& Stream;
    TFinal& Final;
    ~TGiveBack() {
      Stream.FBlocks.Give(Final.Blocks);
      Final.Blocks.clear();
      Final.Flow.reset();
      Stream.FHeld -= Final.Bytes;
      Final.Bytes = 0;
    }
  } giveBack{*this, final};
  if (call && FOptions.OnFinal) FOptions.OnFinal(*final.Flow);
}

void TFlowStream::Wait() {
  if (FWriter) FWriter->Wait();
}

void TFlowStream::Finish() {
  FCandidates.clear();
  FManager.Flush();
  for (auto& flow : FOpen) {
    if (!flow->Final) {
      HandOver(*flow);
      continue;
    }
    // A segment cut short after the hand-over counts missing bytes without delivering any.
    for (int d = 0; d < 2; ++d)
      if (flow->Session->MissingBytes(d) != flow->MissingAtFinal[d]) {
        flow->Item->SetMissing(d ? fdSTOC : fdCTOS, flow->Session->MissingBytes(d));
        MarkLate(*flow);
      }
  }
  std::sort(FLate.begin(), FLate.end());
  Wait();
}

}  // namespace tw

namespace tw {

void TFlowStream::CompleteLate(const std::function<void(const TFrameSink& sink)>& readAgain) {
  if (FLate.empty()) return;
  const std::set<uint32_t> late(FLate.begin(), FLate.end());
  TFlowStreamOptions options = FOptions;
  options.Keep = [&late](uint32_t n) { return late.count(n) != 0; };
  TFlowStream again(options);
  readAgain([&again](std::span<const uint8_t> frame) { again.Add(frame); });
  again.Finish();
}

}  // namespace tw
