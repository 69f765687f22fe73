/*
 * Computes the Internet checksum in header byte order and fills UDP headers, both over raw byte
 * buffers.
 */
#include "core/capture/packet.h"

#include <cstring>

#include "core/shared/inet_checksum.h"
#include "core/shared/sdk_result.h"

namespace tw {

uint16_t InetCheckSum(const void* data, size_t size) {
  // The same sum the decoders use, handed back in stored byte order.
  const uint16_t value = InternetChecksum(static_cast<const uint8_t*>(data), size);
  // High byte first, so the result's bytes in memory read as the big-endian checksum on any host.
  const uint8_t stored[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  uint16_t result;
  std::memcpy(&result, stored, 2);
  return result;
}

int UDPGenerate(uint8_t* buffer, size_t size, uint16_t sourcePort, uint16_t destinationPort) {
  if (!buffer || size < 8 || size > 65535) return HNERR_WRONG_BUFFER_SIZE;
  buffer[0] = static_cast<uint8_t>(sourcePort >> 8);
  buffer[1] = static_cast<uint8_t>(sourcePort);
  buffer[2] = static_cast<uint8_t>(destinationPort >> 8);
  buffer[3] = static_cast<uint8_t>(destinationPort);
  buffer[4] = static_cast<uint8_t>(size >> 8);
  buffer[5] = static_cast<uint8_t>(size);
  // Example: size 20 sets bytes 4 and 5 to 0x00 0x14, and the checksum bytes are zero.
  buffer[6] = buffer[7] = 0;
  return HNERR_OK;
}

}  // namespace tw
