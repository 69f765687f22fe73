// The TCP session manager and the flows built from it, over arbitrary frames.
// Input: one byte of options (bit 0 check IP checksums, bit 1 check TCP checksums, bits 2-4 the
// medium), then frames, each preceded by its length as two big-endian bytes.
#include <cstdint>
#include <span>

#include "core/flows/flow_reconstruct.h"
#include "core/flows/flow_view.h"
#include "core/shared/byte_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  const auto medium = static_cast<tw::TMediumType>((options >> 2) % 7);
  tw::TDecoderList flows;
  tw::TFlowBuilder builder(flows, options & 1, options & 2);
  builder.Manager().SetHoldLimit(4096);  // reach the hold limit with small inputs
  size_t pos = 1;
  while (pos + 2 <= size) {
    size_t length = tw::LoadBE16(data + pos);
    pos += 2;
    if (length > size - pos) length = size - pos;
    builder.Add({data + pos, length}, medium);
    pos += length;
  }
  builder.Finish();
  for (size_t i = 0; i < flows.Count(); ++i) {
    const tw::TDecoderItem& flow = flows[i];
    uint64_t total = 0;
    for (const tw::TDecoderData& chunk : flow.DataList()) total += chunk.Length();
    if (total != flow.TotalLen()) __builtin_trap();
    tw::TFlowRendering view = tw::RenderFlow(flow.DataList(), tw::fdBoth, tw::ffText);
    tw::TFlowDataStream raw =
        tw::DecViewGetDataStream(flow.DataList(), &view, int64_t(options), int64_t(size));
    if (raw.Bytes.size() > total) __builtin_trap();
  }
  return 0;
}
