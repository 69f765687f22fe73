#include "flows/flow_reconstruct.h"

#include <chrono>

#include "shared/capture_list.h"

namespace tw {

TFlowBuilder::TFlowBuilder(TDecoderList& flows, bool checkIpSum, bool checkTcpSum,
                           bool referenceFrames)
    : FFlows(flows), FReferenceFrames(referenceFrames) {
  FFlows.Clear();
  FManager.SetCheckIpSum(checkIpSum);
  FManager.SetCheckTcpSum(checkTcpSum);
  TTcpManagerCallbacks callbacks;
  callbacks.OnCreate = [this](TTcpSession& session, bool& need) {
    session.UserData = &FFlows.Add(session.ClientIP(), session.ClientPort(), session.ServerIP(),
                                   session.ServerPort());
    need = true;
  };
  auto data = [this](TFlowDirection direction) {
    return [this, direction](TTcpSession& session, std::span<const uint8_t> bytes, uint64_t gap) {
      auto* flow = static_cast<TDecoderItem*>(session.UserData);
      if (!flow) return;
      // Bytes held back after a hole live in the manager: those are always copied.
      if (FReferenceFrames && bytes.data() >= FFrame.data() &&
          bytes.data() + bytes.size() <= FFrame.data() + FFrame.size())
        FFlows.AddReference(*flow, direction, bytes, gap);
      else
        FFlows.AddData(*flow, direction, bytes, gap);
    };
  };
  callbacks.OnClient = data(fdCTOS);
  callbacks.OnServer = data(fdSTOC);
  FManager.SetCallbacks(std::move(callbacks));
}

void TFlowBuilder::Finish() {
  FManager.Flush();
  FFlows.Trim();
  for (size_t i = 0; i < FManager.SessionCount(); ++i) {
    TTcpSession& session = FManager.Session(i);
    if (auto* flow = static_cast<TDecoderItem*>(session.UserData)) {
      flow->SetMissing(fdCTOS, session.MissingBytes(0));
      flow->SetMissing(fdSTOC, session.MissingBytes(1));
    }
  }
}

void ReconstructFlows(TCaptureList& frames, TDecoderList& flows,
                      const TReconstructOptions& options) {
  using Clock = std::chrono::steady_clock;
  TFlowBuilder builder(flows, !options.AcceptBadIPcs, !options.AcceptBadTCPcs,
                       options.ReferenceFrames);
  TListLock<TCaptureList> lock(frames);
  const size_t count = frames.Count();
  Clock::time_point last = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    builder.Add(frames[i].Bytes());
    if (options.Progress && (i & 255) == 255) {
      Clock::time_point now = Clock::now();
      if (now - last > std::chrono::milliseconds(50)) {
        last = now;
        options.Progress(i, count);
      }
    }
  }
  builder.Finish();
}

}  // namespace tw
