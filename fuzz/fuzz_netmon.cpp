// The reader of Network Monitor 2.x files over arbitrary bytes: every frame it returns must lie
// inside the input, and the frames together can never hold more bytes than the input has.
#include <cstdint>
#include <memory>

#include "files/capture_input.h"
#include "files/capture_reader.h"
#include "shared/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto reader = tw::OpenNetMonReader(std::make_unique<tw::TCaptureInput>(std::span(data, size)));
    tw::TFrameView frame;
    volatile uint32_t sum = 0;
    size_t delivered = 0;
    while (reader->Next(frame)) {
      for (uint16_t i = 0; i < frame.Length; ++i) sum = sum + frame.Data[i];
      delivered += frame.Length;
      if (delivered > size) __builtin_trap();
    }
  } catch (const tw::TError&) {
  }
  return 0;
}
