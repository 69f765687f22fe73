/*
 * Hands out frame bytes from 32 MiB anonymous mappings by moving a cursor through the newest
 * block. A request that does not fit in what is left opens a fresh block, and the old block's tail
 * is never used. Clear rewinds to the first block and Release unmaps all of them. A move leaves
 * the source empty, so each block is unmapped by one arena only. MapChunk and UnmapChunk give
 * other code the same mapping with the huge-page hint.
 */
#include "core/shared/byte_arena.h"
#include "core/shared/record_vector.h"

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <utility>

namespace tw {

TByteArena::~TByteArena() {
  Release();
}

TByteArena::TByteArena(TByteArena&& other) noexcept
    : FBlocks(std::move(other.FBlocks)),
      FCursor(std::exchange(other.FCursor, nullptr)),
      FLimit(std::exchange(other.FLimit, nullptr)),
      FUsed(std::exchange(other.FUsed, 0)) {
  // A moved-from vector need not be empty; clearing it keeps the source's destructor from
  // unmapping blocks now owned here.
  other.FBlocks.clear();
}

TByteArena& TByteArena::operator=(TByteArena&& other) noexcept {
  if (this != &other) {
    Release();
    FBlocks = std::move(other.FBlocks);
    other.FBlocks.clear();
    FCursor = std::exchange(other.FCursor, nullptr);
    FLimit = std::exchange(other.FLimit, nullptr);
    FUsed = std::exchange(other.FUsed, 0);
  }
  return *this;
}

void TByteArena::AddBlock() {
  void* p = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(p, kBlockSize, MADV_HUGEPAGE);
#endif
  FBlocks.push_back(static_cast<uint8_t*>(p));
  FCursor = static_cast<uint8_t*>(p);
  FLimit = FCursor + kBlockSize;
}

uint8_t* TByteArena::Allocate(size_t size) {
  if (size > kBlockSize) throw std::bad_alloc();
  // On the first call both pointers are null, so the room is 0 and a block is mapped. Example:
  // with 10 bytes left and size 64, a new block starts and those 10 bytes stay unused.
  if (static_cast<size_t>(FLimit - FCursor) < size) AddBlock();
  uint8_t* p = FCursor;
  FCursor += size;
  FUsed += size;
  return p;
}

uint8_t* TByteArena::Store(const void* data, size_t size) {
  uint8_t* p = Allocate(size);
  if (size) std::memcpy(p, data, size);
  return p;
}

void TByteArena::Clear() {
  if (FBlocks.empty()) return;
  for (size_t i = 1; i < FBlocks.size(); ++i) munmap(FBlocks[i], kBlockSize);
  FBlocks.resize(1);
  FCursor = FBlocks[0];
  FLimit = FCursor + kBlockSize;
  FUsed = 0;
}

void TByteArena::Release() {
  for (uint8_t* b : FBlocks) munmap(b, kBlockSize);
  FBlocks.clear();
  FCursor = FLimit = nullptr;
  FUsed = 0;
}

}  // namespace tw

namespace tw::detail {

void* MapChunk(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

void UnmapChunk(void* p, size_t bytes) {
  munmap(p, bytes);
}

}  // namespace tw::detail
