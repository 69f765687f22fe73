// tarnwick-cli convert IN OUT: loads any supported capture file and saves it in the format of
// OUT's extension (.cap native, .pcap libpcap, .pcapng pcapng).
#include <filesystem>

#include "cli/cli_progress.h"
#include "cli/command.h"
#include "core/files/session_file.h"
#include "core/shared/capture_list.h"

namespace fs = std::filesystem;

namespace tw::cli {
namespace {

// The checks come first and return kExitUsage, so nothing is loaded when the arguments are wrong.
// A failed load or save prints the library's message and returns kExitFailure.
int RunConvert(const std::string& input, const std::string& output) {
  const std::optional<TSaveFormat> format = SaveFormatOfExtension(output);
  if (!format) {
    PrintError(
        "the output's extension chooses its format: .cap (native), .pcap (libpcap) or .pcapng");
    return kExitUsage;
  }
  std::error_code ec;
  // An output that does not exist yet makes fs::equivalent fail into ec and return false, so a new
  // output file passes this check.
  if (fs::equivalent(input, output, ec)) {
    PrintError("the output must not be the input file");
    return kExitUsage;
  }
  // The capture buffer is emptied first so that the load starts from no frames.
  ClearCaptureBuffer();
  {
    // The load's progress line lives in this block and ends before the save creates its own.
    TProgressLine progress;
    TLoadCallbacks callbacks;
    callbacks.Progress = progress.Callback();
    TLoadResult loaded = SessionLoad(input, stMainSession, callbacks);
    if (!loaded.Ok) {
      PrintError(loaded.Error);
      return kExitFailure;
    }
  }
  TProgressLine progress;
  TSaveResult saved = SessionSave(output, *format, progress.Callback());
  if (!saved.Ok) {
    PrintError(saved.Error);
    return kExitFailure;
  }
  return kExitOk;
}

TCommandRegistrar gConvert{
    {"convert",
     "Convert a capture file: the format follows OUT's extension (.cap "
     "native, .pcap libpcap, .pcapng)",
     [](CLI::App& sub) -> std::function<int()> {
       // CLI11 writes the parsed values into these strings after the factory has returned, so they
       // are shared with the closure, which keeps them alive until it runs.
       auto in = std::make_shared<std::string>();
       auto out = std::make_shared<std::string>();
       sub.add_option("IN", *in, "Capture file to read (any format)")->required();
       sub.add_option("OUT", *out, "File to write (.cap, .pcap or .pcapng)")->required();
       return [in, out] { return RunConvert(*in, *out); };
     },
     40}};

}  // namespace
}  // namespace tw::cli
