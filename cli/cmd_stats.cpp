// tarnwick-cli stats protocols|hosts|sizes FILE [--filter F.xml] [--json]: the tables of the
// analysis windows for a capture file, every tab, counted by the same engines the windows use.
// tarnwick-cli stats flow -i IF -a SECONDS: the traffic-flow table of a live capture.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/cli_output.h"
#include "cli/cli_progress.h"
#include "cli/command.h"
#include "core/analysis/analysis_batch.h"
#include "core/analysis/host_activity.h"
#include "core/analysis/protocol_distribution.h"
#include "core/analysis/size_distribution.h"
#include "core/analysis/traffic_flow.h"
#include "core/capture/adapter.h"
#include "core/capture/ps_manager.h"
#include "core/files/session_file.h"
#include "core/filter/filter.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/shared/sdk_result.h"

namespace tw::cli {
namespace {

// The parsed command line shared by Run and the four table writers: What picks the table, File
// stays empty for flow, and Seconds keeps 0 unless -a is given, which makes Flow count until a
// signal.
struct TOptions {
  std::string What;
  std::string File;
  std::string FilterFile;
  std::string Interface;
  double Seconds = 0;
  bool Json = false;
};

// A titled table: the first column left-aligned, the others right-aligned, each as wide as its
// widest text.
void PrintTable(TOutput& out, const std::string& title, const std::vector<std::string>& columns,
                const std::vector<std::vector<std::string>>& rows) {
  // Each width starts at its header text and grows to the widest cell under it; cells past the
  // header count are ignored. For example, header "Frames" (6) with cells "12" and "1234567" gives
  // a width of 7.
  std::vector<size_t> widths(columns.size(), 0);
  for (size_t c = 0; c < columns.size(); ++c) widths[c] = columns[c].size();
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size() && c < widths.size(); ++c)
      widths[c] = std::max(widths[c], row[c].size());
  std::string& b = out.Buffer();
  if (!title.empty()) b += title + "\n";
  auto line = [&](const std::vector<std::string>& cells) {
    for (size_t c = 0; c < widths.size(); ++c) {
      const std::string& text = c < cells.size() ? cells[c] : std::string();
      // The min keeps the subtraction from wrapping. With width 7, "12" gets 5 blanks: after it in
      // the first column, in front of it in the others ("     12").
      const std::string pad(widths[c] - std::min(widths[c], text.size()), ' ');
      if (c > 0) b += "  ";
      b += c == 0 ? text + pad : pad + text;
    }
    while (!b.empty() && b.back() == ' ') b.pop_back();
    b += '\n';
    out.Line();
  };
  line(columns);
  for (const auto& row : rows) line(row);
  // A blank line separates this table from the next one.
  b += '\n';
}

std::string JsonNumber(int64_t n) {
  return std::to_string(n);
}

// Reads the file into an engine's batch entry as "Load capture file" does. A file damaged further
// on (a record cut short at its end) has its frames before the damage counted: the tables show
// them and the error follows (TLoaded::Finish). Nothing is shown when no frame was read.
struct TLoaded {
  // Show lets the tables print when the load succeeded or at least one frame was read. Finish then
  // gives the exit code and prints the load error after the tables, so a damaged file still exits
  // with 1.
  TLoadResult Result;
  bool Show() const { return Result.Ok || Result.Frames > 0; }
  int Finish() const {
    if (Result.Ok) return kExitOk;
    PrintError(Result.Error);
    return kExitFailure;
  }
};

// The batcher copies each frame because the file reader reuses its buffer. The Flush after
// SessionLoad hands over the last batch, which holds fewer than 256 frames. With 1000 frames,
// three full batches reach the engine during the load and the remaining 232 arrive at the Flush;
// without it they would never be counted.
TLoaded LoadInto(const std::string& file, TStoreTarget target, TAnalysisBatcher::TSink entry) {
  TProgressLine progress;
  TAnalysisBatcher batcher(std::move(entry), true);
  TLoadCallbacks callbacks;
  callbacks.DeliverFrame = [&batcher](const uint8_t* data, uint16_t length, TLinkOrigin origin) {
    batcher.Add(data, length, origin);
  };
  callbacks.Progress = progress.Callback();
  TLoaded loaded{SessionLoad(file, target, callbacks)};
  batcher.Flush();
  return loaded;
}

// Writes four levels in turn: as titled tables, or as one JSON line per row tagged with its level.
// JSON takes the raw Frames and Traffic counts from the items, and only the protocol name and
// percent text from RowTexts.
int Protocols(const TOptions& o, TFilter* filter) {
  TProtocolDistribution engine;
  engine.Filter().Set(filter);
  const TLoaded loaded =
      LoadInto(o.File, stDistrProtos, [&](TAnalysisFrames frames) { engine.CountFrames(frames); });
  if (!loaded.Show()) return loaded.Finish();
  static const char* const kTabs[] = {"Ethernet Frames", "Internet Protocol Frames (IP)",
                                      "Applications  (Source)", "Applications  (Destination)"};
  static const char* const kLevels[] = {"frame", "ip", "srcport", "dstport"};
  TOutput out;
  for (int level = 0; level < kProtoLevels; ++level) {
    const auto l = static_cast<TProtoLevel>(level);
    const std::vector<TProtoItem> items = engine.Rows(l);
    std::vector<std::vector<std::string>> rows;
    for (size_t r = 0; r < items.size(); ++r) {
      std::array<std::string, 4> t;
      // A row the engine can no longer give text for ends that level's rows.
      if (!engine.RowTexts(l, r, t)) break;
      if (o.Json) {
        std::string& b = out.Buffer();
        b += "{\"Level\":\"" + std::string(kLevels[level]) +
             "\",\"Key\":" + std::to_string(items[r].Proto) + ",\"Protocol\":";
        AppendJsonString(b, t[pcProtocol]);
        b += ",\"Frames\":" + JsonNumber(items[r].Frames) + ",\"Percent\":\"" + t[pcPercent] +
             "\",\"Traffic\":" + JsonNumber(items[r].Traffic) + "}\n";
        out.Line();
      } else {
        rows.push_back({t[0], t[1], t[2], t[3]});
      }
    }
    if (!o.Json) PrintTable(out, kTabs[level], {"Protocol", "Frames", "Percent", "Traffic"}, rows);
  }
  out.Flush();
  return loaded.Finish();
}

// In JSON, all MAC hosts are written and then all IP hosts, in the engine's order, with the in and
// out counts kept apart. As text, each of the six tabs is sorted and then printed with combined
// packets and traffic.
int Hosts(const TOptions& o, TFilter* filter) {
  THostActivity engine;
  engine.Filter().Set(filter);
  const TLoaded loaded =
      LoadInto(o.File, stHostActivity, [&](TAnalysisFrames frames) { engine.CountFrames(frames); });
  if (!loaded.Show()) return loaded.Finish();
  TOutput out;
  if (o.Json) {
    auto write = [&](const char* kind, const std::string& host, const THostCounter& c) {
      std::string& b = out.Buffer();
      b += "{\"Kind\":\"" + std::string(kind) + "\",\"Host\":";
      AppendJsonString(b, host);
      b += ",\"PacketsIn\":" + JsonNumber(c.FPacketsIn) +
           ",\"PacketsOut\":" + JsonNumber(c.FPacketsOut) +
           ",\"TrafficIn\":" + JsonNumber(c.FTrafficIn) +
           ",\"TrafficOut\":" + JsonNumber(c.FTrafficOut) + "}\n";
      out.Line();
    };
    for (const TMACHost& h : engine.MacHosts())
      write("mac", THostActivity::HostText(h.FAddress), h);
    for (const TIPHost& h : engine.IpHosts()) write("ip", THostActivity::HostText(h.FAddress), h);
    out.Flush();
    return loaded.Finish();
  }
  static const char* const kTabs[] = {"Senders (MAC)", "Receivers (MAC)", "Combined (MAC)",
                                      "Senders (IP)",  "Receivers (IP)",  "Combined (IP)"};
  for (int tab = 0; tab < kHostTabs; ++tab) {
    // As the window shows a loaded file: by packets, ascending.
    engine.Sort(tab, hsPackets, +1);
    std::vector<std::vector<std::string>> rows;
    for (const THostRow& r : engine.Rows(tab))
      rows.push_back({r.Host, std::to_string(r.Packets), FormatByteSize(r.Traffic)});
    PrintTable(out, kTabs[tab], {"Host", "Packets", "Traffic"}, rows);
  }
  out.Flush();
  return loaded.Finish();
}

// The engine is sorted once, before the branch, so JSON lines and table rows come in the same
// order.
int Sizes(const TOptions& o, TFilter* filter) {
  TFrameSizeDistribution engine;
  engine.Filter().Set(filter);
  const TLoaded loaded =
      LoadInto(o.File, stDistrFrames, [&](TAnalysisFrames frames) { engine.CountFrames(frames); });
  if (!loaded.Show()) return loaded.Finish();
  engine.Sort(ssFrames, +1);  // the window's first order: most frequent size first
  TOutput out;
  std::vector<std::vector<std::string>> rows;
  for (const TSizeItem& item : engine.Rows()) {
    if (o.Json) {
      out.Buffer() += "{\"Size\":" + std::to_string(item.Size) +
                      ",\"Frames\":" + std::to_string(item.Frames) +
                      ",\"Traffic\":" + JsonNumber(item.Traffic) + "}\n";
      out.Line();
    } else {
      rows.push_back(
          {std::to_string(item.Size), std::to_string(item.Frames), FormatByteSize(item.Traffic)});
    }
  }
  if (!o.Json) PrintTable(out, "", {"Frame Size (Bytes)", "Frames", "Traffic"}, rows);
  out.Flush();
  return loaded.Finish();
}

// Set only by OnSignal and polled by the Flow loop. It is atomic because the handler may run at
// any point of that loop; 0 means no signal has come yet.
std::atomic<int> gSignal{0};
void OnSignal(int signal) {
  gSignal = signal;
}

// The order matters. The manager must be initialized before the adapter is looked up, and the
// engine is started with the adapter's MAC address before any frame can reach it. The receive
// callback is set before the adapter is opened.
int Flow(const TOptions& o, TFilter* filter) {
  if (o.Interface.empty()) {
    PrintError("stats flow needs an interface (-i IF)");
    return kExitUsage;
  }
  THNPSManager manager;
  CheckSdkResult(manager.Initialize(), manager.LastError());
  THNAdapterConfigPtr config = manager.FindAdapter(o.Interface);
  if (!config) {
    PrintError("No adapter " + o.Interface + " (see tarnwick-cli interfaces)");
    return kExitUsage;
  }
  auto engine = std::make_shared<TTrafficFlow>();
  engine->Filter().Set(filter);
  engine->Start(config->MACAddress());
  THNAdapter adapter;
  adapter.SetOnPacketRecv([engine](THNPacket& packet, const uint8_t* data, uint32_t size) {
    // Lengths are clipped to fit 16 bits: a 70000-byte packet counts as 65535 rather than wrapping
    // to 4464.
    engine->CountFrame(data, static_cast<uint16_t>(std::min<uint32_t>(size, 65535)),
                       packet.LinkOrigin());
  });
  CheckSdkResult(adapter.SetConfig(config), adapter.LastError());
  CheckSdkResult(adapter.OpenAdapter(), adapter.LastError());
  // Ctrl-C and SIGTERM only set gSignal instead of ending the process, so the loop exits and the
  // table is still printed.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::fprintf(stderr, "Counting on %s\n", EscapedText(config->Name()).c_str());

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  // The loop polls every 10 ms and ticks once per whole second since start. nextTick moves by
  // exactly one second, so ticks keep to the start time rather than drifting with late wake-ups.
  auto nextTick = start + std::chrono::seconds(1);
  int ticks = 0;
  while (gSignal == 0) {
    const auto now = Clock::now();
    // -a 2.5 stops the loop 2.5 s after start.
    if (o.Seconds > 0 && now - start >= std::chrono::duration<double>(o.Seconds)) break;
    if (now >= nextTick) {
      engine->Tick();
      ++ticks;
      nextTick += std::chrono::seconds(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The callback is dropped before closing, so no frame is counted after counting has stopped. For
  // the last tick: with -a 2.5, ticks fall at 1 s and 2 s, and the half second left adds a third;
  // a stop before the first second still gives one tick.
  adapter.SetOnPacketRecv(nullptr);
  adapter.CloseAdapter();
  // The part of the last second counts as a second of its own.
  if (ticks == 0 || Clock::now() > nextTick - std::chrono::seconds(1)) engine->Tick();

  TOutput out;
  // One JSON object per flow category, with maximum, average and total, each for frames and bytes.
  if (o.Json) {
    static const char* const kNames[] = {"Incoming", "Outgoing", "Through", "Broadcast"};
    for (int c = 0; c < kFlowCategories; ++c) {
      const auto k = static_cast<TFlowCategory>(c);
      out.Buffer() += "{\"Category\":\"" + std::string(kNames[c]) +
                      "\",\"MaximumFrames\":" + std::to_string(engine->Maximum(k).Frames) +
                      ",\"AverageFrames\":" + std::to_string(engine->Average(k).Frames) +
                      ",\"TotalFrames\":" + std::to_string(engine->Total(k).Frames) +
                      ",\"MaximumBytes\":" + std::to_string(engine->Maximum(k).Bytes) +
                      ",\"AverageBytes\":" + std::to_string(engine->Average(k).Bytes) +
                      ",\"TotalBytes\":" + std::to_string(engine->Total(k).Bytes) + "}\n";
    }
    return kExitOk;
  }
  // Column titles and row texts both come from the engine.
  PrintTable(out, "", TTrafficFlow::Columns(), engine->TableRows());
  return kExitOk;
}

// Only flow may go without a file, and only the file commands may take one. Everything after the
// checks uses the same optional filter.
int Run(const TOptions& o) {
  const bool flow = o.What == "flow";
  if (!flow && o.File.empty()) {
    PrintError("stats " + o.What + " needs a capture file");
    return kExitUsage;
  }
  if (flow && !o.File.empty()) {
    PrintError("stats flow counts a live capture: give -i IF, not a file");
    return kExitUsage;
  }
  TFilter* filter = nullptr;
  if (!o.FilterFile.empty()) {
    // Warnings from the filter file are printed, but counting goes on with the filter as loaded.
    // Without --filter, the engines are given nullptr.
    for (const std::string& warning : GlobalFilter().LoadFromFile(o.FilterFile))
      PrintError(warning);
    filter = &GlobalFilter();
  }
  if (o.What == "protocols") return Protocols(o, filter);
  if (o.What == "hosts") return Hosts(o, filter);
  if (o.What == "sizes") return Sizes(o, filter);
  // Any other name is flow, since the option check admits only these four.
  return Flow(o, filter);
}

// This static object adds "stats" to Commands() before main runs; 60 is its place in --help.
TCommandRegistrar registrar({
    "stats",
    "Traffic statistics of a capture file (protocols, hosts, sizes) or a live adapter (flow)",
    [](CLI::App& sub) -> std::function<int()> {
      // The options live in a shared_ptr, because CLI11 writes into them while parsing and the
      // returned runner must still read them after Setup has returned.
      auto o = std::make_shared<TOptions>();
      sub.add_option("what", o->What, "protocols, hosts, sizes or flow")
          ->required()
          ->check(CLI::IsMember({"protocols", "hosts", "sizes", "flow"}));
      sub.add_option("file", o->File, "Capture file (protocols, hosts, sizes)");
      sub.add_option("--filter", o->FilterFile, "Filter file (XML): count only the frames it keeps")
          ->check(CLI::ExistingFile);
      sub.add_option("-i,--interface", o->Interface, "Adapter to count on (flow)");
      // DecimalNumber runs first, so "-1", "inf" or "0x10" are rejected as text. A well-formed "0"
      // passes it but then fails PositiveNumber.
      sub.add_option("-a,--seconds", o->Seconds, "Stop after this many seconds (flow)")
          ->transform(DecimalNumber())
          ->check(CLI::PositiveNumber);
      sub.add_flag("--json", o->Json, "JSON Lines: one object per row");
      return [o] { return Run(*o); };
    },
    60,
});

}  // namespace
}  // namespace tw::cli
