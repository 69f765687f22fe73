// The reader of native CAP files over arbitrary bytes: every frame it returns must lie inside the
// input.
#include "fuzz/reader_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzCaptureReader(data, size, tw::OpenCapReader, false);
}
