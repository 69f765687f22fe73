// The .lcap reader over arbitrary bytes: it must never read outside the input, allocate beyond
// what the input holds, or throw; what it loads must show in the lists and save back to bytes
// that load to the same packets.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/tools/lcap_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::TLBSessionList packets;
  const tw::TLcapLoad loaded = tw::ReadLcapBytes(std::span(data, size), packets);
  if (packets.Count() == 0) return 0;
  volatile size_t sum = 0;
  for (const tw::TLBSessionItem& item : packets.Items())
    for (int column = 0; column < tw::lpcCount; ++column)
      sum = sum + tw::LBPacketCellText(item, column, 0).size();
  const std::string saved = tw::LcapBytes(packets);
  tw::TLBSessionList again;
  const tw::TLcapLoad reloaded = tw::ReadLcapBytes(
      std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()), again);
  if (!reloaded.Ok || again.Count() != packets.Count()) std::abort();
  for (size_t i = 0; i < again.Count(); ++i) {
    const tw::TLBSessionItem& a = packets[i];
    const tw::TLBSessionItem& b = again[i];
    if (a.FProcessName != b.FProcessName || a.FBytes != b.FBytes || a.FProcessID != b.FProcessID ||
        a.FLocalPort != b.FLocalPort || a.FRemoteAddr != b.FRemoteAddr ||
        a.FDirection != b.FDirection || a.FProtocol != b.FProtocol)
      std::abort();
  }
  tw::TLBFlowList flows;
  tw::ReconstructLBFlows(packets, flows);
  for (const tw::TLBFlowItem& flow : flows.Items())
    for (int column = 0; column < tw::lfcCount; ++column)
      sum = sum + tw::LBFlowCellText(flow, column).size();
  (void)loaded;
  return 0;
}
