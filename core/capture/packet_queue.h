// The packet queue: a pool of packet objects and the packet-received event. An opened adapter's
// capture thread takes a free packet for each frame, fills it and raises the event; the handler
// gives the packet back with ReturnFreeItem once it is done with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/capture/packet.h"

namespace tw {

// Called on the capture thread once per frame; `data` and `size` are the packet's bytes, valid
// until the handler returns.
using TPacketHandler = std::function<void(THNPacket& packet, const uint8_t* data, uint32_t size)>;

// A handler that can be exchanged while the capture thread may be calling it: a call under way
// finishes with the old handler, later frames see the new one (or none).
class TPacketHandlerSlot {
 public:
  TPacketHandlerSlot() = default;
  TPacketHandlerSlot(const TPacketHandlerSlot&) = delete;
  TPacketHandlerSlot& operator=(const TPacketHandlerSlot&) = delete;

  void Set(TPacketHandler handler);
  // The current handler or null; the object stays valid until the slot is destroyed.
  const TPacketHandler* Get() const { return FCurrent.load(std::memory_order_acquire); }

 private:
  std::atomic<const TPacketHandler*> FCurrent{nullptr};
  std::mutex FLock;  // guards FKept
  // Every handler ever set is kept: a thread may still be inside an old one, and a capture
  // sets one per start, so this stays tiny.
  std::vector<std::unique_ptr<TPacketHandler>> FKept;
};

class THNQueue {
 public:
  THNQueue() = default;
  THNQueue(const THNQueue&) = delete;
  THNQueue& operator=(const THNQueue&) = delete;

  // Attach (or detach, with an empty handler) the packet-received event. Safe from any thread,
  // also from inside the handler itself: the frame under way finishes, no later frame arrives.
  void SetOnPacketRecv(TPacketHandler handler) { FHandler.Set(std::move(handler)); }
  bool HasHandler() const { return FHandler.Get() != nullptr; }

  // The largest frame kept (longer frames are cut); 1 to 65535.
  void SetMaxPacketSize(uint32_t size) { FMaxPacketSize = size; }
  uint32_t MaxPacketSize() const { return FMaxPacketSize; }
  // How many packets may be out with handlers at once; further frames are dropped and counted.
  void SetItemsCount(uint32_t count) { FItemsCount = count; }
  uint32_t ItemsCount() const { return FItemsCount; }

  // Result codes: HNERR_WRONG_PACKETS_COUNT (no items), HNERR_WRONG_BUFFER_SIZE (bad maximum
  // size), HNERR_ADAPTER_STATE (calls out of order: allocating twice, freeing while an open
  // adapter uses the queue, starting without items).
  int AllocItems();
  int Start();
  int Stop();
  int FreeItems();
  bool Started() const { return FStarted.load(std::memory_order_acquire); }
  bool Allocated() const;

  // Gives a delivered packet back to the pool. Once per delivered frame.
  void ReturnFreeItem(THNPacket& packet);

  // Frames dropped because every packet object was out.
  uint64_t NoItemDrops() const { return FNoItemDrops.load(std::memory_order_relaxed); }

  // The capture layer's side.
  THNPacket* TakeFreeItem();
  void Deliver(THNPacket& packet);
  void CountNoItemDrop() { FNoItemDrops.fetch_add(1, std::memory_order_relaxed); }
  void AttachAdapter() { FAttached.fetch_add(1); }
  void DetachAdapter() { FAttached.fetch_sub(1); }

 private:
  void LockPool() {
    while (FPoolLock.test_and_set(std::memory_order_acquire)) FPoolLock.wait(true);
  }
  void UnlockPool() {
    FPoolLock.clear(std::memory_order_release);
    FPoolLock.notify_one();
  }

  TPacketHandlerSlot FHandler;
  uint32_t FMaxPacketSize = 1514;
  uint32_t FItemsCount = 1000;
  std::atomic<bool> FStarted{false};
  std::atomic<int> FAttached{0};
  std::atomic<uint64_t> FNoItemDrops{0};

  // Packet objects are made on demand up to the items count and reused.
  std::atomic_flag FPoolLock = ATOMIC_FLAG_INIT;
  bool FAllocated = false;
  uint32_t FPoolLimit = 0;
  std::vector<std::unique_ptr<THNPacket>> FAll;
  std::vector<THNPacket*> FFree;
};

}  // namespace tw
