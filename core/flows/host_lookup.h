// The host-name lookup chain of the data flows: reverse lookups of a list of addresses, one
// request at a time, on a worker thread, so that the flow list is usable at once. Results come
// through a callback on the worker thread; a window carries them to its own thread with a
// queued call (a callback must never wait for the window's thread: Cancel waits for a running
// callback).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/shared/ip_util.h"

namespace tw {

// Resolves an address to a host name; false when there is none.
using TReverseResolver = std::function<bool(const TIPAddr& addr, std::string& name)>;

// The system's reverse lookup (getnameinfo with a name required).
bool SystemReverseLookup(const TIPAddr& addr, std::string& name);

class THostLookupChain {
 public:
  struct TCallbacks {
    // One address done: `ok` false when the lookup failed (the name is then empty). `generation`
    // is the Start call's number, so that results of a cancelled chain still queued for a
    // window's thread can be told apart and dropped.
    std::function<void(uint64_t generation, size_t index, const TIPAddr& addr, bool ok,
                       const std::string& name)>
        OnResult;
    // Every address was tried.
    std::function<void(uint64_t generation)> OnFinished;
  };

  explicit THostLookupChain(TReverseResolver resolver = SystemReverseLookup);
  // Cancels; a lookup still pending finishes on its own and its result is dropped.
  ~THostLookupChain();
  THostLookupChain(const THostLookupChain&) = delete;
  THostLookupChain& operator=(const THostLookupChain&) = delete;

  // Cancels a running chain and starts resolving `addresses` in order. Returns the generation
  // number that its callbacks carry.
  uint64_t Start(std::vector<TIPAddr> addresses, TCallbacks callbacks);
  // Stops the chain: once this returns, no callback of it runs any more.
  void Cancel();
  // True while addresses remain to be tried.
  bool Running() const;
  // Waits until the chain has finished or was cancelled (for the command-line tool).
  void Wait() const;

 private:
  struct TState;
  std::shared_ptr<TState> FState;
};

}  // namespace tw
