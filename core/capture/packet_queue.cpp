/*
 * Keeps a pool of reusable packet objects and hands each delivered packet to the current handler.
 * AllocItems must succeed before Start does. The pool begins with up to 16 packets and grows on
 * demand up to the item count. A packet from TakeFreeItem goes back through ReturnFreeItem, or
 * through Deliver when no handler is set.
 */
#include "core/capture/packet_queue.h"

#include "core/shared/sdk_result.h"

namespace tw {

void TPacketHandlerSlot::Set(TPacketHandler handler) {
  std::lock_guard<std::mutex> guard(FLock);
  const TPacketHandler* next = nullptr;
  if (handler) {
    // Every handler stays in FKept, so a pointer a reader already loaded stays valid after a later
    // Set.
    FKept.push_back(std::make_unique<TPacketHandler>(std::move(handler)));
    next = FKept.back().get();
  }
  FCurrent.store(next, std::memory_order_release);
}

int THNQueue::AllocItems() {
  if (FItemsCount == 0) return HNERR_WRONG_PACKETS_COUNT;
  if (FMaxPacketSize == 0 || FMaxPacketSize > 65535) return HNERR_WRONG_BUFFER_SIZE;
  LockPool();
  // A second AllocItems leaves the pool unchanged and returns HNERR_ADAPTER_STATE.
  const bool again = FAllocated;
  if (!again) {
    FAllocated = true;
    FPoolLimit = FItemsCount;
    // A few packets up front; delivery is normally one at a time.
    for (uint32_t i = 0; i < std::min<uint32_t>(FPoolLimit, 16); ++i) {
      FAll.push_back(std::make_unique<THNPacket>());
      FFree.push_back(FAll.back().get());
    }
  }
  UnlockPool();
  return again ? HNERR_ADAPTER_STATE : HNERR_OK;
}

bool THNQueue::Allocated() const {
  auto& self = const_cast<THNQueue&>(*this);
  self.LockPool();
  bool allocated = FAllocated;
  self.UnlockPool();
  return allocated;
}

int THNQueue::Start() {
  if (!Allocated()) return HNERR_ADAPTER_STATE;
  FStarted.store(true, std::memory_order_release);
  return HNERR_OK;
}

int THNQueue::Stop() {
  FStarted.store(false, std::memory_order_release);
  return HNERR_OK;
}

int THNQueue::FreeItems() {
  if (FAttached.load() > 0) return HNERR_ADAPTER_STATE;
  LockPool();
  FFree.clear();
  FAll.clear();
  FAllocated = false;
  FPoolLimit = 0;
  UnlockPool();
  return HNERR_OK;
}

THNPacket* THNQueue::TakeFreeItem() {
  THNPacket* packet = nullptr;
  LockPool();
  if (!FFree.empty()) {
    packet = FFree.back();
    FFree.pop_back();
  } else if (FAllocated && FAll.size() < FPoolLimit) {
    FAll.push_back(std::make_unique<THNPacket>());
    packet = FAll.back().get();
  }
  UnlockPool();
  return packet;
}

void THNQueue::ReturnFreeItem(THNPacket& packet) {
  LockPool();
  // A packet returned after FreeItems is not put back into the free list.
  if (FAllocated) FFree.push_back(&packet);
  UnlockPool();
}

void THNQueue::Deliver(THNPacket& packet) {
  const TPacketHandler* handler = FHandler.Get();
  // With no handler set, the packet goes straight back to the pool.
  if (!handler) {
    ReturnFreeItem(packet);
    return;
  }
  (*handler)(packet, packet.PacketData(), packet.PacketSize());
}

}  // namespace tw
