/*
 * Reads and writes the native capture format. The reader checks the 8-byte header (magic, version
 * 1, a nonzero count) once at construction. Next then yields one record per call until the input
 * is exhausted, throwing with the frame's 1-based number when a record is cut short. The writer
 * collects header and records in one 4 MiB buffer and writes it out with write(), retrying after
 * EINTR. The expected call order is WriteHeader, then records, optionally PatchCount, then Close.
 */
#include "core/files/cap_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "core/files/capture_input.h"
#include "core/files/capture_reader.h"
#include "core/shared/byte_reader.h"
#include "core/shared/formatting.h"

// The writer copies native integers and the double time stamp straight into the file. Those bytes
// only match the little-endian format on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the native format is little-endian");

namespace tw {

namespace {

// 4 << 20 = 4,194,304 bytes. The largest record, 10 + 65,535 bytes, always fits after a flush.
constexpr size_t kWriteBufferSize = size_t(4) << 20;

class TCapReader : public TCaptureReader {
 public:
  explicit TCapReader(std::unique_ptr<TCaptureInput> input)
      : TCaptureReader(TCaptureFormat::Native), FInput(std::move(input)) {
    if (FInput->Size() < kCapHeaderSize)
      throw TError("The file is too short for a capture file header");
    const uint8_t* h = FInput->Take(kCapHeaderSize, kMsgUnsupportedFormat);
    FCount = static_cast<int32_t>(LoadLE32(h + 4));
    // A count of zero is rejected, even though records are otherwise read to the end of the file
    // regardless of the count.
    if (std::memcmp(h, "CAP", 3) != 0 || h[3] != 1 || FCount == 0)
      throw TError(kMsgUnsupportedFormat);
  }

  bool Next(TFrameView& frame) override {
    // The input may end cleanly only at a record boundary. FRead is incremented before the checks,
    // so an error names the frame being read, starting at 1.
    if (FInput->Remaining() == 0) return false;
    ++FRead;
    if (FInput->Remaining() < kCapRecordHeaderSize) throw TError(FrameCutShortMessage(FRead));
    const uint8_t* h = FInput->Take(kCapRecordHeaderSize, kMsgUnsupportedFormat);
    uint64_t bits = LoadLE64(h);
    uint16_t length = LoadLE16(h + 8);
    if (FInput->Remaining() < length) throw TError(FrameCutShortMessage(FRead));
    // A time outside the years 1 to 9999 (or not a number) is damage: such a frame gets time 0.
    double time = std::bit_cast<double>(bits);
    frame.Time = time >= -693593.0 && time <= 2958466.0 ? time : 0.0;
    frame.Length = length;
    frame.Data = FInput->Take(length, kMsgUnsupportedFormat);
    return true;
  }

  uint64_t Position() const override { return FInput->Position(); }
  uint64_t Size() const override { return FInput->Size(); }
  int64_t DeclaredCount() const override { return FCount; }

 private:
  std::unique_ptr<TCaptureInput> FInput;
  int32_t FCount = 0;
  uint64_t FRead = 0;
};

}  // namespace

std::unique_ptr<TCaptureReader> OpenCapReader(std::unique_ptr<TCaptureInput> input) {
  return std::make_unique<TCapReader>(std::move(input));
}

TCapFileWriter::TCapFileWriter(const std::string& fileName) : FFileName(fileName), FFile(fileName) {
  FBuffer.reset(new uint8_t[kWriteBufferSize]);
}

TCapFileWriter::~TCapFileWriter() = default;

void TCapFileWriter::Fail(int error) const {
  throw TFileError("Cannot write file \"" + FFileName + "\": " + std::strerror(error),
                   std::strerror(error));
}

// write() may accept only part of the buffer, so the loop continues from `done`. Fail throws, so a
// negative n is never added. FFill is reset only after everything has been written.
void TCapFileWriter::Flush() {
  size_t done = 0;
  while (done < FFill) {
    ssize_t n = ::write(FFile.Descriptor(), FBuffer.get() + done, FFill - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  FFill = 0;
}

void TCapFileWriter::WriteRaw(const uint8_t* data, size_t size) {
  // Data that will not fit behind the buffered bytes forces a flush first, which keeps the file's
  // byte order. A block at least as large as the whole buffer is then written directly, bypassing
  // the buffer.
  if (FFill + size > kWriteBufferSize) Flush();
  if (size >= kWriteBufferSize) {
    FFill = 0;
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::write(FFile.Descriptor(), data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(errno);
      }
      done += static_cast<size_t>(n);
    }
    return;
  }
  std::memcpy(FBuffer.get() + FFill, data, size);
  FFill += size;
}

void TCapFileWriter::WriteHeader(int32_t count) {
  uint8_t h[kCapHeaderSize] = {'C', 'A', 'P', 1};
  uint32_t c = static_cast<uint32_t>(count);
  std::memcpy(h + 4, &c, 4);
  WriteRaw(h, sizeof h);
}

void TCapFileWriter::WriteRecord(TDateTime time, const uint8_t* data, uint16_t length) {
  // The record is built in place in the buffer: 8 bytes of time, 2 bytes of length, then the data.
  // A frame of 100 bytes therefore takes 110 bytes.
  if (FFill + kCapRecordHeaderSize + length > kWriteBufferSize) Flush();
  uint8_t* p = FBuffer.get() + FFill;
  std::memcpy(p, &time, 8);
  std::memcpy(p + 8, &length, 2);
  if (length) std::memcpy(p + kCapRecordHeaderSize, data, length);
  FFill += kCapRecordHeaderSize + length;
}

void TCapFileWriter::PatchCount(int32_t count) {
  // Flushing first matters because the header may still be sitting in the buffer. A later flush of
  // that buffer would overwrite the patched count.
  Flush();
  uint32_t c = static_cast<uint32_t>(count);
  // pwrite leaves the file position unchanged, so any further writes still append at the end. A
  // short write that leaves errno at 0 is reported as EIO.
  if (::pwrite(FFile.Descriptor(), &c, 4, 4) != 4) Fail(errno ? errno : EIO);
}

void TCapFileWriter::Close() {
  Flush();
  FFile.Commit();
}

}  // namespace tw
