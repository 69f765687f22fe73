#include "flows/flow_stream.h"

#include <algorithm>

#include "shared/formatting.h"

namespace tw {

// One session's flow while the stream runs: its payload per direction, contiguous, and the
// chunks as delivered (direction, length, gap), which become the flow's chunk list when it is
// handed over.
struct TFlowStream::TOpenFlow {
  struct TChunk {
    uint32_t Length;
    uint32_t Gap : 31;
    uint32_t Direction : 1;
  };

  TDecoderItem* Item = nullptr;
  TTcpSession* Session = nullptr;
  bool Kept = false;
  bool HoldUntilEnd = false;
  bool Retired = false;
  bool Final = false;
  bool Late = false;
  uint64_t MissingAtFinal[2] = {0, 0};
  TBytes Bytes[2];
  std::vector<TChunk> Chunks;

  size_t Held() const { return Bytes[0].size() + Bytes[1].size(); }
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
}

TFlowStream::~TFlowStream() = default;

void TFlowStream::Data(TTcpSession& session, TFlowDirection direction,
                       std::span<const uint8_t> bytes, uint64_t gap) {
  auto* flow = static_cast<TOpenFlow*>(session.UserData);
  if (!flow) return;
  if (flow->Final) {
    // Counted in the row; the payload handed over lacks it.
    flow->Item->AddUnkept(bytes.size());
    MarkLate(*flow);
    return;
  }
  if (!flow->Kept) {
    flow->Item->AddUnkept(bytes.size());
  } else {
    TBytes& out = flow->Bytes[direction == fdSTOC];
    out.insert(out.end(), bytes.begin(), bytes.end());
    TOpenFlow::TChunk chunk;
    chunk.Length = static_cast<uint32_t>(bytes.size());
    chunk.Gap = static_cast<uint32_t>(std::min<uint64_t>(gap, TDecoderData::kMaxGap));
    chunk.Direction = direction == fdSTOC;
    flow->Chunks.push_back(chunk);
    FHeld += bytes.size();
    FPeakHeld = std::max(FPeakHeld, FHeld);
  }
  // Data held behind a hole of a closed session may have been the last it waited for.
  if (session.Closed()) FCandidates.push_back(flow->Item->N());
}

void TFlowStream::MarkLate(TOpenFlow& flow) {
  if (flow.Late || !flow.Kept) return;
  flow.Late = true;
  FLate.push_back(flow.Item->N());
}

void TFlowStream::Add(std::span<const uint8_t> frame) {
  FManager.ProcessPacket(frame, 0, TTcpMedium::Ethernet);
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
  size_t offset[2] = {0, 0};
  for (const TOpenFlow::TChunk& chunk : flow.Chunks) {
    const int d = chunk.Direction;
    FFlows.AddReference(item, d ? fdSTOC : fdCTOS, {flow.Bytes[d].data() + offset[d], chunk.Length},
                        chunk.Gap);
    offset[d] += chunk.Length;
  }
  FHeld -= flow.Held();
  // The payload goes whatever OnFinal does; the row stays.
  struct TRelease {
    TOpenFlow& Flow;
    ~TRelease() {
      Flow.Item->ForgetChunks();
      for (TBytes& bytes : Flow.Bytes) TBytes().swap(bytes);
      std::vector<TOpenFlow::TChunk>().swap(Flow.Chunks);
    }
  } release{flow};
  if (FOptions.OnFinal) FOptions.OnFinal(item);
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
