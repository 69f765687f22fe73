// tarnwick-cli netstat [--json] [--established] [--resolve]: the machine's TCP and UDP endpoints
// with the processes that own them, as the NetStat window lists them (sorted by application),
// plus each owner's process identifier.
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "core/flows/host_lookup.h"
#include "core/shared/formatting.h"
#include "core/tools/netstat.h"

namespace tw::cli {
namespace {

// Remote addresses worth a reverse lookup: neither unspecified nor loopback.
std::vector<TIPAddr> RemoteAddresses(const std::vector<TNetStatRow>& rows) {
  // The set drops repeats, so each remote address is looked up once. The vector keeps the order of
  // first appearance.
  std::set<TIPAddr> seen;
  std::vector<TIPAddr> addresses;
  for (const TNetStatRow& row : rows) {
    const TIPAddr& a = row.Socket.RemoteAddress;
    if (WorthAReverseLookup(a) && seen.insert(a).second) addresses.push_back(a);
  }
  return addresses;
}

// JSON always uses the numeric Text() forms, not the LocalText and RemoteText that --resolve may
// rename.
void PrintJson(const std::vector<TNetStatRow>& rows) {
  TOutput out;
  std::string& b = out.Buffer();
  for (const TNetStatRow& row : rows) {
    const TSocketEntry& s = row.Socket;
    b += "{\"Application\":";
    AppendJsonString(b, row.Application);
    // The address family is printed as its number.
    b += Format(",\"PID\":%u,\"Protocol\":\"%s\",\"Family\":%d,\"LocalAddress\":", row.Pid(),
                row.Protocol.c_str(), s.Family);
    AppendJsonString(b, s.LocalAddress.Text());
    b += Format(",\"LocalPort\":%u,\"RemoteAddress\":", s.LocalPort);
    AppendJsonString(b, s.RemoteAddress.Text());
    b += Format(",\"RemotePort\":%u,\"State\":", s.RemotePort);
    AppendJsonString(b, row.State);
    b += "}\n";
    out.Line();
  }
}

void PrintTable(const std::vector<TNetStatRow>& rows) {
  const char* captions[] = {"Application",    "PID",  "Protocol", "Local Address",
                            "Remote Address", "State"};
  // Process names and paths, and host names looked up, may hold anything: escaped.
  auto cells = [](const TNetStatRow& row) {
    return std::vector<std::string>{
        EscapedText(row.Application), std::to_string(row.Pid()),   row.Protocol,
        EscapedText(row.LocalText),   EscapedText(row.RemoteText), row.State};
  };
  // Each column is as wide as the widest of its caption and its escaped cells, counted in UTF-8
  // characters.
  std::vector<size_t> widths;
  for (const char* c : captions) widths.push_back(Utf8Length(c));
  for (const TNetStatRow& row : rows) {
    std::vector<std::string> texts = cells(row);
    for (size_t i = 0; i < texts.size(); ++i) widths[i] = std::max(widths[i], Utf8Length(texts[i]));
  }
  TOutput out;
  auto line = [&](const std::vector<std::string>& texts) {
    std::string& b = out.Buffer();
    for (size_t i = 0; i < texts.size(); ++i) {
      // The last column is never padded, and trailing blanks are stripped before the line break.
      if (i + 1 == texts.size()) {
        b += texts[i];
      } else if (i == 1) {  // the process identifier right-aligned
        // The digits are ASCII, so byte size equals display width here.
        b += std::string(widths[i] - texts[i].size(), ' ') + texts[i] + "  ";
      } else {
        b += PadRight(texts[i], widths[i]) + "  ";
      }
    }
    while (!b.empty() && b.back() == ' ') b.pop_back();
    b += '\n';
    out.Line();
  };
  line(std::vector<std::string>(std::begin(captions), std::end(captions)));
  for (const TNetStatRow& row : rows) line(cells(row));
}

int Run(bool json, bool established, bool resolve) {
  TSocketTableOptions options;
  options.EstablishedOnly = established;
  TSocketTable table = ReadSocketTable(options);
  // A partial socket table is still listed; the failure is only reported.
  if (!table.Error.empty()) PrintError("some sockets could not be listed: " + table.Error);

  TNetStatNaming naming;
  // Names are never resolved for JSON, whatever --resolve says.
  naming.Resolve = resolve && !json;
  naming.HostName = ComputerName();
  std::vector<TNetStatRow> rows = NetStatRows(table, naming, established);

  if (naming.Resolve) {
    std::map<TIPAddr, std::string> names;
    std::mutex lock;
    THostLookupChain chain;
    // Lookups report from the chain, so results are gathered under a mutex. Failed lookups are
    // left out of the map.
    THostLookupChain::TCallbacks callbacks;
    callbacks.OnResult = [&](uint64_t, size_t, const TIPAddr& address, bool ok,
                             const std::string& name) {
      std::lock_guard guard(lock);
      if (ok) names[address] = name;
    };
    chain.Start(RemoteAddresses(rows), callbacks);
    // Waits for every lookup so the map is complete before it is read.
    chain.Wait();
    // Returns false for addresses with no name found.
    naming.RemoteName = [&](const TIPAddr& address, std::string& name) {
      auto it = names.find(address);
      if (it == names.end()) return false;
      name = it->second;
      return true;
    };
    // Row texts are rebuilt with the names now known.
    for (TNetStatRow& row : rows) NetStatRowTexts(row, naming);
  }

  // Both outputs list rows sorted by application.
  SortNetStatRows(rows, TNetStatColumn::Application, true, naming.Resolve);
  if (json)
    PrintJson(rows);
  else
    PrintTable(rows);
  return kExitOk;
}

TCommandRegistrar registrar({
    "netstat",
    "List the machine's TCP and UDP endpoints with the processes that own them",
    [](CLI::App& sub) -> std::function<int()> {
      // The flags live in shared_ptrs that outlive this setup lambda, for the closure to read
      // after parsing.
      auto json = std::make_shared<bool>(false);
      auto established = std::make_shared<bool>(false);
      auto resolve = std::make_shared<bool>(false);
      sub.add_flag("--json", *json,
                   "One JSON object per endpoint (numeric addresses and ports, whatever --resolve "
                   "says)");
      sub.add_flag("--established", *established, "Only established TCP connections");
      sub.add_flag("--resolve", *resolve,
                   "Show host and service names (the computer's name for local addresses)");
      return [json, established, resolve] { return Run(*json, *established, *resolve); };
    },
    85,
});

}  // namespace
}  // namespace tw::cli
