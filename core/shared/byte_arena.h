// Frame bytes live in large blocks rather than one heap block per frame: no per-frame
// allocation header, and the blocks ask the kernel for transparent huge pages, which makes the
// first write to fresh memory several times cheaper on virtual machines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw {

class TByteArena {
 public:
  static constexpr size_t kBlockSize = size_t(32) << 20;  // 32 MiB, a multiple of 2 MiB pages

  TByteArena() = default;
  ~TByteArena();
  TByteArena(const TByteArena&) = delete;
  TByteArena& operator=(const TByteArena&) = delete;
  TByteArena(TByteArena&& other) noexcept;
  TByteArena& operator=(TByteArena&& other) noexcept;

  // Room for `size` bytes (size <= kBlockSize); never returns null (throws std::bad_alloc).
  uint8_t* Allocate(size_t size);
  // Copies `size` bytes into new room and returns it.
  uint8_t* Store(const void* data, size_t size);
  // Frees every block but the first, which is kept (emptied) for the next capture.
  void Clear();
  // Frees every block.
  void Release();

  size_t BytesUsed() const { return FUsed; }  // bytes handed out since the last Clear
  size_t BytesReserved() const { return FBlocks.size() * kBlockSize; }

 private:
  std::vector<uint8_t*> FBlocks;
  uint8_t* FCursor = nullptr;
  uint8_t* FLimit = nullptr;
  size_t FUsed = 0;

  void AddBlock();
};

}  // namespace tw
