// tarnwick-cli split IN --size BYTES [--into DIR]: cuts a capture file into numbered native
// pieces of about BYTES each (0000.IN, 0001.IN, ...); a record is never cut.
#include <cstdio>

#include "cli/cli_output.h"
#include "cli/cli_progress.h"
#include "cli/command.h"
#include "core/files/merge_split_capture.h"

namespace tw::cli {
namespace {

// "4096", "64K", "64KB", "2M", "2MB" (K = 1024).
bool ParseSize(const std::string& text, uint64_t& bytes) {
  // Digits first: stoull would also take blanks, a sign ("-1" as 2^64 - 1) or nothing at all.
  size_t used = 0;
  while (used < text.size() && text[used] >= '0' && text[used] <= '9') ++used;
  if (used == 0 || used > 19) return false;
  const uint64_t value = std::stoull(text.substr(0, used));
  std::string unit = text.substr(used);
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  uint64_t scale = 1;
  if (unit == "K" || unit == "KB")
    scale = 1024;
  else if (unit == "M" || unit == "MB")
    scale = 1048576;
  else if (unit == "G" || unit == "GB")
    scale = 1073741824;
  else if (!unit.empty() && unit != "B")
    return false;
  if (value == 0 || value > UINT64_MAX / scale) return false;
  bytes = value * scale;
  return true;
}

int RunSplit(const std::string& input, const std::string& size, const std::string& folder) {
  uint64_t limit = 0;
  if (!ParseSize(size, limit)) {
    PrintError("--size: \"" + size +
               "\" is not a number of bytes (decimal digits above 0, then K, M or G if wanted)");
    return kExitUsage;
  }
  std::vector<std::string> pieces;
  {
    TProgressLine progress;
    pieces = SplitCaptureFile(input, folder, limit, progress.Callback());
  }
  if (pieces.empty()) {
    PrintError(input + " holds no frames: there is nothing to split");
    return kExitFailure;
  }
  for (const std::string& piece : pieces) std::printf("%s\n", EscapedText(piece).c_str());
  return kExitOk;
}

TCommandRegistrar gSplit{
    {"split",
     "Split a capture file (any format the program reads) into numbered native pieces (.cap) of "
     "about "
     "--size bytes",
     [](CLI::App& sub) -> std::function<int()> {
       auto in = std::make_shared<std::string>();
       auto size = std::make_shared<std::string>();
       auto into = std::make_shared<std::string>(".");
       sub.add_option("IN", *in, "File to split")->required();
       sub.add_option("--size", *size, "Bytes per piece (K, M, G allowed)")->required();
       sub.add_option("--into", *into, "Folder for the pieces")->check(CLI::ExistingDirectory);
       return [in, size, into] { return RunSplit(*in, *size, *into); };
     },
     60}};

}  // namespace
}  // namespace tw::cli
