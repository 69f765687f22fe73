// The connection table ("NetStat"): the socket table turned into the rows the window and
// `tarnwick-cli netstat` show (application, protocol, local and remote endpoint, TCP state, the
// owning process), the texts of endpoints with and without names, the order of the columns, and
// ending the process behind a row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/tools/socket_table.h"

namespace tw {

// The columns of the table, in display order.
enum class TNetStatColumn : int { Application, Pid, Protocol, LocalAddress, RemoteAddress, State };
inline constexpr int kNetStatColumnCount = 6;
// "Application", "PID", "Protocol", "Local Address", "Remote Address", "State".
const char* NetStatColumnCaption(TNetStatColumn column);
// The window's default widths: 150, 50, 60, 125, 125, 100.
int NetStatColumnWidth(TNetStatColumn column);

// How endpoints are written.
struct TNetStatNaming {
  bool Resolve = false;  // "Resolve addresses to host names"
  std::string HostName;  // the computer's name (ComputerName())
  // The name of a remote address when one is known now; false to show the address. Lookups
  // that take time are the caller's to run elsewhere (the window resolves on a worker thread and
  // rewrites the texts when names arrive).
  std::function<bool(const TIPAddr& address, std::string& name)> RemoteName;
};

struct TNetStatRow {
  TSocketEntry Socket;
  bool AnyRemote = false;   // UDP: no peer, shown as "*:*"
  std::string Application;  // the owner's name, "System" for none
  std::string PidText;      // the owner's process identifier, "0" for none
  std::string Protocol;     // "TCP" or "UDP"
  std::string LocalText;    // "address: port"
  std::string RemoteText;
  std::string State;  // TCP only
  uint32_t Pid() const { return Socket.Owner ? Socket.Owner->Pid : 0; }
  const std::string& Path() const;
  // The text of a column.
  const std::string& Text(TNetStatColumn column) const;
};

// The computer's name (gethostname), empty when the system has none.
std::string ComputerName();

// Address text: the unspecified address (0.0.0.0, [::]) and the loopback address (127.0.0.1,
// [::1]) as such, any other IPv4 address dotted and any other IPv6 address between brackets.
// Resolving, a local address is the computer's name; a remote one is "localhost" for loopback,
// the name RemoteName gives, else the address text.
std::string NetStatAddressText(const TIPAddr& address, bool local, const TNetStatNaming& naming);
// A remote address worth a reverse lookup: neither unspecified nor loopback.
inline bool WorthAReverseLookup(const TIPAddr& address) {
  return !address.IsEmpty() && !address.IsLoopback();
}
// The port as a number; resolving, the service name of the port for the protocol when the
// system knows one (/etc/services).
std::string NetStatPortText(uint16_t port, TSocketProtocol protocol, bool resolve);

// One row per socket of the table, in the table's order; with `establishedOnly` only TCP
// connections in the ESTABLISHED state.
std::vector<TNetStatRow> NetStatRows(const TSocketTable& table, const TNetStatNaming& naming,
                                     bool establishedOnly);
// Writes the endpoint texts of a row again (a name arrived, or resolving was switched).
void NetStatRowTexts(TNetStatRow& row, const TNetStatNaming& naming);

// Orders rows by a column: texts without regard to case, process identifiers by number; without
// names, the address columns by
// their numbers (IPv4 before IPv6, then address, then port), so that 9.0.0.1: 443 comes before
// 10.0.0.2: 80. Equal rows keep their order.
void SortNetStatRows(std::vector<TNetStatRow>& rows, TNetStatColumn column, bool ascending,
                     bool resolving);
// The comparison behind it: negative, zero or positive.
int CompareNetStatRows(const TNetStatRow& a, const TNetStatRow& b, TNetStatColumn column,
                       bool resolving);

// The row's texts joined by TAB (Copy Row).
std::string NetStatRowLine(const TNetStatRow& row);

// Asks the process to end (SIGTERM). Empty on success, else the system's text for the failure
// ("Operation not permitted", "No such process"). Process 0 and identifiers beyond the range of
// processes are refused with the text for an invalid argument, never sent to a process group.
std::string TerminateProcess(uint32_t pid);

}  // namespace tw
