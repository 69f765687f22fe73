// tarnwick-cli capture: live capture into the capture list, as the main window does, through the
// global filter and with the memory-buffer policy; prints the counts at the end (also after
// Ctrl+C) and can save the buffer to a capture file.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/cli_output.h"
#include "cli/cli_progress.h"
#include "cli/command.h"
#include "core/capture/capture_session.h"
#include "core/capture/ps_manager.h"
#include "core/files/session_file.h"
#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "core/shared/sdk_result.h"
#include "core/shared/settings.h"
#include "core/tools/frame_process.h"

namespace tw::cli {

namespace {

// Only OnSignal writes it and only WaitForEnd's loop reads it; 0 means no signal has arrived.
std::atomic<int> gSignal{0};

// The handler only records the signal number; stopping, printing the counts and saving all happen
// after the waiting loop ends.
void OnSignal(int signal) {
  gSignal = signal;
}

struct TOptions {
  std::string Interface;
  uint64_t Count = 0;
  double Seconds = 0;
  bool Wan = false;
  int MemAllocated = 1000;
  std::string Overflow = "stop";
  std::string SaveFolder;
  int KeepFiles = 0;     // 0: keep every buffer file
  std::string Hardware;  // empty: the filter's hardware mode
  std::string FilterFile;
  std::string Output;
  // The session's kernel buffer size is turned into MiB with >> 20; ConfigureSession turns it back
  // into bytes with << 20.
  int BufferMiB = static_cast<int>(kSessionKernelBufferSize >> 20);
  bool Quiet = false;
  bool Process = false;
};

// Any other name, "promiscuous" included, gives hmPromisc; an empty name never gets here, because
// ApplyFilter checks for it first.
THardwareMode HardwareModeOf(const std::string& name) {
  if (name == "owner-all") return hmOwnerAll;
  if (name == "owner-received") return hmOwnerRecv;
  if (name == "broadcast") return hmBroadcast;
  return hmPromisc;
}

// The adapter box entry for -i: an interface name, or an index of `interfaces`.
int FindEntry(const std::vector<TAdapterListItem>& items, const std::string& wanted) {
  // Names are matched first, so an adapter actually named "0" wins over index 0.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Config->Name() == wanted) return static_cast<int>(i);
  // Only digits are accepted, and fewer than six of them, so stoi never sees a sign and cannot
  // overflow; "3" picks entry 3 when there are at least four entries, while "123456" is refused.
  if (!wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos &&
      wanted.size() < 6) {
    int index = std::stoi(wanted);
    if (index < static_cast<int>(items.size())) return index;
  }
  return -1;
}

// The filter file and the hardware mode of the options, into the global filter.
void ApplyFilter(const TOptions& options) {
  if (!options.FilterFile.empty()) {
    // The filter file's warnings are printed, but they do not stop the capture.
    for (const std::string& warning : GlobalFilter().LoadFromFile(options.FilterFile))
      PrintError(warning);
  }
  if (!options.Hardware.empty()) GlobalFilter().SetHardwareMode(HardwareModeOf(options.Hardware));
}

// The memory-buffer policy of the options, into the capture list.
void ApplyBufferPolicy(const TOptions& options) {
  TBufferPolicy policy;
  policy.MemAllocated = options.MemAllocated;
  // The option check allows only stop, reset and save, and any other text would fall through to
  // moStopCapture.
  policy.MemOverflowAction = options.Overflow == "reset"  ? moResetBuffer
                             : options.Overflow == "save" ? moSaveToFile
                                                          : moStopCapture;
  policy.FolderSaveBuffer = options.SaveFolder;
  // The default KeepFiles of 0 turns removal off, so every buffer file is kept.
  policy.RemoveOldFiles = options.KeepFiles > 0;
  policy.KeepFiles = options.KeepFiles;
  CaptureList().SetBufferPolicy(policy);
  InstallBufferSaver();
}

// The entry of `items` that -i names; -1 after saying why there is none.
int ChooseAdapter(const std::vector<TAdapterListItem>& items, const TOptions& options) {
  const int index = FindEntry(items, options.Interface);
  if (index >= 0) return index;
  // Without --wan, a second manager with WAN links switched on checks whether the name is such a
  // link, so the user gets the hint instead of a bare "No adapter".
  if (!options.Wan) {
    THNPSManager all;
    all.SetWanMonitorState(true);
    if (all.Initialize() == HNERR_OK && all.FindAdapter(options.Interface)) {
      PrintError(options.Interface +
                 " carries no Ethernet header; add --wan to capture on it (its frames are "
                 "given one)");
      return -1;
    }
  }
  PrintError("No adapter " + options.Interface + " (see tarnwick-cli interfaces)");
  return -1;
}

// The adapter, queue, kernel buffer, frame limit and filter of the session.
void ConfigureSession(TCaptureSession& session, int index, const TOptions& options) {
  session.AdapterChanged(index);
  // The queue holds as many frames as the memory buffer allows (--mem).
  session.ConfigureQueue(kSessionMaxPacketSize, static_cast<uint32_t>(options.MemAllocated));
  // --kernel-buffer is limited to 1 to 2047, so the value shifted into bytes stays below 2^31.
  session.Adapter().SetKernelBufferSize(static_cast<size_t>(options.BufferMiB) << 20);
  session.SetFrameLimit(options.Count);
  // The filter is looked up through GlobalFilter on every frame, so the lambda keeps no state of
  // its own.
  session.SetFrameFilter(
      [](const uint8_t* data, uint16_t length) { return GlobalFilter().Match(data, length); });
}

// How the session asked to stop: with a reason (an error), or without one (the frame limit or
// a full buffer).
struct TStopRequest {
  // Lock guards Reason; Requested is atomic so that WaitForEnd can poll it without taking the
  // lock.
  std::mutex Lock;
  std::string Reason;
  std::atomic<bool> Requested{false};
};

// The session's stop callback, the capture list's error display and the signal handlers.
void InstallHandlers(TCaptureSession& session, TStopRequest& stop) {
  session.SetCallbacks({[&stop](const std::string& reason) {
    {
      std::lock_guard<std::mutex> guard(stop.Lock);
      stop.Reason = reason;
    }
    stop.Requested = true;
  }});
  session.InstallStoreCallbacks();
  {
    TCaptureList& list = CaptureList();
    TListLock<TCaptureList> lock(list);
    // Errors reported by the capture list go to standard error through PrintError; the assignment
    // is made under the list's lock.
    list.Callbacks().ShowError = [](const std::string& message) { PrintError(message); };
  }

  // sa_flags stays 0, so there is no SA_RESTART: a signal interrupts blocking calls, and
  // WriteStandardOutput retries its writes after EINTR.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Ctrl+C and SIGTERM both end the wait the same way, so the counts are still printed and -w
  // still saves.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Waits until the session stops, the seconds of -a pass or a signal comes, showing the counts
// once a second when `progress`.
void WaitForEnd(TCaptureSession& session, const TOptions& options, const TStopRequest& stop,
                bool progress) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto nextProgress = start + std::chrono::seconds(1);
  // It polls every 20 ms and ends on a stop request, a signal or the -a time limit; Seconds 0
  // means no time limit.
  while (!stop.Requested && gSignal == 0) {
    if (options.Seconds > 0 &&
        Clock::now() - start >= std::chrono::duration<double>(options.Seconds))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (progress && Clock::now() >= nextProgress) {
      // The leading \r redraws the same line; Run erases it after the wait.
      std::fprintf(stderr, "\rCaptured: %llu  Filtered: %llu",
                   static_cast<unsigned long long>(session.SessionCaptured()),
                   static_cast<unsigned long long>(session.SessionStored()));
      // The deadline moves on by whole seconds from the start, so a late wake-up does not shift
      // the later updates.
      nextProgress += std::chrono::seconds(1);
    }
  }
}

void PrintCounts(TCaptureSession& session) {
  // Filtered counts the frames stored after the filter; Dropped comes from the adapter.
  std::printf("Captured: %llu\nFiltered: %llu\nDropped: %llu\n",
              static_cast<unsigned long long>(session.SessionCaptured()),
              static_cast<unsigned long long>(session.SessionStored()),
              static_cast<unsigned long long>(session.Adapter().CaptureDrops()));
  std::fflush(stdout);
}

// The steps run in a fixed order: check the output format, apply the filter, start the manager,
// set the buffer policy, choose and configure the adapter, install the handlers, start the process
// tagger, then capture, wait, stop, print the counts, save, and report any stop reason.
int Run(const TOptions& options) {
  // The format of -w follows its extension.
  const std::optional<TSaveFormat> format =
      options.Output.empty() ? TSaveFormat::Native : SaveFormatOfExtension(options.Output);
  // SaveFormatOfExtension gives an empty optional for an unknown extension, and the run ends as a
  // usage error before any capture starts.
  if (!format) {
    PrintError(
        "the output's extension chooses its format: .cap (native), .pcap (libpcap) or .pcapng");
    return kExitUsage;
  }
  ApplyFilter(options);

  THNPSManager manager;
  manager.SetWanMonitorState(options.Wan);
  CheckSdkResult(manager.Initialize(), manager.LastError());
  ApplyBufferPolicy(options);

  TCaptureSession session(manager);
  std::vector<TAdapterListItem> items;
  try {
    items = session.BuildAdapterList();
  } catch (const TError&) {
    items.clear();
  }
  const int index = ChooseAdapter(items, options);
  if (index < 0) return kExitUsage;
  ConfigureSession(session, index, options);
  TStopRequest stop;
  InstallHandlers(session, stop);
  // The process of each frame the machine sent or received, from before the first frame on.
  TFrameProcessTagger processes;
  if (options.Process) {
    // Received frames are tagged on every interface except the one named "lo".
    processes.SetReceivedFrames(items[index].Config->Name() != "lo");
    processes.Start();
    // Each stored frame goes to the tagger together with its record reference, so the process it
    // finds is attached to that record.
    session.SetOnStored([&processes](const uint8_t* data, uint16_t size, int64_t seconds,
                                     uint32_t nanoseconds, const TRecordRef& record) {
      processes.Add(data, size, seconds, nanoseconds, record);
    });
    if (!options.Quiet) {
      if (processes.Method() == TOwnerMethod::Kernel)
        std::fprintf(stderr, "Process attribution: kernel\n");
      else
        std::fprintf(stderr, "Process attribution: socket table (kernel method unavailable: %s)\n",
                     EscapedText(processes.KernelUnavailableReason()).c_str());
    }
  }

  // Capture starts in the global filter's hardware mode, which comes from --hardware or the filter
  // file; a full buffer at start fails the run before any waiting.
  if (session.Start(GlobalFilter().HardwareMode()) == TCaptureSession::srBufferFull) {
    PrintError(kBufferFullStartMessage);
    return kExitFailure;
  }
  const bool progress = !options.Quiet && StderrIsTerminal();
  if (!options.Quiet)
    std::fprintf(stderr, "Capturing on %s, link speed %s\n", EscapedText(items[index].Text).c_str(),
                 session.LinkSpeed().c_str());
  WaitForEnd(session, options, stop, progress);

  // The buffer counts as full only when a stop was asked for without a reason and the -c limit had
  // not been reached. With -c 100 and 100 frames stored, bufferFull is false; with no -c, a
  // reasonless stop means a full buffer.
  const bool bufferFull = stop.Requested && stop.Reason.empty() &&
                          (options.Count == 0 || session.SessionStored() < options.Count);
  session.Stop();
  processes.Stop();  // the frames still waiting get their processes before the save
  // This erases the once-a-second counts line.
  if (progress) std::fprintf(stderr, "\r\033[K");
  PrintCounts(session);
  // The save also runs after a signal or a stop with a reason, so captured frames are not lost; a
  // failed save returns before the stop reason is printed.
  if (!options.Output.empty()) {
    TProgressLine progressLine;
    TSaveResult saved = SessionSave(options.Output, *format, progressLine.Callback());
    if (!saved.Ok) {
      PrintError(saved.Error);
      return kExitFailure;
    }
  }
  std::lock_guard<std::mutex> guard(stop.Lock);
  if (!stop.Reason.empty()) {
    PrintError("Capture ended: " + stop.Reason);
    return kExitFailure;
  }
  // The full-buffer notice is only for information; the exit code stays kExitOk.
  if (bufferFull && !options.Quiet)
    std::fprintf(stderr, "Capture stopped: the memory buffer is full (%d frames)\n",
                 options.MemAllocated);
  return kExitOk;
}

TCommandRegistrar registrar({
    "capture",
    "Capture live frames from a network adapter into the capture list",
    [](CLI::App& sub) -> std::function<int()> {
      // The returned closure owns the options, and CLI11 writes into their fields during parsing.
      auto o = std::make_shared<TOptions>();
      sub.add_option("-i,--interface", o->Interface,
                     "Interface name, or its number in 'tarnwick-cli interfaces'")
          ->required();
      sub.add_option("-c,--count", o->Count, "Stop after this many frames were stored")
          ->transform(WholeNumber());
      sub.add_option("-a,--seconds", o->Seconds, "Stop after this many seconds")
          ->transform(DecimalNumber())
          ->check(CLI::PositiveNumber);
      sub.add_flag("--wan", o->Wan,
                   "Offer links without an Ethernet header (tun, PPP, WireGuard, any)");
      sub.add_option("--mem", o->MemAllocated, "Memory buffer size in frames (default 1000)")
          ->transform(WholeNumber())
          ->check(CLI::Range(1, 600000));
      sub.add_option("--overflow", o->Overflow,
                     "When the memory buffer is full: stop (default), reset, or save it to a "
                     "buffer file and go on")
          ->check(CLI::IsMember({"stop", "reset", "save"}));
      sub.add_option("--save-folder", o->SaveFolder,
                     "Folder of the buffer files of --overflow save (default: the current one)");
      sub.add_option("--keep-files", o->KeepFiles,
                     "Keep only this many newest buffer files (default: all)")
          ->transform(WholeNumber())
          ->check(CLI::Range(1, 1000000));
      sub.add_option("--filter", o->FilterFile, "Filter file (XML) that decides what is stored")
          ->check(CLI::ExistingFile);
      sub.add_option("-w,--write", o->Output,
                     "At the end, save the memory buffer to this file (.cap native, .pcap "
                     "libpcap, .pcapng)");
      sub.add_option("--hardware", o->Hardware,
                     "Hardware filter: promiscuous, owner-all, owner-received, broadcast "
                     "(default: the filter file's, else promiscuous)")
          ->check(CLI::IsMember({"promiscuous", "owner-all", "owner-received", "broadcast"}));
      sub.add_option("--kernel-buffer", o->BufferMiB, "Kernel capture buffer in MiB (default 256)")
          ->transform(WholeNumber())
          ->check(CLI::Range(1, 2047));
      sub.add_flag("-q,--quiet", o->Quiet, "No messages on standard error besides errors");
      sub.add_flag("--process", o->Process,
                   "Name the local process that sent or received each frame; a .pcapng output "
                   "keeps it as the packet comment (\"PID 1234 curl\")");
      return [o] { return Run(*o); };
    },
    81,
});

}  // namespace

}  // namespace tw::cli
