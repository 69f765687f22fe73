// Frames of any bytes through the four statistics engines and the header walk they share: no
// read outside the frame, every frame counted at all of its protocol levels or at none, and the
// batch entries counting as the per-frame entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/analysis/analysis_batch.h"
#include "core/analysis/frame_headers.h"
#include "core/analysis/host_activity.h"
#include "core/analysis/protocol_distribution.h"
#include "core/analysis/size_distribution.h"
#include "core/analysis/traffic_flow.h"

namespace {

// The engines live across inputs (their counters take megabytes) and start each input reset.
struct TEngines {
  tw::TProtocolDistribution Protocols;
  tw::THostActivity Hosts;
  tw::TFrameSizeDistribution Sizes;
  tw::TTrafficFlow Flow;
  void Reset() {
    Protocols.Reset();
    Hosts.Reset();
    Sizes.Reset();
    Flow.Start(tw::THWAddr{});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  const auto length = static_cast<uint16_t>(size);
  const tw::TAnalysisHeaders h = tw::LocateAnalysisHeaders(data, length);
  if (h.IpVersion != 0 && h.IpOffset + (h.IpVersion == 4 ? 20u : 40u) > size) std::abort();
  if (h.HasPorts && size_t(h.TransportOffset) + 8 > size) std::abort();

  static TEngines single, batched;
  single.Reset();
  batched.Reset();
  tw::TProtocolDistribution& protocols = single.Protocols;
  tw::THostActivity& hosts = single.Hosts;
  protocols.CountFrame(data, length);
  hosts.CountFrame(data, length);
  single.Sizes.CountFrame(data, length);
  single.Flow.CountFrame(data, length);
  if (protocols.TotalFrames(tw::plIp) > protocols.TotalFrames(tw::plFrame)) std::abort();
  if (protocols.TotalFrames(tw::plSourcePort) != protocols.TotalFrames(tw::plDestinationPort))
    std::abort();
  std::array<std::string, 4> texts;
  for (int level = 0; level < tw::kProtoLevels; ++level)
    protocols.RowTexts(static_cast<tw::TProtoLevel>(level), 0, texts);
  if (single.Sizes.Count() != 1) std::abort();

  // The same frame twice through the batch entries (its bytes copied, as a file load does).
  tw::TAnalysisBatcher batcher(
      [&](tw::TAnalysisFrames frames) {
        batched.Protocols.CountFrames(frames);
        batched.Hosts.CountFrames(frames);
        batched.Flow.CountFrames(frames);
      },
      true);
  batcher.Add(data, length);
  batcher.Add(data, length);
  batcher.Flush();
  for (int level = 0; level < tw::kProtoLevels; ++level) {
    const auto l = static_cast<tw::TProtoLevel>(level);
    if (batched.Protocols.TotalFrames(l) != 2 * protocols.TotalFrames(l)) std::abort();
    protocols.PieSlices(l);
  }
  if (batched.Hosts.Count(tw::htSendersMAC) != hosts.Count(tw::htSendersMAC) ||
      batched.Hosts.Count(tw::htSendersIP) != hosts.Count(tw::htSendersIP))
    std::abort();
  for (int tab = 0; tab < tw::kHostTabs; ++tab) hosts.Refresh(tab, tw::hsAddress, -1);
  const auto one = single.Flow.Tick();
  const auto two = batched.Flow.Tick();
  for (int c = 0; c < tw::kFlowCategories; ++c)
    if (two[c].Frames != 2 * one[c].Frames) std::abort();
  return 0;
}
