// tarnwick-cli info FILE [--json]: loads the file into the capture list as the program does and
// tells what it holds and what loading cost.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "cli/cli_output.h"
#include "cli/cli_progress.h"
#include "cli/command.h"
#include "core/files/session_file.h"
#include "core/shared/capture_list.h"
#include "core/shared/formatting.h"
#include "core/shared/link_header.h"

namespace tw::cli {
namespace {

// "2006-12-16 18:22:47.202144" (local time, to the microsecond).
std::string TimeText(TDateTime value) {
  // A TDateTime counts days, so multiplying by 86400e6 gives microseconds. They are rounded before
  // being split, so a value of 0.9999996 s becomes 1000000 µs, which gives seconds 1 and fraction
  // 0, never a fraction of 1000000.
  double micros = std::round(value * 86400e6);
  double seconds = std::floor(micros / 1e6);
  long fraction = static_cast<long>(micros - seconds * 1e6);
  // The whole seconds are turned back into days for FormatDateTime, and the fraction is appended
  // as six digits.
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", seconds / 86400.0) + Format(".%06ld", fraction);
}

// "Link types:  Ethernet (1): 4 frames, IEEE 802.11 (105): 1 frame"
void PrintLinkTypes(const std::vector<TLinkTypeCount>& types) {
  // No line is printed when the list of link types is empty.
  if (types.empty()) return;
  std::string text;
  for (const TLinkTypeCount& t : types)
    text += Format("%s%s (%u): %llu %s", text.empty() ? "" : ", ", LinkTypeName(t.LinkType).c_str(),
                   t.LinkType, static_cast<unsigned long long>(t.Frames),
                   t.Frames == 1 ? "frame" : "frames");
  std::printf("Link types:  %s\n", text.c_str());
}

// The frames of the file that are not in the list, and why.
void PrintSkipped(const TLoadResult& result) {
  // Nothing is printed when no frames were skipped.
  if (result.Skipped) {
    std::string which;
    for (const TLinkTypeCount& t : result.LinkTypes)
      if (!t.Loaded) which += (which.empty() ? "" : ", ") + LinkTypeName(t.LinkType);
    // When every listed link type was loaded, the skipped frames are put down to other network
    // types.
    if (which.empty())
      std::printf("Skipped:     %llu frames of other network types\n",
                  static_cast<unsigned long long>(result.Skipped));
    else
      std::printf("Skipped:     %llu frames of link types that cannot be shown as Ethernet (%s)\n",
                  static_cast<unsigned long long>(result.Skipped), which.c_str());
  }
}

// Loads the file as the convert command does and times only the load. The report is printed even
// when the load fails: what was read so far is shown first, then the error, and the exit code is
// kExitFailure.
int RunInfo(const std::string& file, bool json) {
  ClearCaptureBuffer();
  TLoadResult result;
  auto start = std::chrono::steady_clock::now();
  {
    // The progress line ends with this block, before the clock is read and the report is printed.
    TProgressLine progress;
    TLoadCallbacks callbacks;
    callbacks.Progress = progress.Callback();
    result = SessionLoad(file, stMainSession, callbacks);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is given in kilobytes, so dividing by 1024 gives megabytes.
  double peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // LastTime minus FirstTime is in days, and multiplying by 86400 gives seconds. With no frames
  // the duration is 0.
  double duration = result.Frames ? (result.LastTime - result.FirstTime) * 86400.0 : 0.0;
  // The frame count printed is what the capture list holds, while result.Frames only decides
  // whether there are times to show.
  size_t held = CaptureListCount();

  if (json) {
    // The first and last times are null when no frames were loaded, and the object stays open for
    // the optional keys.
    std::printf(
        "{\"file\":%s,\"format\":%s,\"frames\":%zu,\"bytes\":%llu,\"skipped\":%llu,"
        "\"first\":%s,\"last\":%s,\"duration\":%.6f,\"loadSeconds\":%.3f,\"peakMemoryMB\":%.1f",
        JsonString(file).c_str(), JsonString(result.Format).c_str(), held,
        static_cast<unsigned long long>(result.Bytes),
        static_cast<unsigned long long>(result.Skipped),
        result.Frames ? JsonString(TimeText(result.FirstTime)).c_str() : "null",
        result.Frames ? JsonString(TimeText(result.LastTime)).c_str() : "null", duration, seconds,
        peakMB);
    if (!result.LinkTypes.empty()) {
      std::printf(",\"linkTypes\":[");
      for (size_t i = 0; i < result.LinkTypes.size(); ++i) {
        const TLinkTypeCount& t = result.LinkTypes[i];
        std::printf("%s{\"linkType\":%u,\"name\":%s,\"frames\":%llu,\"loaded\":%s}", i ? "," : "",
                    t.LinkType, JsonString(LinkTypeName(t.LinkType)).c_str(),
                    static_cast<unsigned long long>(t.Frames), t.Loaded ? "true" : "false");
      }
      std::printf("]");
    }
    // The "error" key appears only when the load failed.
    if (!result.Ok) std::printf(",\"error\":%s", JsonString(result.Error).c_str());
    std::printf("}\n");
  } else {
    std::printf("File:        %s\n", EscapedText(file).c_str());
    if (!result.Format.empty()) std::printf("Format:      %s\n", result.Format.c_str());
    PrintLinkTypes(result.LinkTypes);
    std::printf("Frames:      %zu\n", held);
    PrintSkipped(result);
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
