// Snoop files (RFC 1761), big-endian: a 16-byte header ("snoop\0\0\0", version 2, data-link
// type), then records of a 24-byte header (original length, included length, record length,
// cumulative drops, seconds and microseconds since 1970 UTC) followed by the frame and padding.
#include <cstring>

#include "core/files/capture_input.h"
#include "core/files/capture_reader.h"
#include "core/shared/byte_reader.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"

namespace tw {

namespace {

// The fixed file header: an 8-byte magic, a 32-bit version and a 32-bit data-link type.
constexpr size_t kSnoopHeaderSize = 16;
constexpr size_t kSnoopRecordHeaderSize = 24;
// The largest record accepted: a frame of 65535 bytes plus its 24-byte record header, padding
// included.
constexpr uint32_t kSnoopMaxRecord = 65535 + kSnoopRecordHeaderSize;

class TSnoopReader : public TCaptureReader {
 public:
  explicit TSnoopReader(std::unique_ptr<TCaptureInput> input)
      : TCaptureReader(TCaptureFormat::Snoop), FInput(std::move(input)) {
    // The size is checked first, so a short file gets its own message rather than the generic one
    // from Take.
    if (FInput->Size() < kSnoopHeaderSize) throw TError("The file is too short for a snoop header");
    const uint8_t* h = FInput->Take(kSnoopHeaderSize, kMsgUnsupportedFormat);
    if (std::memcmp(h, "snoop\0\0\0", 8) != 0) throw TError(kMsgUnsupportedFormat);
    if (LoadBE32(h + 8) != 2) throw TError(kMsgSnoopVersion);
    // 0 is IEEE 802.3 and 4 Ethernet: both carry Ethernet frames.
    uint32_t link = LoadBE32(h + 12);
    if (link != 0 && link != 4)
      throw TError(NotEthernetMessage(Format("snoop data-link type %u", link)));
  }

  bool Next(TFrameView& frame) override {
    // A file that ends exactly on a record boundary ends the read cleanly; a partial header left
    // over is reported as cut short.
    if (FInput->Remaining() == 0) return false;
    // FRead is counted before any check, so error messages number frames from 1.
    ++FRead;
    if (FInput->Remaining() < kSnoopRecordHeaderSize) throw TError(FrameCutShortMessage(FRead));
    const uint8_t* h = FInput->Take(kSnoopRecordHeaderSize, kMsgUnsupportedFormat);
    uint32_t included = LoadBE32(h + 4);
    uint32_t record = LoadBE32(h + 8);
    uint32_t seconds = LoadBE32(h + 16);
    uint32_t micros = LoadBE32(h + 20);
    if (record > kSnoopMaxRecord || included > 65535) throw TError(FrameTooLongMessage(FRead));
    // The included length must fit inside the record's body. For example, record 84 gives a
    // 60-byte body, so an included length of 61 is damaged.
    if (record < kSnoopRecordHeaderSize || included > record - kSnoopRecordHeaderSize)
      throw TError(
          Format("Frame %llu has a damaged record header", static_cast<unsigned long long>(FRead)));
    // The body is the frame plus its padding; with record 84 and included 58, all 60 bytes are
    // consumed and the last 2 are skipped.
    size_t body = record - kSnoopRecordHeaderSize;
    if (FInput->Remaining() < body) throw TError(FrameCutShortMessage(FRead));
    frame.Data = FInput->Take(body, kMsgUnsupportedFormat);
    // The length is the included length, so padding never reaches the frame view; the range check
    // above makes this cast lossless.
    frame.Length = static_cast<uint16_t>(included);
    // Microseconds of a million or more carry into the seconds. For example, 1500000 µs adds 1
    // second and leaves 500000 µs, which is 500000000 ns.
    frame.Time = DateTimeFromUnix(int64_t(seconds) + micros / 1000000, micros % 1000000 * 1000);
    return true;
  }

  uint64_t Position() const override { return FInput->Position(); }
  uint64_t Size() const override { return FInput->Size(); }

 private:
  std::unique_ptr<TCaptureInput> FInput;
  uint64_t FRead = 0;
};

}  // namespace

std::unique_ptr<TCaptureReader> OpenSnoopReader(std::unique_ptr<TCaptureInput> input) {
  return std::make_unique<TSnoopReader>(std::move(input));
}

}  // namespace tw
