/*
 * Runs reverse lookups on one detached worker thread, which shares a TState with the chain through
 * a shared_ptr so the state outlives the chain while a lookup hangs. Start and Cancel replace the
 * queue and raise Generation. The worker takes one address at a time and resolves it with no lock
 * held, then calls the callbacks only if its generation is still current. Start, Cancel and the
 * worker's callback step all take CallbackMutex first, so once Start or Cancel returns, no
 * callback of an older generation is running or can start.
 */
#include "core/flows/host_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace tw {

bool SystemReverseLookup(const TIPAddr& addr, std::string& name) {
  sockaddr_storage storage{};
  // Any address that is not IPv4 is treated as IPv6.
  socklen_t length;
  if (addr.Ver == atIPv4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    std::memcpy(&in->sin_addr, addr.V4Addr, 4);
    length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    std::memcpy(&in6->sin6_addr, addr.V6Addr, 16);
    length = sizeof(sockaddr_in6);
  }
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes getnameinfo fail instead of giving numeric text, so false means no name was
  // found.
  if (getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0)
    return false;
  name = host;
  return true;
}

struct THostLookupChain::TState {
  TReverseResolver Resolver;
  mutable std::mutex Mutex;
  mutable std::condition_variable Changed;
  std::recursive_mutex CallbackMutex;  // held while a callback runs
  uint64_t Generation = 0;
  std::vector<TIPAddr> Queue;
  size_t Next = 0;
  bool Busy = false;  // a lookup of the current generation is under way
  bool Stop = false;
  TCallbacks Callbacks;

  bool RunningLocked() const { return Next < Queue.size() || Busy; }

  void Work() {
    std::unique_lock lock(Mutex);
    for (;;) {
      Changed.wait(lock, [this] { return Stop || Next < Queue.size(); });
      if (Stop) return;
      const uint64_t generation = Generation;
      const size_t index = Next++;
      const TIPAddr addr = Queue[index];
      // Decided while the lock is held, against the queue as it was when the address was taken.
      const bool last = Next == Queue.size();
      Busy = true;
      lock.unlock();
      std::string name;
      // May block for a long time; no lock is held, so Start and Cancel can proceed meanwhile.
      bool ok = Resolver(addr, name);
      {
        std::lock_guard callbackLock(CallbackMutex);
        TCallbacks callbacks;
        {
          std::lock_guard check(Mutex);
          // A stale generation copies no callbacks, so its result and finish are dropped.
          if (generation == Generation) callbacks = Callbacks;
        }
        if (callbacks.OnResult) callbacks.OnResult(generation, index, addr, ok, ok ? name : "");
        if (last && callbacks.OnFinished) callbacks.OnFinished(generation);
      }
      lock.lock();
      // A Start or Cancel in between has already reset Busy for the new generation.
      if (generation == Generation) Busy = false;
      Changed.notify_all();
    }
  }
};

THostLookupChain::THostLookupChain(TReverseResolver resolver) : FState(std::make_shared<TState>()) {
  FState->Resolver = std::move(resolver);
  // The thread keeps the state alive: a lookup that hangs in the resolver must not hold up
  // the window that goes away.
  std::thread([state = FState] { state->Work(); }).detach();
}

THostLookupChain::~THostLookupChain() {
  // Cancel drops pending callbacks; then Stop lets the worker leave at its next wait, which may
  // come only after a hanging resolver call returns.
  Cancel();
  std::lock_guard lock(FState->Mutex);
  FState->Stop = true;
  FState->Changed.notify_all();
}

uint64_t THostLookupChain::Start(std::vector<TIPAddr> addresses, TCallbacks callbacks) {
  // Locks are taken in the same order as the worker's, CallbackMutex then Mutex, and the worker
  // never holds Mutex while waiting for CallbackMutex.
  std::lock_guard callbackLock(FState->CallbackMutex);
  std::lock_guard lock(FState->Mutex);
  ++FState->Generation;
  FState->Queue = std::move(addresses);
  FState->Next = 0;
  FState->Busy = false;
  FState->Callbacks = std::move(callbacks);
  FState->Changed.notify_all();
  return FState->Generation;
}

void THostLookupChain::Cancel() {
  // The mutex is recursive, so a callback on the worker thread may call Cancel or Start without
  // deadlocking.
  std::lock_guard callbackLock(FState->CallbackMutex);
  std::lock_guard lock(FState->Mutex);
  ++FState->Generation;
  FState->Queue.clear();
  FState->Next = 0;
  FState->Busy = false;
  FState->Callbacks = {};
  FState->Changed.notify_all();
}

bool THostLookupChain::Running() const {
  std::lock_guard lock(FState->Mutex);
  return FState->RunningLocked();
}

void THostLookupChain::Wait() const {
  std::unique_lock lock(FState->Mutex);
  // Wakes on each notify after a lookup and returns once the queue is used up and no lookup of the
  // current generation is in progress.
  FState->Changed.wait(lock, [this] { return !FState->RunningLocked(); });
}

}  // namespace tw
