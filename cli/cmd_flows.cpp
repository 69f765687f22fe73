// tarnwick-cli flows FILE [--json] [--export DIR] [--resolve]: loads the file into the capture
// list as the program does, reconstructs the TCP sessions and lists them as the Data Flows page
// does; --export writes each flow's client and server byte streams and the decoded HTTP response
// bodies.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "cli_output.h"
#include "cli_progress.h"
#include "command.h"
#include "files/session_file.h"
#include "flows/flow_list.h"
#include "flows/flow_reconstruct.h"
#include "flows/host_lookup.h"
#include "flows/http_view.h"
#include "shared/atomic_file.h"
#include "shared/capture_list.h"
#include "shared/errors.h"
#include "shared/formatting.h"
#include "shared/settings.h"

namespace tw::cli {
namespace {

std::string JsonText(const std::string& text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

// A file of the export, written under a temporary name and put in place when complete; a link or
// anything but a regular file standing at its name is an error naming it (TAtomicFile).
class TOutFile {
 public:
  explicit TOutFile(const std::filesystem::path& path) : FFile(path.string()) {
    FStream = FFile.Stream(1 << 16);
  }
  void Write(std::span<const uint8_t> bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), FStream) != bytes.size())
      throw TFileError("Cannot write file \"" + FFile.FileName() + "\": " + std::strerror(errno),
                       std::strerror(errno));
  }
  void Close() { FFile.Commit(); }

 private:
  TAtomicFile FFile;
  std::FILE* FStream;
};

void ExportFlow(const TDecoderItem& flow, const std::filesystem::path& dir) {
  const std::string n = std::to_string(flow.N());
  for (TFlowDirection direction : {fdCTOS, fdSTOC}) {
    TOutFile out(dir / (n + (direction == fdCTOS ? ".client" : ".server")));
    for (const TDecoderData& chunk : flow.DataList())
      if (chunk.Direction() == direction) out.Write(chunk.Bytes());
    out.Close();
    if (uint64_t missing = flow.MissingBytes(direction))
      std::fprintf(stderr,
                   "tarnwick-cli: flow %s: %llu bytes of the %s's data are missing from "
                   "the capture\n",
                   n.c_str(), static_cast<unsigned long long>(missing),
                   direction == fdCTOS ? "client" : "server");
  }
  THttpRequests http = CollectHttpRequests(flow.DataList());
  for (size_t k = 0; k < http.Exchanges.size(); ++k) {
    const THttpExchange& exchange = http.Exchanges[k];
    if (exchange.Response.empty()) continue;
    THttpBody body = DecodeHttpResponse(exchange.Response);
    std::string where = "flow " + n + ", " + exchange.RequestLine;
    if (!body.Error.empty())
      std::fprintf(stderr, "tarnwick-cli: %s: %s\n", where.c_str(), body.Error.c_str());
    if (exchange.Missing)
      std::fprintf(stderr,
                   "tarnwick-cli: %s: %llu bytes of the response are missing from the capture\n",
                   where.c_str(), static_cast<unsigned long long>(exchange.Missing));
    if (body.Body.empty()) continue;
    TOutFile out(dir /
                 (n + ".http-" + std::to_string(k + 1) + HttpBodyExtension(body.ContentType)));
    out.Write(body.Body);
    out.Close();
  }
}

void PrintTable(const TDecoderList& flows) {
  std::vector<size_t> widths(kFlowColumnCount);
  std::vector<std::vector<std::string>> rows(flows.Count());
  for (int c = 0; c < kFlowColumnCount; ++c) widths[c] = std::strlen(kFlowColumnCaptions[c]);
  for (size_t i = 0; i < flows.Count(); ++i)
    for (int c = 0; c < kFlowColumnCount; ++c) {
      rows[i].push_back(FlowColumnText(flows[i], c));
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
        f.N(), JsonText(f.SAddr().Text()).c_str(), JsonText(f.SHost()).c_str(),
        JsonText(f.DAddr().Text()).c_str(), JsonText(f.DHost()).c_str(), f.SPort(), f.DPort(),
        static_cast<unsigned long long>(f.TotalLen()));
  }
}

int RunFlows(const std::string& file, bool json, const std::string& exportDir, bool resolve) {
  ClearCaptureBuffer();
  TLoadResult load;
  {
    TProgressLine progress;
    TLoadCallbacks callbacks;
    callbacks.Progress = progress.Callback();
    load = SessionLoad(file, stMainSession, callbacks);
  }
  if (!load.Ok) {
    PrintError(load.Error);
    return kExitFailure;
  }

  TDecoderList flows;
  {
    TProgressLine progress;
    TReconstructOptions options;
    options.AcceptBadIPcs = Settings().AcceptBadIPcs;
    options.AcceptBadTCPcs = Settings().AcceptBadTCPcs;
    if (StderrIsTerminal())
      options.Progress = [&progress](size_t index, size_t count) {
        progress.Show({index, count, FlowProgressText(index, count)});
      };
    // The capture list stays as it is until the end: the flows need no copies of the payload.
    options.ReferenceFrames = true;
    ReconstructFlows(CaptureList(), flows, options);
  }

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

  if (!exportDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(exportDir, ec);
    if (ec) throw TError("Unable to create " + exportDir + " (" + ec.message() + ")");
    for (size_t i = 0; i < flows.Count(); ++i) ExportFlow(flows[i], exportDir);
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
