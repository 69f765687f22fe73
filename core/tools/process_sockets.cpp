#include "core/tools/process_sockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

namespace tw {

namespace {

// A process identifier from a directory name of /proc: digits only, not 0.
bool PidOfName(const char* name, uint32_t& pid) {
  uint64_t value = 0;
  if (!*name) return false;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*c - '0');
    if (value > UINT32_MAX) return false;
  }
  pid = static_cast<uint32_t>(value);
  return pid != 0;
}

// The inode of a descriptor link "socket:[INODE]"; false for every other kind of link.
bool SocketInode(const char* link, size_t size, uint64_t& inode) {
  static constexpr char kPrefix[] = "socket:[";
  constexpr size_t kPrefixSize = sizeof kPrefix - 1;
  if (size < kPrefixSize + 2 || std::memcmp(link, kPrefix, kPrefixSize) != 0 ||
      link[size - 1] != ']')
    return false;
  inode = 0;
  for (size_t i = kPrefixSize; i + 1 < size; ++i) {
    if (link[i] < '0' || link[i] > '9') return false;
    inode = inode * 10 + static_cast<uint64_t>(link[i] - '0');
  }
  return true;
}

// Listening TCP sockets by family, local address and port, for the request sockets that
// belong to them.
using TListenKey = std::tuple<int, TIPAddr, uint16_t>;

TIPAddr Unspecified(int family) {
  TIPAddr a;
  if (family == 6) a.Ver = atIPv6;
  return a;
}

void AssignRequestOwners(std::vector<TSocketEntry>& entries) {
  std::map<TListenKey, TSocketOwnerPtr> listeners;
  for (const TSocketEntry& e : entries)
    if (e.Protocol == TSocketProtocol::Tcp && e.State == TSocketState::Listen && e.Owner &&
        e.Owner->Pid != 0)
      listeners.emplace(TListenKey{e.Family, e.LocalAddress, e.LocalPort}, e.Owner);
  if (listeners.empty()) return;
  for (TSocketEntry& e : entries) {
    if (e.Protocol != TSocketProtocol::Tcp || e.Inode != 0 ||
        (e.State != TSocketState::SynRecv && e.State != TSocketState::NewSynRecv))
      continue;
    const TListenKey keys[] = {
        {e.Family, e.LocalAddress, e.LocalPort},
        {e.Family, Unspecified(e.Family), e.LocalPort},
        {6, Unspecified(6), e.LocalPort},  // a dual-stack listener takes IPv4 connections
    };
    for (const TListenKey& key : keys) {
      auto it = listeners.find(key);
      if (it != listeners.end()) {
        e.Owner = it->second;
        break;
      }
    }
  }
}

}  // namespace

void TProcessSockets::Scan(const std::string& procRoot) {
  FOwners.clear();
  FProcesses = 0;
  DIR* proc = ::opendir(procRoot.c_str());
  if (!proc) return;
  const int procFd = ::dirfd(proc);
  // Newest processes first: a short-lived program (curl) that just opened its socket is read
  // before it can exit, while the long-lived ones wait a few milliseconds longer.
  std::vector<uint32_t> pids;
  while (dirent* process = ::readdir(proc)) {
    uint32_t pid;
    if (PidOfName(process->d_name, pid)) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end(), std::greater<>());
  char path[32];
  char link[64];
  for (const uint32_t pid : pids) {
    ++FProcesses;
    std::snprintf(path, sizeof path, "%u/fd", pid);
    int fdDir = ::openat(procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0) continue;  // gone, or not ours to see
    DIR* fds = ::fdopendir(fdDir);
    if (!fds) {
      ::close(fdDir);
      continue;
    }
    TSocketOwnerPtr owner;  // made when the process is found to hold a socket
    while (dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      ssize_t size = ::readlinkat(fdDir, fd->d_name, link, sizeof link);
      uint64_t inode;
      if (size <= 0 || !SocketInode(link, static_cast<size_t>(size), inode)) continue;
      auto [it, added] = FOwners.try_emplace(inode);
      if (!added && it->second && it->second->Pid < pid) continue;
      if (!owner) owner = ProcessOwner(pid, procRoot);
      it->second = owner;
    }
    ::closedir(fds);
  }
  ::closedir(proc);
}

TSocketOwnerPtr TProcessSockets::Find(uint64_t inode) const {
  auto it = FOwners.find(inode);
  return it == FOwners.end() ? nullptr : it->second;
}

void AssignSocketOwners(std::vector<TSocketEntry>& entries, const TProcessSockets& processes) {
  for (TSocketEntry& e : entries) e.Owner = e.Inode != 0 ? processes.Find(e.Inode) : nullptr;
  AssignRequestOwners(entries);
  for (TSocketEntry& e : entries)
    if (!e.Owner) e.Owner = SystemSocketOwner();
}

}  // namespace tw
