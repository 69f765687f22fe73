// Network Monitor 2.x files, little-endian. A 72-byte header ("GMBU", minor and major version,
// network type, capture start as eight 16-bit fields in the capturing machine's local time,
// frame table offset and length, ...). The frame table holds one 32-bit file offset per frame,
// from its first entry on. At each offset: a 16-byte frame header (microseconds since the start,
// original length, captured length N), the N frame bytes and, from version 2.1 on, a trailer
// with the frame's network type (2.2 on: process index, UTC time as FILETIME, time zone index).
// Frames follow one another: every table entry must point past the end of the frame before it,
// so that no frame is read twice and the bytes loaded never exceed the file's size.
#include <vector>

#include "core/files/capture_input.h"
#include "core/files/capture_reader.h"
#include "core/shared/byte_reader.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"

namespace tw {

namespace {

constexpr size_t kNetMonHeaderSize = 72;
constexpr size_t kNetMonFrameHeaderSize = 16;
constexpr uint16_t kNetMonEthernet = 1;
constexpr uint16_t kNetMonPcapEthernet = 0xE000 + 1;  // a libpcap link type carried as 0xE000 + DLT
constexpr int64_t kFileTimeToUnix = 11644473600LL;    // seconds from 1601 to 1970

bool IsEthernet(uint16_t network) {
  return network == kNetMonEthernet || network == kNetMonPcapEthernet;
}

class TNetMonReader : public TCaptureReader {
 public:
  explicit TNetMonReader(std::unique_ptr<TCaptureInput> input)
      : TCaptureReader(TCaptureFormat::NetMon), FInput(std::move(input)) {
    if (FInput->Size() < kNetMonHeaderSize)
      throw TError("The file is too short for a Network Monitor header");
    const uint8_t* h = FInput->Take(kNetMonHeaderSize, kMsgUnsupportedFormat);
    uint8_t minor = h[4], major = h[5];
    if (major != 2) throw TError(Format("Unsupported Network Monitor version %u.%u", major, minor));
    FNetwork = LoadLE16(h + 6);
    if (minor >= 2)
      FTrailerSize = 15;
    else if (minor == 1)
      FTrailerSize = 2;
    uint32_t startNanos = 0;
    UnixFromDateTime(StartTime(h + 8), FStartUnix, startNanos);
    FStartMicros = startNanos / 1000;
    uint32_t tableOffset = LoadLE32(h + 24);
    uint32_t tableLength = LoadLE32(h + 28);
    if (uint64_t(tableOffset) + tableLength > FInput->Size())
      throw TError("The frame table points past the end of the file");
    // Without per-frame types every frame has the header's type.
    if (FTrailerSize == 0 && !IsEthernet(FNetwork))
      throw TError(NotEthernetMessage(Format("Network Monitor network type %u", FNetwork)));
    FTable.resize(tableLength / 4);
    FInput->Seek(tableOffset);
    for (size_t i = 0; i < FTable.size();) {
      size_t n = std::min(FTable.size() - i, TCaptureInput::kMaxTake / 4);
      const uint8_t* p = FInput->Take(n * 4, kMsgUnsupportedFormat);
      for (size_t k = 0; k < n; ++k) FTable[i + k] = LoadLE32(p + 4 * k);
      i += n;
    }
  }

  bool Next(TFrameView& frame) override {
    while (FNext < FTable.size()) {
      uint64_t number = ++FNext;
      uint64_t offset = FTable[number - 1];
      if (offset + kNetMonFrameHeaderSize > FInput->Size())
        throw TError(Format("Frame %llu points past the end of the file",
                            static_cast<unsigned long long>(number)));
      if (offset < FFrameEnd)
        throw TError(Format("The frame table is damaged: entry %llu points into an earlier frame",
                            static_cast<unsigned long long>(number)));
      FInput->Seek(offset);
      const uint8_t* h = FInput->Take(kNetMonFrameHeaderSize, kMsgUnsupportedFormat);
      uint64_t delta = LoadLE64(h);
      uint32_t captured = LoadLE32(h + 12);
      if (captured > 65535) throw TError(FrameTooLongMessage(number));
      if (FInput->Remaining() < captured) throw TError(FrameCutShortMessage(number));
      // The trailer, when the file has one, travels with the frame bytes.
      size_t trailer = FInput->Remaining() >= captured + FTrailerSize ? FTrailerSize : 0;
      const uint8_t* data = FInput->Take(captured + trailer, kMsgUnsupportedFormat);
      FFrameEnd = offset + kNetMonFrameHeaderSize + captured;
      uint16_t network = trailer ? LoadLE16(data + captured) : FNetwork;
      if (!IsEthernet(network)) {
        ++FSkipped;
        continue;
      }
      uint64_t utc = trailer >= 15 ? LoadLE64(data + captured + 6) : 0;
      if (utc != 0) {
        frame.Time = DateTimeFromUnix(static_cast<int64_t>(utc / 10000000) - kFileTimeToUnix,
                                      static_cast<uint32_t>(utc % 10000000 * 100));
      } else {
        // Elapsed time counts in UTC, so a capture that spans a change of daylight saving time
        // shows the clock time each frame was taken at.
        uint64_t micros = FStartMicros + delta % 1000000;
        frame.Time =
            DateTimeFromUnix(FStartUnix + static_cast<int64_t>(delta / 1000000 + micros / 1000000),
                             static_cast<uint32_t>(micros % 1000000) * 1000);
      }
      frame.Data = data;
      frame.Length = static_cast<uint16_t>(captured);
      ++FDelivered;
      return true;
    }
    if (FDelivered == 0 && FSkipped > 0)
      throw TError(Format("The file holds no Ethernet frames (%llu frames of other network types)",
                          static_cast<unsigned long long>(FSkipped)));
    return false;
  }

  uint64_t Position() const override { return FInput->Position(); }
  uint64_t Size() const override { return FInput->Size(); }
  uint64_t Skipped() const override { return FSkipped; }

 private:
  std::unique_ptr<TCaptureInput> FInput;
  std::vector<uint32_t> FTable;
  size_t FNext = 0;
  uint64_t FFrameEnd = kNetMonHeaderSize;  // where the frame read last ends
  uint16_t FNetwork = 0;
  size_t FTrailerSize = 0;
  int64_t FStartUnix = 0;  // the capture start in UTC
  uint64_t FStartMicros = 0;
  uint64_t FSkipped = 0;
  uint64_t FDelivered = 0;

  // Year, month, day of week, day, hour, minute, second, millisecond; a date that cannot be
  // gives 0 (the frames keep their order and spacing).
  static TDateTime StartTime(const uint8_t* p) {
    int year = LoadLE16(p), month = LoadLE16(p + 2), day = LoadLE16(p + 6);
    int hour = LoadLE16(p + 8), minute = LoadLE16(p + 10), second = LoadLE16(p + 12);
    int ms = LoadLE16(p + 14);
    if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 59 || ms > 999)
      return 0;
    return EncodeDateTime(year, month, day, hour, minute, second, ms);
  }
};

}  // namespace

std::unique_ptr<TCaptureReader> OpenNetMonReader(std::unique_ptr<TCaptureInput> input) {
  return std::make_unique<TNetMonReader>(std::move(input));
}

}  // namespace tw
