// A captured frame as the capture layer hands it over: its bytes, sizes, medium and kernel time
// stamp; plus the Internet checksum and the UDP header helper of the packet object.
#pragma once

#include <cstdint>
#include <vector>

#include "core/shared/date_time.h"
#include "core/shared/link_header.h"

namespace tw {

class THNPacket {
 public:
  THNPacket() = default;
  THNPacket(const THNPacket&) = delete;
  THNPacket& operator=(const THNPacket&) = delete;

  // The frame's bytes; valid while the frame is being delivered (until the handler returns).
  const uint8_t* PacketData() const { return FData; }
  // Captured bytes.
  uint32_t PacketSize() const { return FSize; }
  // Bytes the frame had on the wire (more than PacketSize when it was cut).
  uint32_t IncPacketSize() const { return FIncSize; }
  void SetIncPacketSize(uint32_t size) { FIncSize = size; }
  TMediumType MediumType() const { return FMedium; }
  void SetMediumType(TMediumType medium) { FMedium = medium; }

  // Kernel time stamp as Unix time.
  int64_t TimeStampSeconds() const { return FSeconds; }
  uint32_t TimeStampNanoseconds() const { return FNanoseconds; }
  // The kernel time stamp as a local date-time.
  TDateTime TimeStamp() const { return DateTimeFromUnix(FSeconds, FNanoseconds); }

  // Points the packet at a frame (the capture layer does this for each delivery).
  void Assign(const uint8_t* data, uint32_t size, uint32_t wireSize, int64_t seconds,
              uint32_t nanoseconds, TMediumType medium, TLinkOrigin origin = {}) {
    FData = data;
    FSize = size;
    FIncSize = wireSize;
    FSeconds = seconds;
    FNanoseconds = nanoseconds;
    FMedium = medium;
    FOrigin = origin;
  }
  // How an Ethernet frame's header came about (made by the capture layer for another link).
  TLinkOrigin LinkOrigin() const { return FOrigin; }
  // A buffer of the packet's own, for frames the capture layer must rewrite.
  std::vector<uint8_t>& Buffer() { return FBuffer; }

 private:
  const uint8_t* FData = nullptr;
  uint32_t FSize = 0;
  uint32_t FIncSize = 0;
  int64_t FSeconds = 0;
  uint32_t FNanoseconds = 0;
  TMediumType FMedium = TMediumType::Ethernet;
  TLinkOrigin FOrigin;
  std::vector<uint8_t> FBuffer;
};

// The Internet checksum (RFC 1071) of `size` bytes, in the byte order in which it is stored in a
// header: copying the result's two bytes into the header gives the right field.
uint16_t InetCheckSum(const void* data, size_t size);

// Fills an 8-byte UDP header at `buffer`: the ports, the length `size` and a zero checksum
// (meaning "none" in IPv4). `size` is the header plus payload; returns HNERR_WRONG_BUFFER_SIZE
// when it is below 8 or above 65535.
int UDPGenerate(uint8_t* buffer, size_t size, uint16_t sourcePort, uint16_t destinationPort);

}  // namespace tw
