/*
 * Builds the combined socket table. Alongside it sit name lookups for protocols and TCP states,
 * the shared system owner, and owner records read from a process's /proc directory. For each
 * enabled protocol and family, ReadSocketTable tries sock_diag first and falls back to /proc/net,
 * collecting an error message when neither source could be read. It then keeps only established
 * sockets if asked and, optionally, scans processes once to assign owners.
 */
#include "core/tools/socket_table.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>

#include "core/tools/process_sockets.h"
#include "core/tools/socket_diag.h"

namespace tw {

const char* SocketProtocolName(TSocketProtocol protocol) {
  return protocol == TSocketProtocol::Tcp ? "TCP" : "UDP";
}

const char* TcpStateName(TSocketState state) {
  // Indexed by the TSocketState value, so the order must follow the enum; out-of-range values give
  // "".
  static constexpr std::array<const char*, 13> kNames = {
      "",              // Unknown
      "ESTABLISHED",   // Established
      "SYN_SENT",      // SynSent
      "SYN_RECEIVED",  // SynRecv
      "FIN_WAIT",      // FinWait1
      "FIN_WAIT2",     // FinWait2
      "TIME_WAIT",     // TimeWait
      "CLOSED",        // Close
      "CLOSE_WAIT",    // CloseWait
      "LAST_ACK",      // LastAck
      "LISTENING",     // Listen
      "CLOSING",       // Closing
      "SYN_RECEIVED",  // NewSynRecv: a connection still in the listener's queue
  };
  const size_t index = static_cast<size_t>(state);
  return index < kNames.size() ? kNames[index] : "";
}

// Built once on first use and shared by every caller, with pid 0 and no path.
const TSocketOwnerPtr& SystemSocketOwner() {
  static const TSocketOwnerPtr owner =
      std::make_shared<TSocketOwner>(TSocketOwner{0, "System", ""});
  return owner;
}

TSocketOwnerPtr ProcessOwner(uint32_t pid, const std::string& procRoot) {
  const std::string dir = procRoot + "/" + std::to_string(pid);
  auto owner = std::make_shared<TSocketOwner>();
  owner->Pid = pid;
  char link[4096];
  // readlink does not add a terminator. A result that fills the whole buffer may be truncated, so
  // the path is taken only when it is shorter.
  ssize_t size = ::readlink((dir + "/exe").c_str(), link, sizeof link);
  if (size > 0 && static_cast<size_t>(size) < sizeof link) {
    owner->Path.assign(link, static_cast<size_t>(size));
    // When the path has no slash, rfind gives npos and npos + 1 is 0, so the whole path becomes
    // the name.
    std::string name = owner->Path.substr(owner->Path.rfind('/') + 1);
    // The executable was replaced or removed while the process runs.
    static constexpr std::string_view kDeleted = " (deleted)";
    // "/usr/bin/app (deleted)" gives "app"; a name made of the suffix alone is kept as it is.
    if (name.size() > kDeleted.size() && name.ends_with(kDeleted))
      name.resize(name.size() - kDeleted.size());
    owner->Name = name;
  }
  // When the exe link could not be read, for example because the process belongs to another user,
  // the name falls back to comm.
  if (owner->Name.empty()) {
    std::ifstream comm(dir + "/comm");
    std::string name;
    if (comm && std::getline(comm, name) && !name.empty()) {
      owner->Name = name;
    } else if (owner->Path.empty()) {
      return SystemSocketOwner();  // the process is gone
    }
  }
  return owner;
}

TSocketTable ReadSocketTable(const TSocketTableOptions& options) {
  TSocketTable table;
  struct TPart {
    TSocketProtocol Protocol;
    int Family;
  };
  // This order, TCP4, UDP4, TCP6, UDP6, is the order of the table's entries.
  static constexpr TPart kParts[] = {{TSocketProtocol::Tcp, 4},
                                     {TSocketProtocol::Udp, 4},
                                     {TSocketProtocol::Tcp, 6},
                                     {TSocketProtocol::Udp, 6}};
  for (const TPart& part : kParts) {
    if (part.Protocol == TSocketProtocol::Tcp ? !options.Tcp : !options.Udp) continue;
    // EstablishedOnly skips UDP entirely.
    if (part.Protocol == TSocketProtocol::Udp && options.EstablishedOnly) continue;
    if (part.Family == 4 ? !options.IPv4 : !options.IPv6) continue;
    std::vector<TSocketEntry> entries;
    std::string error;
    // ProcNetOnly skips netlink and goes straight to the /proc/net fallback.
    bool ok = !options.ProcNetOnly && DumpSockDiag(part.Protocol, part.Family, entries, error);
    if (!ok) {
      // Entries appended by a failed dump are dropped so the fallback does not list them twice.
      entries.clear();
      std::string procError;
      if (ReadProcNetSockets(part.Protocol, part.Family, entries, procError, options.ProcRoot)) {
        table.UsedProcNet = true;
      } else if (part.Family == 6 && ::access((options.ProcRoot + "/net/if_inet6").c_str(), F_OK)) {
        // No IPv6 on this system: nothing to list, nothing to complain about.
      } else {
        // Failures for different lists are joined with "; ", each carrying the netlink reason when
        // there was one and then the /proc reason.
        if (!table.Error.empty()) table.Error += "; ";
        table.Error += (error.empty() ? "" : error + "; ") + procError;
      }
    }
    for (TSocketEntry& e : entries) {
      // The filter applies to entries from either source.
      if (options.EstablishedOnly && e.State != TSocketState::Established) continue;
      table.Entries.push_back(std::move(e));
    }
  }
  // A single process scan serves every entry of the table.
  if (options.Owners) {
    TProcessSockets processes;
    processes.Scan(options.ProcRoot);
    AssignSocketOwners(table.Entries, processes);
  }
  return table;
}

}  // namespace tw
