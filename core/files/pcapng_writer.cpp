/*
 * Writes a capture list as a pcapng file, and turns a frame's process into packet comment text and
 * back. WritePcapNgFile builds the Section Header Block and one Interface Description Block in a
 * TBlock. It then streams one Enhanced Packet Block per record straight to a TCapFileWriter,
 * working out each block's total length before writing its header. Every integer is written in the
 * machine's byte order, which the byte-order magic in the section header records for readers.
 */
#include "core/files/pcapng_writer.h"

#include <cstring>
#include <vector>

#include "core/files/cap_format.h"
#include "core/shared/capture_list.h"
#include "core/shared/date_time.h"

namespace tw {

namespace {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterfaceDescription = 1;
constexpr uint32_t kEnhancedPacket = 6;
constexpr uint16_t kLinkEthernet = 1;
constexpr char kApplication[] = "Tarnwick";
constexpr uint16_t kOptionComment = 1;
// An option's value holds at most 65,535 bytes; a longer process name is cut.
constexpr size_t kMaxComment = 65532;

// Collects a block body in host byte order; WriteTo frames it and sends it to the writer.
class TBlock {
 public:
  void U16(uint16_t v) { Put(&v, 2); }
  void U32(uint32_t v) { Put(&v, 4); }
  void Put(const void* data, size_t size) {
    size_t at = FBytes.size();
    FBytes.resize(at + size);
    if (size) std::memcpy(FBytes.data() + at, data, size);
  }
  void Pad() {
    while (FBytes.size() % 4) FBytes.push_back(0);
  }
  // Each option is padded to 4 bytes so the next one stays aligned.
  void Option(uint16_t code, const void* value, uint16_t length) {
    U16(code);
    U16(length);
    Put(value, length);
    Pad();
  }
  // Type, total length, the body, total length.
  void WriteTo(TCapFileWriter& writer, uint32_t type) {
    Pad();
    // Twelve bytes cover the type, the leading length and the trailing length. The section body is
    // 32 bytes (8-byte application option included), giving 44.
    uint32_t length = static_cast<uint32_t>(FBytes.size() + 12);
    writer.WriteRaw(reinterpret_cast<const uint8_t*>(&type), 4);
    writer.WriteRaw(reinterpret_cast<const uint8_t*>(&length), 4);
    writer.WriteRaw(FBytes.data(), FBytes.size());
    writer.WriteRaw(reinterpret_cast<const uint8_t*>(&length), 4);
  }

