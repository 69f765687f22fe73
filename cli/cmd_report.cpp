// tarnwick-cli report FILE --as text|csv|data [-o OUT]: the program's three reports of a capture
// file (columned text, the packet list as CSV, frames with their data), in Windows-1252 with
// CR LF line ends, as the program writes them.
#include <strings.h>

#include <cstdio>
#include <filesystem>

#include "cli/cli_output.h"
#include "cli/cli_progress.h"
#include "cli/command.h"
#include "core/decoders/payload_text.h"
#include "core/files/reports.h"
#include "core/files/session_file.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"

namespace tw::cli {
namespace {

struct TReportArgs {
  std::string File, As = "text", Output, Columns, Separator = ",";
  int TimeFormat = 0;
  bool PayloadText = false;
};

// "N,Time,IPSource,...": column captions without blanks, any case.
bool ParseColumns(const std::string& list, std::array<bool, kPacketListColumnCount>& shown) {
  shown.fill(false);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    bool found = false;
    for (int c = 0; c < kPacketListColumnCount; ++c) {
      std::string caption;
      for (const char* p = kPacketListColumnCaptions[c]; *p; ++p)
        if (*p != ' ') caption += *p;
      if (strcasecmp(caption.c_str(), name.c_str()) == 0) shown[c] = found = true;
    }
    if (!found) return false;
    start = end + 1;
  }
  return true;
}

int RunReport(const TReportArgs& args) {
  TReportKind kind;
  if (args.As == "text")
    kind = TReportKind::ColumnedText;
  else if (args.As == "csv")
    kind = TReportKind::Csv;
  else if (args.As == "data")
    kind = TReportKind::PacketData;
  else {
    PrintError("--as wants text, csv or data: " + args.As);
    return kExitUsage;
  }
  TReportOptions options = TReportOptions::FromSettings(Settings());
  if (!args.Columns.empty() && !ParseColumns(args.Columns, options.Shown)) {
    PrintError("--columns wants column names such as N,Time,IPSource,Payload: " + args.Columns);
    return kExitUsage;
  }
  if (args.Separator.size() != 1) {
    PrintError("--separator wants one character");
    return kExitUsage;
  }
  options.ListSeparator = args.Separator[0];
  options.Text.TimestampFormat = args.TimeFormat;
  options.Text.DisplayPayloadMode = args.PayloadText ? 1 : 0;

  // The report replaces its output only when complete, but an output that is the capture itself
  // would still be lost: the same file by identity, whatever its name.
  std::error_code ec;
  if (!args.Output.empty() && std::filesystem::equivalent(args.File, args.Output, ec)) {
    PrintError("the output must not be the input file");
    return kExitUsage;
  }
  ClearCaptureBuffer();
  TLoadResult loaded;
  {
    TProgressLine progress;
    TLoadCallbacks callbacks;
    callbacks.Progress = progress.Callback();
    loaded = SessionLoad(args.File, stMainSession, callbacks);
  }
  // Damage further on (a record cut short at the end) leaves the frames before it: they are
  // reported, and the error follows.
  if (!loaded.Ok && CaptureListCount() == 0) {
    PrintError(loaded.Error);
    return kExitFailure;
  }
  {
    TProgressLine progress;
    if (args.Output.empty()) {
      try {
        WriteReport(kind, stdout, CaptureList(), options, progress.Callback());
      } catch (const TFileError& e) {
        throw TError(StandardOutputFailure(e.Reason()));
      }
    } else
      SaveReport(kind, args.Output, CaptureList(), options, progress.Callback());
  }
  if (!loaded.Ok) {
    PrintError(loaded.Error);
    return kExitFailure;
  }
  return kExitOk;
}

TCommandRegistrar gReport{
    {"report", "Write a report of a capture file: columned text, CSV, or frames with their data",
     [](CLI::App& sub) -> std::function<int()> {
       auto args = std::make_shared<TReportArgs>();
       sub.add_option("FILE", args->File, "Capture file (any format)")->required();
       sub.add_option("--as", args->As, "text (columned), csv or data (with packet data)")
           ->capture_default_str();
       sub.add_option("-o,--output", args->Output, "File to write (default: standard output)");
       sub.add_option("--columns", args->Columns,
                      "Shown columns, e.g. N,Time,Protocol,IPSource,Payload (default: all but "
                      "Payload)");
       sub.add_option("--separator", args->Separator, "CSV list separator")->capture_default_str();
       sub.add_option("--time-format", args->TimeFormat, "0 time, 1 date and time, 2 date")
           ->transform(WholeNumber())
           ->check(CLI::Range(0, 2))
           ->capture_default_str();
       sub.add_flag("--payload-text", args->PayloadText, "Payload as characters instead of hex");
       return [args] { return RunReport(*args); };
     },
     45}};

}  // namespace
}  // namespace tw::cli
