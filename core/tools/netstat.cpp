/*
 * Builds the connection table's rows from a socket table and orders and prints them. Each row
 * copies its socket entry, receives an owner (the system owner when the entry has none), and gets
 * its cell texts from NetStatRowTexts. That function can run again when names arrive or resolving
 * is switched. Endpoint texts depend on the TNetStatNaming passed in, and service names come from
 * the system's services database. Address columns sort by number only while names are off.
 * TerminateProcess sends SIGTERM to a row's process.
 */
#include "core/tools/netstat.h"

#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tw {

namespace {

bool IsLoopback(const TIPAddr& a) {
  if (a.Ver == atIPv4)
    return a.V4Addr[0] == 127 && a.V4Addr[1] == 0 && a.V4Addr[2] == 0 && a.V4Addr[3] == 1;
  static const uint8_t kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(a.V6Addr, kLoopback6, 16) == 0;
}

// Gives the reference-returning accessors something to return when there is no owner or no such
// column.
const std::string kEmpty;

int CompareText(const std::string& a, const std::string& b) {
  // strcasecmp ignores ASCII case, so "System" and "system" compare equal and the stable sort
  // keeps their order.
  int c = strcasecmp(a.c_str(), b.c_str());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Numbers of an endpoint: IPv4 before IPv6, then the address bytes, then the port. A UDP
// socket without a peer ("*:*") sorts as the unspecified address of its family with port 0.
int CompareEndpoints(const TIPAddr& a, uint16_t aPort, const TIPAddr& b, uint16_t bPort) {
  // Uses TIPAddr's own three-way ordering; the port only breaks ties.
  auto order = a <=> b;
  if (order != 0) return order < 0 ? -1 : 1;
  return aPort < bPort ? -1 : aPort > bPort ? 1 : 0;
}

}  // namespace

const char* NetStatColumnCaption(TNetStatColumn column) {
  // Indexed by the enum value, so the order must match TNetStatColumn.
  static constexpr const char* kCaptions[kNetStatColumnCount] = {
      "Application", "PID", "Protocol", "Local Address", "Remote Address", "State"};
  return kCaptions[static_cast<int>(column)];
}

int NetStatColumnWidth(TNetStatColumn column) {
  static constexpr int kWidths[kNetStatColumnCount] = {150, 50, 60, 125, 125, 100};
  return kWidths[static_cast<int>(column)];
}

const std::string& TNetStatRow::Path() const {
  return Socket.Owner ? Socket.Owner->Path : kEmpty;
}

const std::string& TNetStatRow::Text(TNetStatColumn column) const {
  switch (column) {
    case TNetStatColumn::Application:
      return Application;
    case TNetStatColumn::Pid:
      return PidText;
    case TNetStatColumn::Protocol:
      return Protocol;
    case TNetStatColumn::LocalAddress:
      return LocalText;
    case TNetStatColumn::RemoteAddress:
      return RemoteText;
    case TNetStatColumn::State:
      return State;
  }
  return kEmpty;
}

std::string ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less keeps the zero-filled last byte, so even a truncated name stays
  // terminated; failure gives "".
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string NetStatAddressText(const TIPAddr& address, bool local, const TNetStatNaming& naming) {
  const bool v4 = address.Ver == atIPv4;
  if (address.IsEmpty()) {
    if (naming.Resolve && local && !naming.HostName.empty()) return naming.HostName;
    return v4 ? "0.0.0.0" : "[::]";
  }
  if (IsLoopback(address)) {
    if (naming.Resolve) {
      // Remote loopback reads "localhost"; local loopback reads the host name when one is known,
      // else the numeric text.
      if (!local) return "localhost";
      if (!naming.HostName.empty()) return naming.HostName;
    }
    return v4 ? "127.0.0.1" : "[::1]";
  }
  if (naming.Resolve) {
    if (local && !naming.HostName.empty()) return naming.HostName;
    std::string name;
    // RemoteName is optional, and an empty name counts as no name.
    if (!local && naming.RemoteName && naming.RemoteName(address, name) && !name.empty())
      return name;
  }
  if (v4) return address.Text();
  std::string text = "[";
  text += address.Text();
  text += ']';
  return text;
}

std::string NetStatPortText(uint16_t port, TSocketProtocol protocol, bool resolve) {
  if (resolve) {
    servent entry;
    servent* found = nullptr;
    char buffer[1024];
    // The port goes to the lookup in network order, and the reentrant call writes into the local
    // entry and buffer. A failed, missing or empty result falls back to the digits.
    if (::getservbyport_r(htons(port), protocol == TSocketProtocol::Tcp ? "tcp" : "udp", &entry,
                          buffer, sizeof buffer, &found) == 0 &&
        found && found->s_name && *found->s_name)
      return found->s_name;
  }
  return std::to_string(port);
}

void NetStatRowTexts(TNetStatRow& row, const TNetStatNaming& naming) {
  const TSocketEntry& s = row.Socket;
  row.LocalText = NetStatAddressText(s.LocalAddress, true, naming) + ": " +
                  NetStatPortText(s.LocalPort, s.Protocol, naming.Resolve);
  if (row.AnyRemote)
    row.RemoteText = "*:*";
  else if (s.RemoteAddress.IsEmpty())
    row.RemoteText = NetStatAddressText(s.RemoteAddress, false, naming) + ": 0";
  else
    row.RemoteText = NetStatAddressText(s.RemoteAddress, false, naming) + ": " +
                     NetStatPortText(s.RemotePort, s.Protocol, naming.Resolve);
}

std::vector<TNetStatRow> NetStatRows(const TSocketTable& table, const TNetStatNaming& naming,
                                     bool establishedOnly) {
  std::vector<TNetStatRow> rows;
  rows.reserve(table.Entries.size());
  for (const TSocketEntry& s : table.Entries) {
    const bool tcp = s.Protocol == TSocketProtocol::Tcp;
    if (establishedOnly && (!tcp || s.State != TSocketState::Established)) continue;
    TNetStatRow row;
    row.Socket = s;
    // Every row gets an owner, so Application and Pid() below can read the owner's fields.
    if (!row.Socket.Owner) row.Socket.Owner = SystemSocketOwner();
    // Only non-TCP sockets whose remote address is empty and remote port is 0 get "*:*".
    row.AnyRemote = !tcp && s.RemoteAddress.IsEmpty() && s.RemotePort == 0;
    row.Application = row.Socket.Owner->Name.empty() ? "System" : row.Socket.Owner->Name;
    row.PidText = std::to_string(row.Pid());
    row.Protocol = SocketProtocolName(s.Protocol);
    // UDP rows get an empty State.
    row.State = tcp ? TcpStateName(s.State) : "";
    NetStatRowTexts(row, naming);
    rows.push_back(std::move(row));
  }
  return rows;
}

int CompareNetStatRows(const TNetStatRow& a, const TNetStatRow& b, TNetStatColumn column,
                       bool resolving) {
  // Compared as numbers, so PID 9 comes before 10, where text order would put "10" first.
  if (column == TNetStatColumn::Pid) return a.Pid() < b.Pid() ? -1 : a.Pid() > b.Pid() ? 1 : 0;
  // While resolving, address cells may hold host names, so they sort as text instead.
  if (!resolving) {
    if (column == TNetStatColumn::LocalAddress)
      return CompareEndpoints(a.Socket.LocalAddress, a.Socket.LocalPort, b.Socket.LocalAddress,
                              b.Socket.LocalPort);
    if (column == TNetStatColumn::RemoteAddress)
      return CompareEndpoints(a.Socket.RemoteAddress, a.Socket.RemotePort, b.Socket.RemoteAddress,
                              b.Socket.RemotePort);
  }
  return CompareText(a.Text(column), b.Text(column));
}

void SortNetStatRows(std::vector<TNetStatRow>& rows, TNetStatColumn column, bool ascending,
                     bool resolving) {
  std::stable_sort(rows.begin(), rows.end(), [&](const TNetStatRow& a, const TNetStatRow& b) {
    int c = CompareNetStatRows(a, b, column, resolving);
    // The sign picks the direction; stable_sort keeps ties in their previous order.
    return ascending ? c < 0 : c > 0;
  });
}

std::string NetStatRowLine(const TNetStatRow& row) {
  std::string line = row.Application;
  // Starts at column 1 because Application already opens the line, giving six fields joined by
  // five tabs.
  for (int c = 1; c < kNetStatColumnCount; ++c) {
    line += '\t';
    line += row.Text(static_cast<TNetStatColumn>(c));
  }
  return line;
}

std::string TerminateProcess(uint32_t pid) {
  // kill() reads 0 and negative numbers as process groups: never let a row reach those.
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) return std::strerror(EINVAL);
  // SIGTERM only asks the process to end: success means the signal was sent, not that the process
  // has exited.
  if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) return std::strerror(errno);
  return "";
}

}  // namespace tw
