// The pcapng reader over arbitrary bytes: every frame it returns must lie inside the input or in
// its own buffer, at most 65,535 bytes, and the link type counts must add up.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/files/capture_input.h"
#include "core/files/capture_reader.h"
#include "core/shared/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t frames = 0;
  std::unique_ptr<tw::TCaptureReader> reader;
  try {
    reader = tw::OpenPcapNgReader(std::make_unique<tw::TCaptureInput>(std::span(data, size)));
    tw::TFrameView frame;
    volatile uint32_t sum = 0;
    while (reader->Next(frame)) {
      for (uint16_t i = 0; i < frame.Length; ++i) sum = sum + frame.Data[i];
      ++frames;
    }
  } catch (const tw::TError&) {
  }
  if (reader) {
    uint64_t loaded = 0, skipped = 0;
    for (const tw::TLinkTypeCount& c : reader->LinkTypes())
      (c.Loaded ? loaded : skipped) += c.Frames;
    if (skipped != reader->Skipped() || loaded < frames) std::abort();
  }
  return 0;
}
