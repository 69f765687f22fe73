#include "capture/packet.h"

#include <cstring>

#include "shared/sdk_result.h"

namespace tw {

uint16_t InetCheckSum(const void* data, size_t size) {
  // The one's complement sum does not depend on byte order, so summing the words as they lie in
  // memory gives the checksum in stored order.
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t sum = 0;
  while (size >= 8) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + 4, 4);
    sum += uint64_t(a) + b;
    p += 8;
    size -= 8;
  }
  while (size >= 2) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    sum += w;
    p += 2;
    size -= 2;
  }
  if (size) {
    // The odd last byte is the first byte of a word whose second byte is zero.
    uint8_t last[2] = {*p, 0};
    uint16_t w;
    std::memcpy(&w, last, 2);
    sum += w;
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

int UDPGenerate(uint8_t* buffer, size_t size, uint16_t sourcePort, uint16_t destinationPort) {
  if (!buffer || size < 8 || size > 65535) return HNERR_WRONG_BUFFER_SIZE;
  buffer[0] = static_cast<uint8_t>(sourcePort >> 8);
  buffer[1] = static_cast<uint8_t>(sourcePort);
  buffer[2] = static_cast<uint8_t>(destinationPort >> 8);
  buffer[3] = static_cast<uint8_t>(destinationPort);
  buffer[4] = static_cast<uint8_t>(size >> 8);
  buffer[5] = static_cast<uint8_t>(size);
  buffer[6] = buffer[7] = 0;
  return HNERR_OK;
}

}  // namespace tw
