// Which process a packet belongs to, asked once per packet: the socket table of socket_table.h
// kept in memory and indexed by endpoints, so that a lookup is a few hash lookups and never a
// pass over /proc. A lookup that finds nothing reads the tables again (a refresh), at most once
// per MinRefreshInterval; an endpoint still unknown after a refresh is answered "unknown" from
// memory for MissHoldTime before the tables are read for it again. So traffic of sockets that
// are gone (or of another namespace) costs a refresh now and then, never one per packet.
//
// A refresh dumps the sockets (sock_diag) and scans /proc/PID/fd only when a socket inode turned
// up that the previous scan did not see. Refresh may also be called from a timer, off the packet
// path, so that lookups stay warm.
//
// Every member may be called from any thread; one lock guards the cache (a refresh holds it
// while it reads the tables).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/tools/process_sockets.h"
#include "core/tools/socket_table.h"

namespace tw {

class TSocketOwnerCache {
 public:
  using TClock = std::chrono::steady_clock;

  struct TOptions {
    // A miss reads the tables again only when the last refresh is at least this old.
    std::chrono::milliseconds MinRefreshInterval{100};
    // An endpoint that stayed unknown after a refresh is answered from memory this long.
    std::chrono::milliseconds MissHoldTime{1000};
    std::string ProcRoot = "/proc";
    // Replace how the tables are read and what time it is (tests). The reader returns entries
    // with their owners set.
    std::function<TSocketTable()> Reader;
    std::function<TClock::time_point()> Now;
  };

  struct TStatistics {
    uint64_t Lookups = 0;
    uint64_t Hits = 0;          // answered from memory with an owner
    uint64_t Refreshes = 0;     // tables read (on a miss or by Refresh)
    uint64_t ProcessScans = 0;  // of those, how many also read /proc/PID/fd
  };

  TSocketOwnerCache();
  explicit TSocketOwnerCache(TOptions options);
  ~TSocketOwnerCache();
  TSocketOwnerCache(const TSocketOwnerCache&) = delete;
  TSocketOwnerCache& operator=(const TSocketOwnerCache&) = delete;

  // The owner of the socket that sends from the local endpoint to the remote one (for a packet:
  // its source and its destination). Looked for in this order:
  //   1. the socket connected with exactly these two endpoints;
  //   2. a socket without a peer bound to the local address and port (a listener, an
  //      unconnected UDP socket);
  //   3. a socket bound to the unspecified address of the family on the local port, and for an
  //      IPv4 endpoint a dual-stack IPv6 socket bound to [::] on that port.
  // IPv4-mapped IPv6 addresses match the IPv4 address. A socket that exists without a process
  // (TIME_WAIT) answers SystemSocketOwner(); null means no socket has these endpoints.
  TSocketOwnerPtr Lookup(TSocketProtocol protocol, const TIPAddr& localAddress, uint16_t localPort,
                         const TIPAddr& remoteAddress, uint16_t remotePort);

  // The owner of the connected socket with exactly these endpoints as the last read listed it
  // (step 1 above alone); never reads the tables. Null when that read did not list it.
  TSocketOwnerPtr LookupConnected(TSocketProtocol protocol, const TIPAddr& localAddress,
                                  uint16_t localPort, const TIPAddr& remoteAddress,
                                  uint16_t remotePort) const;

  // Reads the tables now.
  void Refresh();

  // The table of the last refresh (empty before the first).
  TSocketTable Table() const;
  TStatistics Statistics() const;

 private:
  struct TKey {
    uint8_t Protocol = 0;
    uint8_t Family = 0;  // 4 or 6 after IPv4-mapped addresses were made IPv4
    uint16_t LocalPort = 0;
    uint16_t RemotePort = 0;
    uint16_t Padding = 0;
    uint8_t Local[16] = {};
    uint8_t Remote[16] = {};
    bool operator==(const TKey& other) const;
  };
  struct TKeyHash {
    size_t operator()(const TKey& key) const;
  };
  using TIndex = std::unordered_map<TKey, TSocketOwnerPtr, TKeyHash>;

  static TKey MakeKey(TSocketProtocol protocol, const TIPAddr& local, uint16_t localPort,
                      const TIPAddr& remote, uint16_t remotePort);
  TSocketOwnerPtr Find(const TKey& exact) const;
  TClock::time_point Now() const;
  void RefreshLocked(TClock::time_point now);
  TSocketTable ReadTables();
  void BuildIndex();

  TOptions FOptions;
  mutable std::mutex FLock;
  TSocketTable FTable;
  TIndex FExact;  // connected sockets by both endpoints
  TIndex FLocal;  // sockets without a peer by their local endpoint (remote part zero)
  std::unordered_map<TKey, TClock::time_point, TKeyHash> FMisses;  // endpoint -> when found unknown
  bool FRefreshed = false;
  TClock::time_point FLastRefresh;
  TProcessSockets FProcesses;
  std::unordered_set<uint64_t> FKnownInodes;  // socket inodes of the last read
  TStatistics FStatistics;
};

}  // namespace tw
