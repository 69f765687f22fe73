// tarnwick-cli interfaces: the adapters a capture can use, as the adapter box lists them;
// with --stats IF, the adapter statistics of one interface.
#include <cstdio>
#include <string>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "core/capture/capture_session.h"
#include "core/capture/ps_manager.h"
#include "core/platform/net_device.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/shared/sdk_result.h"
#include "core/tools/adapter_stats.h"

namespace tw::cli {

namespace {

// Builds a quoted JSON string literal one byte at a time. Quote, backslash, newline, CR and tab
// get their short escapes, and bytes from 0x80 up are copied unchanged, so UTF-8 text passes
// through as it is.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20)
          out += Format("\\u%04x", c);
        else
          out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Looks the adapter up by name. An unknown or non-positive speed gives 0. For 1000 Mbps it returns
// 10,000,000; the JSON output multiplies by 100 to print 1,000,000,000 bit/s.
uint64_t LinkSpeedOf(const THNAdapterConfig& cfg) {
  TNetDeviceInfo info = NetDeviceInfo(cfg.Name());
  return info.SpeedMbps > 0 ? static_cast<uint64_t>(info.SpeedMbps) * 10000 : 0;
}

// --stats IF: the adapter statistics window's five counters of one interface.
int RunStats(const std::string& name, bool json) {
  // Existence is checked first, so a missing interface and unreadable counters give different
  // errors.
  if (!NetDeviceInfo(name).Exists) throw TError("No such interface: " + name);
  TAdapterStatistics stats = ReadInterfaceStatistics(name);
  if (!stats.Valid) throw TError("The counters of " + name + " cannot be read");
  const auto fields = AdapterStatisticsFields(stats);
  if (json) {
    std::string line = "{\"interface\":" + JsonString(name);
    // Each value's CounterText goes in unquoted after its key.
    for (const auto& f : fields) line += Format(",\"%s\":%s", f.Key, CounterText(f.Value).c_str());
    std::printf("%s}\n", line.c_str());
    return kExitOk;
  }
  // Captions are left-aligned in 21 columns so the values line up.
  for (const auto& f : fields) std::printf("%-21s%s\n", f.Caption, CounterText(f.Value).c_str());
  return kExitOk;
}

int Run(bool json, bool wan) {
  THNPSManager manager;
  manager.SetWanMonitorState(wan);
  // The --wan choice is handed to the manager before Initialize runs.
  CheckSdkResult(manager.Initialize(), manager.LastError());
  auto items = AdapterListItems(manager.AdapterConfigs());
  // The texts come from the system's descriptions of its adapters: escaped for a text line.
  std::vector<std::string> texts;
  for (const auto& item : items) texts.push_back(EscapedText(item.Text));
  // The column starts at 7, the length of the caption "Adapter". It is measured in UTF-8
  // characters rather than bytes, so multibyte descriptions still align.
  size_t width = 7;
  for (const std::string& text : texts) width = std::max(width, Utf8Length(text));
  if (!json) {
    std::printf("%-3s %s  %s\n", "#", PadRight("Adapter", width).c_str(), "Link Speed");
  }
  // The row number i is the number that send -i accepts; send builds the same AdapterListItems
  // order.
  for (size_t i = 0; i < items.size(); ++i) {
    const THNAdapterConfig& cfg = *items[i].Config;
    const uint64_t speed = LinkSpeedOf(cfg);
    if (!json) {
      std::printf("%-3zu %s  %s%s\n", i, PadRight(texts[i], width).c_str(),
                  LinkSpeedText(speed).c_str(), cfg.IsWireless() ? "  (wireless)" : "");
      continue;
    }
    // Each address is quoted and comma-joined into the body of a JSON array, which is empty when
    // the adapter has no IP.
    std::string addresses;
    for (size_t a = 0; a < cfg.IpCount(); ++a)
      addresses += (a ? "," : "") + JsonString(cfg.IpText(a));
    // One object per line. Here "text" is the raw item text escaped for JSON, not the EscapedText
    // used for the table.
    std::printf(
        "{\"index\":%zu,\"text\":%s,\"name\":%s,\"description\":%s,\"addresses\":[%s],"
        "\"mac\":%s,\"wireless\":%s,\"loopback\":%s,\"ethernet\":%s,\"up\":%s,"
        "\"linkSpeed\":%llu,\"linkSpeedText\":%s}\n",
        i, JsonString(items[i].Text).c_str(), JsonString(cfg.Name()).c_str(),
        JsonString(cfg.AdapterDescription()).c_str(), addresses.c_str(),
        JsonString(cfg.MACAddress().Text()).c_str(), cfg.IsWireless() ? "true" : "false",
        cfg.IsLoopback() ? "true" : "false", cfg.IsEthernet() ? "true" : "false",
        cfg.IsUp() ? "true" : "false", static_cast<unsigned long long>(speed * 100),
        JsonString(LinkSpeedText(speed)).c_str());
  }
  return kExitOk;
}

// The option values live in shared_ptrs because the parser writes into them and the returned
// closure reads them after this setup lambda has returned.
TCommandRegistrar registrar({
    "interfaces",
    "List the network adapters a capture can use, as the adapter list shows them",
    [](CLI::App& sub) -> std::function<int()> {
      auto json = std::make_shared<bool>(false);
      auto wan = std::make_shared<bool>(false);
      auto stats = std::make_shared<std::string>();
      sub.add_flag("--json", *json, "One JSON object per adapter (linkSpeed in bit/s)");
      sub.add_flag("--wan", *wan,
                   "Also offer links without an Ethernet header (tun, PPP, WireGuard, any)");
      sub.add_option("--stats", *stats,
                     "The adapter statistics of interface IF instead: frames sent with and "
                     "without errors, received with and without errors, dropped")
          ->type_name("IF");
      return [json, wan, stats] {
        // A non-empty --stats selects RunStats, and --wan then has no effect.
        return stats->empty() ? Run(*json, *wan) : RunStats(*stats, *json);
      };
    },
    80,
});

}  // namespace

}  // namespace tw::cli
