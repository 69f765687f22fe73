/*
 * Drives the TCP session manager over captured frames to fill a flow list. TFlowBuilder's
 * constructor wires the callbacks: creation adds a flow and links it through the session's
 * UserData, and each data callback appends a chunk, either referencing the frame or copying it.
 * Add resets the per-frame place before ProcessPacket so that the callbacks can record where the
 * frame went. ReconstructFlows feeds each frame under the list lock, lets TPlaceRecorder attribute
 * frames that brought no payload, and reports progress. Finish then flushes held data and copies
 * each session's missing byte counts into its flow.
 */
#include "core/flows/flow_reconstruct.h"

#include <chrono>
#include <map>
#include <optional>
#include <tuple>

#include "core/shared/capture_list.h"

namespace tw {

TFlowBuilder::TFlowBuilder(TDecoderList& flows, bool checkIpSum, bool checkTcpSum,
                           bool referenceFrames)
    : FFlows(flows), FReferenceFrames(referenceFrames) {
  FFlows.Clear();
  FManager.SetCheckIpSum(checkIpSum);
  FManager.SetCheckTcpSum(checkTcpSum);
  TTcpManagerCallbacks callbacks;
  callbacks.OnCreate = [this](TTcpSession& session, bool& need) {
    auto& flow = FFlows.Add(session.ClientIP(), session.ClientPort(), session.ServerIP(),
                            session.ServerPort());
    session.UserData = &flow;
    need = true;
    // A new flow places the frame at its chunk 0; FPlaceFromData stays false so that data
    // delivered by the same frame still sets the place.
    FPlace = {flow.N(), 0};
    FPlaceFromData = false;
  };
  callbacks.OnReturn = [this](uint64_t, TTcpReturnReason reason) {
    // Only a Processed return counts the frame as taken by the manager.
    FTaken = reason == TTcpReturnReason::Processed;
  };
  auto data = [this](TFlowDirection direction) {
    return [this, direction](TTcpSession& session, std::span<const uint8_t> bytes, uint64_t gap) {
      auto* flow = static_cast<TDecoderItem*>(session.UserData);
      if (!flow) return;
      // The frame's place is the first chunk it delivers.
      if (!FPlaceFromData || FPlace.Flow != flow->N()) {
        FPlace = {flow->N(), static_cast<uint32_t>(flow->DataList().size())};
        FPlaceFromData = true;
      }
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
  // The flush runs first so that held data is delivered before the lists are trimmed and missing
  // bytes are read; index 0 is the client side and 1 the server side.
  FFlows.Trim();
  for (size_t i = 0; i < FManager.SessionCount(); ++i) {
    TTcpSession& session = FManager.Session(i);
    if (auto* flow = static_cast<TDecoderItem*>(session.UserData)) {
      flow->SetMissing(fdCTOS, session.MissingBytes(0));
      flow->SetMissing(fdSTOC, session.MissingBytes(1));
    }
  }
}

namespace {

// A TCP connection's addresses and ports, the same from either end.
using TEndpointsKey = std::tuple<TIPAddr, uint16_t, TIPAddr, uint16_t>;

TEndpointsKey EndpointsKey(const TIPAddr& a, uint16_t aPort, const TIPAddr& b, uint16_t bPort) {
  // Ordering the two ends makes both directions give one key: (B, 80, A, 5000) and (A, 5000, B,
  // 80) both become the smaller end first.
  if (std::tie(a, aPort) <= std::tie(b, bPort)) return {a, aPort, b, bPort};
  return {b, bPort, a, aPort};
}

// Keeps the places of a pass: each flow created is the newest on its endpoints.
class TPlaceRecorder {
 public:
  TPlaceRecorder(TDecoderList& flows, std::vector<TFramePlace>& places, size_t count)
      : FFlows(flows), FPlaces(places) {
    FPlaces.clear();
    FPlaces.reserve(count);
  }
  void Record(const TFlowBuilder& builder, const TCaptureItem& item) {
    // This catches up on flows added since the last call; a later flow on the same endpoints
    // overwrites the entry, so the map holds the newest number.
    for (; FKnown < FFlows.Count(); ++FKnown) {
      const TDecoderItem& flow = FFlows[FKnown];
      FNewest[EndpointsKey(flow.SAddr(), flow.SPort(), flow.DAddr(), flow.DPort())] = flow.N();
    }
    TFramePlace place = builder.LastPlace();
    // Only frames the manager took that reached no flow are attributed here. The chunk is the
    // flow's current size, the index the next chunk will get, and N - 1 indexes the list because
    // numbers start at 1.
    if (place.Flow == 0 && builder.LastTaken()) {
      auto it =
          FNewest.find(EndpointsKey(item.IPSrc(), item.PortSrc(), item.IPDst(), item.PortDst()));
      if (it != FNewest.end())
        place = {it->second, static_cast<uint32_t>(FFlows[it->second - 1].DataList().size())};
    }
    FPlaces.push_back(place);
  }

 private:
  TDecoderList& FFlows;
  std::vector<TFramePlace>& FPlaces;
  size_t FKnown = 0;
  std::map<TEndpointsKey, uint32_t> FNewest;
};

}  // namespace

void ReconstructFlows(TCaptureList& frames, TDecoderList& flows,
                      const TReconstructOptions& options) {
  using Clock = std::chrono::steady_clock;
  TFlowBuilder builder(flows, !options.AcceptBadIPcs, !options.AcceptBadTCPcs,
                       options.ReferenceFrames);
  // The lock is held for the whole pass.
  TListLock<TCaptureList> lock(frames);
  const size_t count = frames.Count();
  std::optional<TPlaceRecorder> places;
  if (options.FramePlaces) places.emplace(flows, *options.FramePlaces, count);
  Clock::time_point last = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    builder.Add(frames[i].Bytes());
    if (places) places->Record(builder, frames[i]);
    // The clock is read only every 256 frames, at i = 255, 511 and so on.
    if (options.Progress && (i & 255) == 255) {
      Clock::time_point now = Clock::now();
      // Progress is reported at most once every 50 ms, however fast frames go.
      if (now - last > std::chrono::milliseconds(50)) {
        last = now;
        options.Progress(i, count);
      }
    }
  }
  builder.Finish();
}

}  // namespace tw
