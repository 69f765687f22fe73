// Which process holds which socket: a pass over /proc/PID/fd of every process, reading the
// links "socket:[INODE]". Processes this user may not look into are passed over silently.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/tools/socket_table.h"

namespace tw {

class TProcessSockets {
 public:
  // Reads /proc (or a tree laid out like it) again; the previous map is replaced.
  void Scan(const std::string& procRoot = "/proc");

  // The owner of the socket with this inode: the process with the lowest identifier holding it;
  // null when no visible process holds it.
  TSocketOwnerPtr Find(uint64_t inode) const;

  size_t SocketCount() const { return FOwners.size(); }
  size_t ProcessCount() const { return FProcesses; }

 private:
  std::unordered_map<uint64_t, TSocketOwnerPtr> FOwners;
  size_t FProcesses = 0;
};

// Sets the owner of each entry: the process holding its inode; for a TCP request socket (no
// inode, SYN_RECEIVED) the owner of the listener it arrived on; SystemSocketOwner() otherwise.
void AssignSocketOwners(std::vector<TSocketEntry>& entries, const TProcessSockets& processes);

}  // namespace tw
