// Buffered reading of a capture file, or of bytes already in memory (tests, fuzzing), with reads
// that never go past what is there: a short read throws the reader's own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tw {

class TCaptureInput {
 public:
  // Opens the file for reading (others may read and write it). Throws TError with the system's
  // reason when it cannot be opened.
  explicit TCaptureInput(const std::string& fileName);
  // Reads from memory the caller keeps alive.
  explicit TCaptureInput(std::span<const uint8_t> bytes);
  ~TCaptureInput();
  TCaptureInput(const TCaptureInput&) = delete;
  TCaptureInput& operator=(const TCaptureInput&) = delete;

  uint64_t Size() const { return FSize; }
  uint64_t Position() const { return FPosition; }
  uint64_t Remaining() const { return FSize - FPosition; }

  // The next `count` bytes, contiguous, valid until the next call; the position moves past them.
  // count must not exceed kMaxTake. Throws TError(shortMessage) when the file ends first.
  const uint8_t* Take(size_t count, const char* shortMessage);
  // Moves to an absolute position (at most the file's size).
  void Seek(uint64_t position);

  static constexpr size_t kMaxTake = size_t(1) << 20;

 private:
  int FFile = -1;
  uint64_t FSize = 0;
  uint64_t FPosition = 0;  // logical position in the file
  // File mode: FBuffer holds the bytes of the file from FBufferStart on, FBufferFill of them.
  std::unique_ptr<uint8_t[]> FOwned;
  const uint8_t* FBuffer = nullptr;
  uint64_t FBufferStart = 0;
  size_t FBufferFill = 0;
  size_t FBufferCapacity = 0;

  void Fill(size_t count);
};

}  // namespace tw
