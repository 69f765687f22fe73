#include "core/builder/checksum_correction.h"

#include <algorithm>

#include "core/decoders/frame_locator.h"
#include "core/shared/byte_reader.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/shared/inet_checksum.h"
#include "core/shared/protocol_numbers.h"

namespace tw {

namespace {

constexpr uint16_t kEthernetSize = 14;
constexpr uint16_t kMinimumSize = kEthernetSize + 20;

void Store16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

// Clears the checksum field at `field`, computes the transport checksum over `length` bytes of
// the segment (with the pseudo-header when `protocol` is not 0) and writes it into the field.
uint16_t CorrectSegment(uint8_t* segment, uint16_t length, uint16_t field, const uint8_t* ip,
                        uint8_t protocol) {
  Store16(segment + field, 0);
  const uint16_t sum =
      protocol == 0 ? InternetChecksum(segment, length)
                    : PseudoHeaderChecksum(segment, ipfield::V4SourceBytes(ip),
                                           ipfield::V4DestinationBytes(ip), length, protocol);
  Store16(segment + field, sum);
  return sum;
}

}  // namespace

void VerifyAndCorrectChecksums(uint8_t* frame, uint16_t size) {
  if (size < kMinimumSize)
    throw TError(Format("Insufficient packet size (must be at least %u bytes)", kMinimumSize));
  // Only an untagged Ethernet II frame of IPv4 is corrected: the type word at 12 must say so.
  const TFrameLayout layout = LocateFrame(frame, size);
  if (layout.TypeWord != kEtherTypeIPv4) throw TError("Cannot verify checksum for non-IPv4 packet");

  uint8_t* ip = frame + layout.IpOffset;
  const uint16_t headerLength = static_cast<uint16_t>(layout.IpHeaderLength);
  if (headerLength < 20)
    throw TError(Format("IP header length is %u bytes, must be at least 20 bytes", headerLength));
  if (layout.IpOffset + headerLength > size)
    throw TError(Format("IP header length is %u bytes, out of packet bounds", headerLength));

  Store16(ip + 10, 0);
  Store16(ip + 10, InternetChecksum(ip, headerLength));

  // What follows the IPv4 header in the frame, and what its total length says follows (a total
  // length below the header length wraps around, and the bytes present count).
  const uint16_t present = static_cast<uint16_t>(size - layout.IpOffset - headerLength);
  const uint16_t declared = static_cast<uint16_t>(layout.IpEnd - layout.IpOffset - headerLength);
  const uint16_t afterHeader = static_cast<uint16_t>(size - headerLength);
  uint8_t* segment = ip + headerLength;
  switch (layout.IpProtocol) {
    case kIpProtoIcmp:
      if (afterHeader < kEthernetSize + 4) throw TError("No ICMP section");
      CorrectSegment(segment, std::min(declared, present), 2, ip, 0);
      break;
    case kIpProtoTcp:
      if (afterHeader < kEthernetSize + 20)
        throw TError("Insufficient packet size (no TCP section)");
      CorrectSegment(segment, std::min(declared, present), 16, ip, kIpProtoTcp);
      break;
    case kIpProtoUdp: {
      if (afterHeader < kEthernetSize + 8)
        throw TError("Insufficient packet size (no UDP section)");
      const uint16_t length = std::min(LoadBE16(segment + 4), present);
      if (CorrectSegment(segment, length, 6, ip, kIpProtoUdp) == 0) Store16(segment + 6, 0xFFFF);
      break;
    }
    default:
      break;
  }
}

}  // namespace tw
