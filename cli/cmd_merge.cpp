// tarnwick-cli merge OUT IN...: joins capture files of any format into a native file, records in
// the order given.
#include <cstdio>

#include "cli/cli_output.h"
#include "cli/cli_progress.h"
#include "cli/command.h"
#include "core/files/merge_split_capture.h"

namespace tw::cli {
namespace {

// Merges with a progress line and prints the number of records MergeCaptureFiles returns. The
// output name is escaped for the terminal.
int RunMerge(const std::string& output, const std::vector<std::string>& inputs) {
  TProgressLine progress;
  uint64_t records = MergeCaptureFiles(inputs, output, progress.Callback());
  std::printf("%llu records written to %s\n", static_cast<unsigned long long>(records),
              EscapedText(output).c_str());
  return kExitOk;
}

// OUT is a single string and takes the first positional argument; the IN vector takes all the
// rest, in the order given.
TCommandRegistrar gMerge{{"merge",
                          "Merge capture files (CAP, pcap, pcapng, snoop, Network Monitor) into "
                          "one native file (.cap), in the order given",
                          [](CLI::App& sub) -> std::function<int()> {
                            auto out = std::make_shared<std::string>();
                            auto in = std::make_shared<std::vector<std::string>>();
                            sub.add_option("OUT", *out, "File to write")->required();
                            sub.add_option("IN", *in, "Files to merge")->required();
                            return [out, in] { return RunMerge(*out, *in); };
                          },
                          50}};

}  // namespace
}  // namespace tw::cli
