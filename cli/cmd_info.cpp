// tarnwick-cli info FILE [--json]: loads the file into the capture list as the program does and
// tells what it holds and what loading cost.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "cli_progress.h"
#include "command.h"
#include "files/session_file.h"
#include "shared/capture_list.h"
#include "shared/formatting.h"

namespace tw::cli {
namespace {

// "2006-12-16 18:22:47.202144" (local time, to the microsecond).
std::string TimeText(TDateTime value) {
  double micros = std::round(value * 86400e6);
  double seconds = std::floor(micros / 1e6);
  long fraction = static_cast<long>(micros - seconds * 1e6);
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", seconds / 86400.0) + Format(".%06ld", fraction);
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      out += Format("\\u%04x", c);
      continue;
    }
    out += c;
  }
  return out + "\"";
}

int RunInfo(const std::string& file, bool json) {
  ClearCaptureBuffer();
  TLoadResult result;
  auto start = std::chrono::steady_clock::now();
  {
    TProgressLine progress;
    TLoadCallbacks callbacks;
    callbacks.Progress = progress.Callback();
    result = SessionLoad(file, stMainSession, callbacks);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  double peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  double duration = result.Frames ? (result.LastTime - result.FirstTime) * 86400.0 : 0.0;
  size_t held = CaptureListCount();

  if (json) {
    std::printf(
        "{\"file\":%s,\"format\":%s,\"frames\":%zu,\"bytes\":%llu,\"skipped\":%llu,"
        "\"first\":%s,\"last\":%s,\"duration\":%.6f,\"loadSeconds\":%.3f,\"peakMemoryMB\":%.1f",
        JsonText(file).c_str(), JsonText(result.Format).c_str(), held,
        static_cast<unsigned long long>(result.Bytes),
        static_cast<unsigned long long>(result.Skipped),
        result.Frames ? JsonText(TimeText(result.FirstTime)).c_str() : "null",
        result.Frames ? JsonText(TimeText(result.LastTime)).c_str() : "null", duration, seconds,
        peakMB);
    if (!result.Ok) std::printf(",\"error\":%s", JsonText(result.Error).c_str());
    std::printf("}\n");
  } else {
    std::printf("File:        %s\n", file.c_str());
    if (!result.Format.empty()) std::printf("Format:      %s\n", result.Format.c_str());
    std::printf("Frames:      %zu\n", held);
    if (result.Skipped)
      std::printf("Skipped:     %llu frames of other network types\n",
                  static_cast<unsigned long long>(result.Skipped));
    std::printf("Bytes:       %llu (%s)\n", static_cast<unsigned long long>(result.Bytes),
                FormatByteSize(static_cast<int64_t>(result.Bytes)).c_str());
    if (result.Frames) {
      std::printf("First time:  %s\n", TimeText(result.FirstTime).c_str());
      std::printf("Last time:   %s\n", TimeText(result.LastTime).c_str());
      std::printf("Duration:    %.6f s\n", duration);
    }
    std::printf("Load time:   %.3f s\n", seconds);
    std::printf("Peak memory: %.1f MB\n", peakMB);
  }
  if (!result.Ok) {
    PrintError(result.Error);
    return kExitFailure;
  }
  return kExitOk;
}

TCommandRegistrar gInfo{{"info",
                         "Load a capture file as the program does; print its format, frames, "
                         "bytes, times, load time and peak memory",
                         [](CLI::App& sub) -> std::function<int()> {
                           auto file = std::make_shared<std::string>();
                           auto json = std::make_shared<bool>(false);
                           sub.add_option("FILE", *file, "Capture file")->required();
                           sub.add_flag("--json", *json, "One JSON object");
                           return [file, json] { return RunInfo(*file, *json); };
                         },
                         10}};

}  // namespace
}  // namespace tw::cli
