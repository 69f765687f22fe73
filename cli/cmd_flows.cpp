// tarnwick-cli flows FILE [--json] [--export DIR] [--resolve]: reconstructs the TCP sessions of
// the file and lists them as the Data Flows page does; --export writes each flow's client and
// server byte streams and the decoded HTTP response bodies. The frames go from the file straight
// into the session manager, and each flow is exported as soon as its session is over, so memory
// follows the sessions open at a time rather than the size of the file.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "cli/cli_input.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "core/flows/flow_export.h"
#include "core/flows/flow_list.h"
#include "core/flows/flow_stream.h"
#include "core/flows/host_lookup.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/shared/settings.h"

namespace tw::cli {
namespace {

void PrintTable(const TDecoderList& flows) {
  std::vector<size_t> widths(kFlowColumnCount);
  std::vector<std::vector<std::string>> rows(flows.Count());
  for (int c = 0; c < kFlowColumnCount; ++c) widths[c] = std::strlen(kFlowColumnCaptions[c]);
  for (size_t i = 0; i < flows.Count(); ++i)
    for (int c = 0; c < kFlowColumnCount; ++c) {
      rows[i].push_back(EscapedText(FlowColumnText(flows[i], c)));  // host names from DNS
      widths[c] = std::max(widths[c], Utf8Length(rows[i].back()));
    }
  auto line = [&](auto text) {
    std::string out;
    for (int c = 0; c < kFlowColumnCount; ++c) {
      std::string cell = text(c);
      out += c + 1 < kFlowColumnCount ? PadRight(cell, widths[c] + 2) : cell;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    std::printf("%s\n", out.c_str());
  };
  line([](int c) { return std::string(kFlowColumnCaptions[c]); });
  for (const auto& row : rows) line([&row](int c) { return row[c]; });
}

void PrintJson(const TDecoderList& flows) {
  for (size_t i = 0; i < flows.Count(); ++i) {
    const TDecoderItem& f = flows[i];
    std::printf(
        "{\"N\":%u,\"Client\":%s,\"ClientHost\":%s,\"Server\":%s,\"ServerHost\":%s,"
        "\"ClientPort\":%u,\"ServerPort\":%u,\"SessionLen\":%llu}\n",
        f.N(), JsonString(f.SAddr().Text()).c_str(), JsonString(f.SHost()).c_str(),
        JsonString(f.DAddr().Text()).c_str(), JsonString(f.DHost()).c_str(), f.SPort(), f.DPort(),
        static_cast<unsigned long long>(f.TotalLen()));
  }
}

// Hands every frame of the file to `sink`. Returns the load's message for the user, or an empty
// text; what the sink throws (an export file that cannot be written) comes out as it is.
std::string Feed(const std::string& file, const TFlowStream::TFrameSink& sink) {
  std::exception_ptr failure;
  std::string error = ForEachFrame(file, [&](const uint8_t* data, uint16_t length, TDateTime) {
    try {
      sink({data, length});
      return true;
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  });
  if (failure) std::rethrow_exception(failure);
  return error;
}

int RunFlows(const std::string& file, bool json, const std::string& exportDir, bool resolve) {
  const bool exporting = !exportDir.empty();
  std::unique_ptr<TExportFolder> folder;
  if (exporting) {
    std::error_code ec;
    std::filesystem::create_directories(exportDir, ec);
    if (ec) throw TError("Unable to create " + exportDir + " (" + ec.message() + ")");
    // In a folder that starts empty the files are made straight under their names.
    const bool empty = std::filesystem::is_empty(exportDir, ec) && !ec;
    folder = std::make_unique<TExportFolder>(exportDir, empty);
  }
  // The warnings of each flow's export, shown after the list in flow order.
  std::map<uint32_t, std::vector<std::string>> warnings;
  TFlowStreamOptions options;
  options.AcceptBadIPcs = Settings().AcceptBadIPcs;
  options.AcceptBadTCPcs = Settings().AcceptBadTCPcs;
  options.KeepPayload = exporting;
  // The files are written on a second thread while the next frames are read and reassembled.
  options.OnFinalThread = true;
  options.OnFinal = [&](const TDecoderItem& flow) {
    std::vector<std::string> lines = ExportFlow(flow, *folder);
    if (lines.empty())
      warnings.erase(flow.N());
    else
      warnings[flow.N()] = std::move(lines);
  };
  TFlowStream stream(options);
  // A file damaged further on (a record cut short at its end) gives the flows of the frames
  // before the damage: they are listed and exported, and the error follows.
  uint64_t frames = 0;
  std::string error = Feed(file, [&](std::span<const uint8_t> frame) {
    ++frames;
    stream.Add(frame);
  });
  if (frames == 0 && !error.empty()) {
    PrintError(error);
    return kExitFailure;
  }
  stream.Finish();
  // Flows that got data after they had looked complete (segments reordered around the end of
  // their sessions) are exported whole from one more reading, which stops at the same damage.
  stream.CompleteLate([&](const TFlowStream::TFrameSink& sink) {
    const std::string again = Feed(file, sink);
    if (error.empty()) error = again;
  });
  TDecoderList& flows = stream.Flows();

  if (resolve && !flows.Empty()) {
    THostLookupChain chain;
    THostLookupChain::TCallbacks callbacks;
    std::mutex lock;
    callbacks.OnResult = [&](uint64_t, size_t, const TIPAddr& addr, bool ok,
                             const std::string& name) {
      if (!ok) return;
      std::lock_guard guard(lock);
      flows.ApplyHostName(addr, name);
    };
    chain.Start(flows.DistinctAddresses(), callbacks);
    chain.Wait();
  }

  if (json)
    PrintJson(flows);
  else
    PrintTable(flows);
  std::fflush(stdout);
  for (const auto& [n, lines] : warnings)
    for (const std::string& line : lines) PrintError(line);
  if (!error.empty()) {
    PrintError(error);
    return kExitFailure;
  }
  return kExitOk;
}

TCommandRegistrar gFlows{
    {"flows",
     "Reconstruct the TCP sessions of a capture file and list them; --export writes each "
     "flow's client and server streams (N.client, N.server) and decoded HTTP bodies",
     [](CLI::App& sub) -> std::function<int()> {
       auto file = std::make_shared<std::string>();
       auto json = std::make_shared<bool>(false);
       auto dir = std::make_shared<std::string>();
       auto resolve = std::make_shared<bool>(false);
       sub.add_option("FILE", *file, "Capture file")->required();
       sub.add_flag("--json", *json, "One JSON object per flow");
       sub.add_option("--export", *dir, "Write the flows' data into this folder");
       sub.add_flag("--resolve", *resolve, "Look up the host names of the addresses");
       return [=] { return RunFlows(*file, *json, *dir, *resolve); };
     },
     60}};

}  // namespace
}  // namespace tw::cli
