/*
 * Reads a capture either from a file through an owned 4 MiB buffer that slides forward with the
 * read position, or straight from a caller's span treated as one full buffer. Take returns a
 * pointer into the buffer. When the requested range is not fully buffered, Fill moves the unread
 * tail to the front and reads the rest with pread at absolute offsets, so Seek only moves the
 * logical position. Memory inputs keep FFile at -1 and never refill.
 */
#include "core/files/capture_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/shared/errors.h"

namespace tw {

namespace {
// Four times kMaxTake: Fill keeps fewer unread bytes than the take needs, so any take of at most
// kMaxTake fits.
constexpr size_t kBufferSize = size_t(4) << 20;
}

TCaptureInput::TCaptureInput(const std::string& fileName) {
  FFile = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (FFile < 0) throw TError(std::strerror(errno));
  struct stat st {};
  if (fstat(FFile, &st) != 0) {
    int err = errno;
    ::close(FFile);
    FFile = -1;
    throw TError(std::strerror(err));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(FFile);
    FFile = -1;
    throw TError(std::strerror(EISDIR));
  }
  FSize = static_cast<uint64_t>(st.st_size);
  posix_fadvise(FFile, 0, 0, POSIX_FADV_SEQUENTIAL);
  FBufferCapacity = kBufferSize;
  FOwned.reset(new uint8_t[FBufferCapacity]);
  FBuffer = FOwned.get();
}

TCaptureInput::TCaptureInput(std::span<const uint8_t> bytes)
    : FSize(bytes.size()),
      FBuffer(bytes.data()),
      FBufferFill(bytes.size()),
      FBufferCapacity(bytes.size()) {}

TCaptureInput::~TCaptureInput() {
  if (FFile >= 0) ::close(FFile);
}

void TCaptureInput::Fill(size_t count) {
  // Keep the unread part of the buffer, then read until `count` bytes past FPosition are there.
  uint8_t* buffer = FOwned.get();
  size_t keep = 0;
  // The tail is kept only when the position lies inside the buffered bytes; after a seek outside
  // them, the buffer restarts empty at the new position.
  if (FPosition >= FBufferStart && FPosition < FBufferStart + FBufferFill) {
    size_t offset = static_cast<size_t>(FPosition - FBufferStart);
    keep = FBufferFill - offset;
    std::memmove(buffer, buffer + offset, keep);
  }
  FBufferStart = FPosition;
  FBufferFill = keep;
  // Each pread asks for all the free space, not just `count`, so later takes are served from
  // memory. At end of file n is 0, and the short fill is left for Take to report.
  while (FBufferFill < count) {
    ssize_t n = ::pread(FFile, buffer + FBufferFill, FBufferCapacity - FBufferFill,
                        static_cast<off_t>(FBufferStart + FBufferFill));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw TError(std::strerror(errno));
    }
    if (n == 0) break;
    FBufferFill += static_cast<size_t>(n);
  }
}

const uint8_t* TCaptureInput::Take(size_t count, const char* shortMessage) {
  if (count > Remaining()) throw TError(shortMessage);
  // For memory inputs FBufferStart is 0 and FBufferFill equals the size, so once count fits
  // Remaining this range is always buffered.
  if (FPosition < FBufferStart || FPosition + count > FBufferStart + FBufferFill) {
    if (FFile < 0 || count > kMaxTake) throw TError(shortMessage);
    Fill(count);
    if (FBufferFill < count) throw TError(shortMessage);  // the file shrank while we read it
  }
  const uint8_t* p = FBuffer + (FPosition - FBufferStart);
  FPosition += count;
  return p;
}

void TCaptureInput::Seek(uint64_t position) {
  FPosition = position < FSize ? position : FSize;
}

}  // namespace tw