 private:
  std::vector<uint8_t> FBytes;
};

// Nanoseconds since 1970 (UTC) of a record's local date-time; times before 1970 or that are no
// date give 0.
uint64_t NanoStamp(TDateTime time) {
  if (!(time >= kUnixEpochDateTime - 1 && time <= 2958466.0)) return 0;
  int64_t seconds;
  uint32_t nanos;
  UnixFromDateTime(time, seconds, nanos);
  if (seconds < 0) return 0;
  // Examples: a record at the epoch gives 0, and one at 1.5 s gives 1,500,000,000.
  return static_cast<uint64_t>(seconds) * 1000000000u + nanos;
}

}  // namespace

std::string FrameProcessComment(const TFrameProcess& process) {
  return "PID " + std::to_string(process.Pid) + " " + process.Name;
}

bool FrameProcessOfComment(std::string_view comment, TFrameProcess& process) {
  if (!comment.starts_with("PID ")) return false;
  size_t at = 4;
  uint64_t pid = 0;
  // Parsing stops once pid passes UINT32_MAX, so pid * 10 + 9 never overflows the 64-bit value.
  while (at < comment.size() && comment[at] >= '0' && comment[at] <= '9' && pid <= UINT32_MAX)
    pid = pid * 10 + uint64_t(comment[at++] - '0');
  // Needs at least one digit followed by a space: "PID 1234 curl" gives 1234 and "curl", "PID 12 "
  // gives an empty name, and "PID 12" or "PID x" give false.
  if (at == 4 || pid > UINT32_MAX || at >= comment.size() || comment[at] != ' ') return false;
  process.Pid = static_cast<uint32_t>(pid);
  process.Name.assign(comment.substr(at + 1));
  return true;
}

void WritePcapNgFile(const std::string& fileName, const TCaptureList& list,
                     const std::function<void(size_t index)>& progress) {
  TCapFileWriter writer(fileName);  // a buffered file; the blocks are ours
  {
    TBlock section;
    section.U32(0x1A2B3C4D);  // byte-order magic
    section.U16(1);           // version 1.0
    section.U16(0);
    section.U32(0xFFFFFFFF);  // section length: not given
    section.U32(0xFFFFFFFF);
    section.Option(4, kApplication, sizeof kApplication - 1);  // shb_userappl
    section.U32(0);                                            // end of options
    section.WriteTo(writer, kSectionHeader);
  }
  {
    TBlock interface;
    interface.U16(kLinkEthernet);
    interface.U16(0);
    // The interface body is link type, reserved, snapshot length, an 8-byte padded resolution
    // option and the end marker: 20 bytes, a 32-byte block.
    interface.U32(65535);  // snapshot length: a stored frame holds at most 65,535 bytes
    const uint8_t nanoseconds = 9;
    interface.Option(9, &nanoseconds, 1);  // if_tsresol 10^-9
    interface.U32(0);
    interface.WriteTo(writer, kInterfaceDescription);
  }
  static constexpr uint8_t kZeros[4] = {};
  size_t index = 0;
  const bool processes = list.HasProcesses();
  std::string comment;
  for (const TCaptureItem& item : list) {
    if (progress && index % 500 == 0) progress(index);
    const uint32_t length = item.BytesLength();
    // Frame data is padded to 4 bytes: 61 bytes become 64.
    const uint32_t padded = (length + 3) & ~3u;
    const uint64_t stamp = NanoStamp(item.TimeStamp());
    // The process as the comment option, then the end of the options.
    comment.clear();
    if (const TFrameProcess* process = processes ? list.ProcessOf(item) : nullptr)
      comment = FrameProcessComment(*process).substr(0, kMaxComment);
    const auto commentLength = static_cast<uint32_t>(comment.size());
    // Option header, padded text, end marker. "PID 1234 curl" (13 bytes) gives 4 + 16 + 4 = 24.
    const uint32_t options = comment.empty() ? 0 : 4 + ((commentLength + 3) & ~3u) + 4;
    // 32 bytes are the seven header words plus the trailing length. A 60-byte frame with that
    // comment gives 32 + 60 + 24 = 116.
    const uint32_t total = 32 + padded + options;
    const uint32_t header[7] = {kEnhancedPacket,
                                total,
                                0,  // interface
                                static_cast<uint32_t>(stamp >> 32),
                                static_cast<uint32_t>(stamp),
                                length,
                                length};
    writer.WriteRaw(reinterpret_cast<const uint8_t*>(header), sizeof header);
    if (length) writer.WriteRaw(item.BytesPointer(), length);
    if (padded > length) writer.WriteRaw(kZeros, padded - length);
    if (options) {
      const uint16_t head[2] = {kOptionComment, static_cast<uint16_t>(commentLength)};
      writer.WriteRaw(reinterpret_cast<const uint8_t*>(head), 4);
      writer.WriteRaw(reinterpret_cast<const uint8_t*>(comment.data()), commentLength);
      if (commentLength % 4) writer.WriteRaw(kZeros, 4 - commentLength % 4);
      writer.WriteRaw(kZeros, 4);  // opt_endofopt
    }
    // The trailing length must equal the leading one for a reader to accept the block.
    writer.WriteRaw(reinterpret_cast<const uint8_t*>(&total), 4);
    ++index;
  }
  writer.Close();
}

}  // namespace tw
