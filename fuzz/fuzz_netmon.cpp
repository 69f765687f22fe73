// The reader of Network Monitor 2.x files over arbitrary bytes: every frame it returns must lie
// inside the input, and the frames together can never hold more bytes than the input has.
#include "fuzz/reader_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzCaptureReader(data, size, tw::OpenNetMonReader, true);
}
