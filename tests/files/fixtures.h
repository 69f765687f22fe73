// Builders of small capture files for the file tests: native, snoop, Network Monitor and pcap
// bytes made field by field, so that each test shows the layout it exercises.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/shared/date_time.h"

namespace tw::test {

using TByteVector = std::vector<uint8_t>;

// An Ethernet II frame of `size` bytes (IPv4 type word) whose bytes after the header count up
// from `tag`.
TByteVector EthernetFrame(uint8_t tag, size_t size = 60);

// Appends fields in either byte order.
class TBytesBuilder {
 public:
  TBytesBuilder& U8(uint8_t v);
  TBytesBuilder& LE16(uint16_t v);
  TBytesBuilder& LE32(uint32_t v);
  TBytesBuilder& LE64(uint64_t v);
  TBytesBuilder& BE32(uint32_t v);
  TBytesBuilder& Double(double v);
  TBytesBuilder& Text(const std::string& text);
  TBytesBuilder& Bytes(const TByteVector& bytes);
  TBytesBuilder& Zeros(size_t count);
  size_t Size() const { return FBytes.size(); }
  void PatchLE32(size_t offset, uint32_t v);
  const TByteVector& Get() const { return FBytes; }

 private:
  TByteVector FBytes;
};

struct TRecord {
  TDateTime Time;
  TByteVector Bytes;
};

// A native file: "CAP", version, count, records.
TByteVector CapBytes(const std::vector<TRecord>& records, int32_t count, uint8_t version = 1);
// A microsecond pcap file (little-endian) of Ethernet frames with Unix times.
struct TPcapRecord {
  uint32_t Seconds, Micros;
  TByteVector Bytes;
};
TByteVector PcapBytes(const std::vector<TPcapRecord>& records, uint32_t linkType = 1);

void WriteFile(const std::filesystem::path& path, const TByteVector& bytes);
TByteVector ReadFile(const std::filesystem::path& path);

}  // namespace tw::test
