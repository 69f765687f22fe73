// The reader of native CAP files over arbitrary bytes: every frame it returns must lie inside the
// input.
#include <cstdint>
#include <memory>

#include "files/capture_input.h"
#include "files/capture_reader.h"
#include "shared/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto reader = tw::OpenCapReader(std::make_unique<tw::TCaptureInput>(std::span(data, size)));
    tw::TFrameView frame;
    volatile uint32_t sum = 0;
    while (reader->Next(frame)) {
      for (uint16_t i = 0; i < frame.Length; ++i) sum = sum + frame.Data[i];
    }
  } catch (const tw::TError&) {
  }
  return 0;
}
