// A list with its own lock. Every access to the list or to an item in it happens between Lock
// and Unlock, held for one operation only (one append, one row, one decode, one whole-list pass).
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

namespace tw {

// Container: std::deque by default; the capture list keeps its records in a TRecordVector.
template <class T, class Container = std::deque<T>>
class TLockableList {
 public:
  TLockableList() = default;
  TLockableList(const TLockableList&) = delete;
  TLockableList& operator=(const TLockableList&) = delete;

  // Re-entrant, like a critical section: the holder may lock again.
  void Lock() {
    FCriticalSection.lock();
    FLockCount.fetch_add(1, std::memory_order_relaxed);
  }
  void Unlock() {
    FLockCount.fetch_sub(1, std::memory_order_relaxed);
    FCriticalSection.unlock();
  }
  // Number of current holders (for inspection only).
  int LockCount() const { return FLockCount.load(std::memory_order_relaxed); }

  // The following need the lock.
  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  T& operator[](size_t index) { return FItems[index]; }
  const T& operator[](size_t index) const { return FItems[index]; }
  auto begin() { return FItems.begin(); }
  auto end() { return FItems.end(); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }
  Container& Items() { return FItems; }
  const Container& Items() const { return FItems; }

 protected:
  std::recursive_mutex FCriticalSection;
  std::atomic<int> FLockCount{0};
  Container FItems;
};

// Holds a list's lock for a scope.
template <class List>
class TListLock {
 public:
  explicit TListLock(List& list) : FList(list) { FList.Lock(); }
  ~TListLock() { FList.Unlock(); }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;

 private:
  List& FList;
};

}  // namespace tw
