/*
 * Builds capture-file bytes in memory for the file tests and moves them to and from disk.
 * TBytesBuilder appends fixed-width integers, raw IEEE-754 doubles, text and padding to one
 * growing vector, and every appender returns the builder so calls chain. CapBytes and PcapBytes
 * drive the builder to lay out a whole native or libpcap file, and WriteFile and ReadFile carry
 * the result through a path.
 */
#include "tests/files/fixtures.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tw::test {

// Every byte starts as tag + i and wraps past 255 (tag 1 gives byte 0 = 1, byte 20 = 21). Frames
// of 14 bytes or more then get 0x08 0x00 at bytes 12 and 13, so shorter frames carry no type word.
TByteVector EthernetFrame(uint8_t tag, size_t size) {
  TByteVector f(size, 0);
  for (size_t i = 0; i < size; ++i) f[i] = static_cast<uint8_t>(tag + i);
  if (size >= 14) {
    f[12] = 0x08;
    f[13] = 0x00;
  }
  return f;
}

TBytesBuilder& TBytesBuilder::U8(uint8_t v) {
  FBytes.push_back(v);
  return *this;
}
TBytesBuilder& TBytesBuilder::LE16(uint16_t v) {
  return U8(v & 0xFF).U8(v >> 8);
}
TBytesBuilder& TBytesBuilder::LE32(uint32_t v) {
  return LE16(v & 0xFFFF).LE16(v >> 16);
}
TBytesBuilder& TBytesBuilder::LE64(uint64_t v) {
  return LE32(static_cast<uint32_t>(v)).LE32(static_cast<uint32_t>(v >> 32));
}
TBytesBuilder& TBytesBuilder::BE32(uint32_t v) {
  return U8(v >> 24).U8((v >> 16) & 0xFF).U8((v >> 8) & 0xFF).U8(v & 0xFF);
}
TBytesBuilder& TBytesBuilder::Double(double v) {
  uint64_t bits;
  // The double's bit pattern is copied unconverted and then written low byte first.
  std::memcpy(&bits, &v, 8);
  return LE64(bits);
}
TBytesBuilder& TBytesBuilder::Text(const std::string& text) {
  FBytes.insert(FBytes.end(), text.begin(), text.end());
  return *this;
}
TBytesBuilder& TBytesBuilder::Bytes(const TByteVector& bytes) {
  FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
  return *this;
}
TBytesBuilder& TBytesBuilder::Zeros(size_t count) {
  FBytes.insert(FBytes.end(), count, 0);
  return *this;
}
// Overwrites four bytes that are already appended, low byte first. at() throws std::out_of_range
// when offset + 3 is past the end, so a header field can only be filled in once the bytes that
// hold it exist.
void TBytesBuilder::PatchLE32(size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) FBytes.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

// The count is written as given, not taken from records, so tests can build headers that disagree
// with their records. Each record is an 8-byte time, a 16-bit length and the frame: after the
// 8-byte header, a 60-byte frame takes 70 bytes.
TByteVector CapBytes(const std::vector<TRecord>& records, int32_t count, uint8_t version) {
  TBytesBuilder b;
  b.Text("CAP").U8(version).LE32(static_cast<uint32_t>(count));
  for (const TRecord& r : records)
    b.Double(r.Time).LE16(static_cast<uint16_t>(r.Bytes.size())).Bytes(r.Bytes);
  return b.Get();
}

TByteVector PcapBytes(const std::vector<TPcapRecord>& records, uint32_t linkType) {
  TBytesBuilder b;
  // The 24-byte global header holds the magic, version 2.4, zero zone and accuracy, a snapshot
  // length of 65535 and the link type.
  b.LE32(0xA1B2C3D4).LE16(2).LE16(4).LE32(0).LE32(0).LE32(65535).LE32(linkType);
  for (const TPcapRecord& r : records) {
    uint32_t n = static_cast<uint32_t>(r.Bytes.size());
    // The captured and original lengths are both the frame size, so no record is truncated.
    b.LE32(r.Seconds).LE32(r.Micros).LE32(n).LE32(n).Bytes(r.Bytes);
  }
  return b.Get();
}

void WriteFile(const std::filesystem::path& path, const TByteVector& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TByteVector ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from parsing as a function declaration.
  return TByteVector((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace tw::test
