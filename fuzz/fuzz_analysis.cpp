// Frames of any bytes through the four statistics engines and the header walk they share: no
// read outside the frame, and every frame counted at all of its protocol levels or at none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "analysis/frame_headers.h"
#include "analysis/host_activity.h"
#include "analysis/protocol_distribution.h"
#include "analysis/size_distribution.h"
#include "analysis/traffic_flow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  const auto length = static_cast<uint16_t>(size);
  const tw::TAnalysisHeaders h = tw::LocateAnalysisHeaders(data, length);
  if (h.IpVersion != 0 && h.IpOffset + (h.IpVersion == 4 ? 20u : 40u) > size) std::abort();
  if (h.HasPorts && size_t(h.TransportOffset) + 8 > size) std::abort();

  tw::TProtocolDistribution protocols;
  tw::THostActivity hosts;
  tw::TFrameSizeDistribution sizes;
  tw::TTrafficFlow flow;
  protocols.CountFrame(data, length);
  hosts.CountFrame(data, length);
  sizes.CountFrame(data, length);
  flow.CountFrame(data, length);
  if (protocols.TotalFrames(tw::plIp) > protocols.TotalFrames(tw::plFrame)) std::abort();
  if (protocols.TotalFrames(tw::plSourcePort) != protocols.TotalFrames(tw::plDestinationPort))
    std::abort();
  std::array<std::string, 4> texts;
  for (int level = 0; level < tw::kProtoLevels; ++level)
    protocols.RowTexts(static_cast<tw::TProtoLevel>(level), 0, texts);
  for (int tab = 0; tab < tw::kHostTabs; ++tab) hosts.Refresh(tab, tw::hsAddress, -1, 5);
  if (sizes.Count() != 1) std::abort();
  flow.Tick();
  return 0;
}
