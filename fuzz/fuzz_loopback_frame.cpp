// The loopback monitor's frame walk over arbitrary bytes: the payload it finds lies inside the
// frame.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/tools/loopback_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so a read past the end is caught.
  std::vector<uint8_t> frame(data, data + size);
  tw::TLoopbackPacket packet;
  if (!tw::LoopbackPacketOf(frame.data(), frame.size(), packet)) return 0;
  if (packet.Payload < frame.data() || packet.Payload + packet.PayloadLength > frame.data() + size)
    std::abort();
  volatile uint32_t sum = 0;
  for (size_t i = 0; i < packet.PayloadLength; ++i) sum = sum + packet.Payload[i];
  return 0;
}
