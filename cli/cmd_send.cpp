// tarnwick-cli send: sends a raw packet file, or frames of a capture file, through an adapter a
// number of times with a delay after each frame, as the packet sender window does; prints what
// was sent at the end (and every second on a terminal).
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_input.h"
#include "cli/command.h"
#include "core/builder/packet_sender.h"
#include "core/builder/raw_packet.h"
#include "core/capture/capture_session.h"
#include "core/capture/ps_manager.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "core/shared/sdk_result.h"

namespace tw::cli {
namespace {

// The number of the signal received, or 0; written by the handler and polled by Run's loop.
std::atomic<int> gSignal{0};

void OnSignal(int signal) {
  gSignal = signal;
}

// Count 1 sends the frames once, and 0 repeats until Ctrl+C. Delay is in milliseconds after each
// frame.
struct TOptions {
  std::string Interface;
  std::string File;
  std::string Frames;
  uint32_t Count = 1;
  uint32_t Delay = 0;
  bool Json = false;
};

// The frames of --frames: ranges of frame numbers, first to last.
struct TFrameRange {
  uint64_t First;
  uint64_t Last;
};

// "0,4-9" into ranges; false (with `error` set) on a malformed list.
bool ParseFrameList(const std::string& text, std::vector<TFrameRange>& ranges, std::string& error) {
  // Splits on commas. Because the loop runs while start <= size, a trailing comma yields an empty
  // item, which fails. For example, "0,4-9" gives {0,0} and {4,9}.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t dash = item.find('-');
    auto number = [&](const std::string& digits, uint64_t& value) {
      // Digits only, with no sign or blanks, and at most 9 of them, so stoull stays below 10^9 and
      // cannot overflow.
      if (digits.empty() || digits.size() > 9 ||
          digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
      value = std::stoull(digits);
      return true;
    };
    uint64_t first = 0, last = 0;
    // A single number becomes the range from it to itself; the comma expression sets last and
    // yields true.
    const bool ok = dash == std::string::npos
                        ? number(item, first) && ((last = first), true)
                        : number(item.substr(0, dash), first) &&
                              number(item.substr(dash + 1), last) && first <= last;
    if (!ok) {
      error = "--frames: \"" + item + "\" is not a frame number or a range such as 4-9";
      return false;
    }
    ranges.push_back({first, last});
    start = end + 1;
  }
  return true;
}

// A linear scan, so overlapping or repeated ranges are harmless.
bool Wanted(const std::vector<TFrameRange>& ranges, uint64_t n) {
  for (const TFrameRange& r : ranges)
    if (n >= r.First && n <= r.Last) return true;
  return false;
}

bool IsRawPacketFile(const std::string& file) {
  // The extension is compared case-insensitively, so .RAW also counts.
  std::string ext = std::filesystem::path(file).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".raw";
}

// The adapter named (any link, as with --wan) or numbered as 'tarnwick-cli interfaces' lists it.
THNAdapterConfigPtr FindAdapter(const std::string& wanted) {
  // A name is tried first, with WAN links included, so an interface literally named "0" wins over
  // index 0.
  THNPSManager all;
  all.SetWanMonitorState(true);
  CheckSdkResult(all.Initialize(), all.LastError());
  if (THNAdapterConfigPtr config = all.FindAdapter(wanted)) return config;
  // Only an all-digit text of at most 5 characters is taken as a list number.
  if (!wanted.empty() && wanted.size() < 6 &&
      wanted.find_first_not_of("0123456789") == std::string::npos) {
    // No WAN state is set on this manager, as in interfaces without --wan.
    THNPSManager manager;
    CheckSdkResult(manager.Initialize(), manager.LastError());
    std::vector<TAdapterListItem> items;
    // A TError here leaves the list empty, so the index misses and the caller reports "No
    // adapter".
    try {
      items = AdapterListItems(manager.AdapterConfigs());
    } catch (const TError&) {
    }
    const size_t index = std::stoul(wanted);
    if (index < items.size()) return items[index].Config;
  }
  return nullptr;
}

// Appends the frames to send; returns the exit code (kExitOk to go on).
int LoadFrames(const TOptions& options, TPacketSender& sender) {
  // A .raw file holds one frame, so --frames is refused for it.
  if (IsRawPacketFile(options.File)) {
    if (!options.Frames.empty()) {
      PrintError("--frames picks frames of a capture file; a raw packet file holds one frame");
      return kExitUsage;
    }
    const TBytes frame = LoadRawPacket(options.File);
    if (frame.empty()) {
      PrintError(options.File + " is empty: there is nothing to send");
      return kExitFailure;
    }
    sender.AppendSession(frame.data(), frame.size());
    return kExitOk;
  }
  std::vector<TFrameRange> wanted;
  std::string error;
  if (!options.Frames.empty() && !ParseFrameList(options.Frames, wanted, error)) {
    PrintError(error);
    return kExitUsage;
  }
  // last is the highest frame wanted, which lets reading stop after it.
  uint64_t last = 0;
  for (const TFrameRange& r : wanted) last = std::max(last, r.Last);
  PrepareCaptureList();
  uint64_t stored = 0;
  // base plus item.N() gives the frame number across all batches. Matching frames are appended in
  // list order.
  TStoreBatches batches([&](uint64_t base) {
    for (const TCaptureItem& item : CaptureList()) {
      if (wanted.empty() || Wanted(wanted, base + item.N()))
        sender.AppendSession(item.BytesPointer(), item.BytesLength());
    }
  });
  error = ForEachFrame(options.File, [&](const uint8_t* data, uint16_t length, TDateTime time) {
    batches.Store(data, length, time);
    ++stored;
    // With --frames 2, last is 2; after the third frame stored is 3, and returning false stops the
    // read.
    return wanted.empty() || stored <= last;
  });
  // Finish hands over the last partial batch before any error is reported.
  batches.Finish();
  if (!error.empty()) {
    PrintError(error);
    return kExitFailure;
  }
  // If the file has 5 frames (0 to 4) and --frames asks for 7, stored is 5 and 7 >= 5 fails, even
  // though earlier frames were appended.
  if (!wanted.empty() && last >= stored) {
    PrintError(options.File + ": there is no frame " + std::to_string(last) + " (the file holds " +
               std::to_string(stored) + " frames, numbered from 0)");
    return kExitFailure;
  }
  if (sender.FrameCount() == 0) {
    PrintError(options.File + " holds no frames: there is nothing to send");
    return kExitFailure;
  }
  return kExitOk;
}

// \r returns to the line start and \033[K clears the rest, so the line redraws in place.
void PrintProgress(const TPacketSender& sender) {
  std::fprintf(stderr, "\rSent: %u  Errors: %u  Volume: %s\033[K", sender.SentOkay(),
               sender.SentWithErr(),
               FormatByteSize(static_cast<int64_t>(sender.SentVolume())).c_str());
}

int Run(const TOptions& options) {
  TPacketSender sender;
  // Frames are loaded before the adapter is looked up, so file errors come first.
  const int loaded = LoadFrames(options, sender);
  if (loaded != kExitOk) return loaded;
  THNAdapterConfigPtr config = FindAdapter(options.Interface);
  if (!config) {
    PrintError("No adapter " + options.Interface + " (see tarnwick-cli interfaces)");
    return kExitUsage;
  }
  CheckSdkResult(sender.SetConfig(config));

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::atomic<bool> done{false};
  std::string runError;
  // The completion callback stores any error and then sets done. runError is read only after Wait.
  sender.Start(options.Count, options.Delay, [&](const std::string& error) {
    runError = error;
    done = true;
  });
  // Progress is shown only when stderr is a terminal and --json is off.
  const bool progress = StderrIsTerminal() && !options.Json;
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + std::chrono::seconds(1);
  // Polls every 20 ms. next advances by whole seconds, so the ticks do not drift.
  while (!done) {
    if (gSignal != 0) {
      // After a signal the sender is aborted; Wait and the totals still follow.
      sender.Abort();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (progress && Clock::now() >= next) {
      PrintProgress(sender);
      next += std::chrono::seconds(1);
    }
  }
  sender.Wait();
  // Clears the progress line before the totals.
  if (progress) std::fprintf(stderr, "\r\033[K");
  if (options.Json) {
    std::printf("{\"Sent\": %u, \"Errors\": %u, \"Bytes\": %llu}\n", sender.SentOkay(),
                sender.SentWithErr(), static_cast<unsigned long long>(sender.SentVolume()));
  } else {
    std::printf("Sent: %u\nErrors: %u\nBytes: %llu\n", sender.SentOkay(), sender.SentWithErr(),
                static_cast<unsigned long long>(sender.SentVolume()));
  }
  // Standard output is flushed before errors go to stderr.
  std::fflush(stdout);
  // A run error takes precedence over per-frame send errors.
  if (!runError.empty()) {
    PrintError(runError);
    return kExitFailure;
  }
  if (sender.SentWithErr() > 0) {
    PrintError(std::to_string(sender.SentWithErr()) +
               " frame(s) could not be sent: " + sender.LastSendError());
    return kExitFailure;
  }
  return kExitOk;
}

TCommandRegistrar gSend{
    {"send",
     "Send a raw packet file, or frames of a capture file, through a network adapter (needs the "
     "capture rights)",
     [](CLI::App& sub) -> std::function<int()> {
       // One shared options object is bound to every option and kept alive by the closure.
       auto o = std::make_shared<TOptions>();
       sub.add_option("-i,--interface", o->Interface,
                      "Interface name, or its number in 'tarnwick-cli interfaces'")
           ->required();
       sub.add_option("FILE", o->File,
                      "Raw packet file (.raw: one frame) or capture file (any format it reads)")
           ->required()
           ->check(CLI::ExistingFile);
       sub.add_option("--frames", o->Frames,
                      "Frames of the capture file, numbered as the packet list numbers them "
                      "(from 0): 0,4-9; sent in list order (default: all)");
       // Count has no range check, so 0 is accepted and repeats until a signal.
       sub.add_option("--count", o->Count,
                      "Number of times the frames are sent (default 1; 0: until Ctrl+C)")
           ->transform(WholeNumber());
       // Delay is capped at 3,600,000 ms, which is one hour.
       sub.add_option("--delay", o->Delay, "Delay after each frame in milliseconds (default 0)")
           ->transform(WholeNumber())
           ->check(CLI::Range(0, 3600000));
       sub.add_flag("--json", o->Json,
                    "The totals as one JSON line: {\"Sent\": n, \"Errors\": n, \"Bytes\": n}");
       return [o] { return Run(*o); };
     },
     92}};

}  // namespace
}  // namespace tw::cli
