// The packet builder's checksum correction on arbitrary bytes and sizes. It writes into the
// frame: the input sits in a buffer of exactly its size, so a write past it is caught, and
// nothing but the checksum fields it names may change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/builder/checksum_correction.h"
#include "core/shared/errors.h"
#include "core/shared/inet_checksum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) size = 65535;
  const uint16_t length = static_cast<uint16_t>(size);
  std::unique_ptr<uint8_t[]> frame(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(frame.get(), data, size);
  bool corrected = true;
  try {
    tw::VerifyAndCorrectChecksums(frame.get(), length);
  } catch (const tw::TError&) {
    corrected = false;
  }
  // The fields that may change: the IPv4 header checksum and the transport checksum.
  size_t ipField = SIZE_MAX, transportField = SIZE_MAX;
  size_t headerLength = 0;
  if (size >= 34) {
    headerLength = 4u * (data[14] & 0x0F);
    ipField = 24;
    const size_t transport = 14 + headerLength;
    switch (data[23]) {
      case 1:
        transportField = transport + 2;
        break;
      case 6:
        transportField = transport + 16;
        break;
      case 17:
        transportField = transport + 6;
        break;
      default:
        break;
    }
  }
  for (size_t i = 0; i < size; ++i) {
    const bool field =
        (i >= ipField && i < ipField + 2) || (i >= transportField && i < transportField + 2);
    if (!field && frame[i] != data[i]) std::abort();
  }
  if (corrected) {
    // The IPv4 header now sums to zero, and a second run changes nothing.
    if (tw::InternetChecksum(frame.get() + 14, headerLength) != 0) std::abort();
    std::unique_ptr<uint8_t[]> again(new uint8_t[size]);
    std::memcpy(again.get(), frame.get(), size);
    tw::VerifyAndCorrectChecksums(again.get(), length);
    if (std::memcmp(again.get(), frame.get(), size) != 0) std::abort();
  }
  return 0;
}
