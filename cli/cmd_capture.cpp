// tarnwick-cli capture: live capture into the capture list, as the main window does, with the
// memory-buffer policy; prints the counts at the end (also after Ctrl+C).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "capture/capture_session.h"
#include "capture/ps_manager.h"
#include "command.h"
#include "shared/capture_list.h"
#include "shared/errors.h"
#include "shared/sdk_result.h"
#include "shared/settings.h"

namespace tw::cli {

namespace {

std::atomic<int> gSignal{0};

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
  std::string Hardware = "promiscuous";
  int BufferMiB = static_cast<int>(kDefaultKernelBufferSize >> 20);
  bool Quiet = false;
};

int HardwareModeOf(const std::string& name) {
  if (name == "owner-all") return 1;
  if (name == "owner-received") return 2;
  if (name == "broadcast") return 3;
  return 0;
}

// The adapter box entry for -i: an interface name, or an index of `interfaces`.
int FindEntry(const std::vector<TAdapterListItem>& items, const std::string& wanted) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Config->Name() == wanted) return static_cast<int>(i);
  if (!wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos &&
      wanted.size() < 6) {
    int index = std::stoi(wanted);
    if (index < static_cast<int>(items.size())) return index;
  }
  return -1;
}

int Run(const TOptions& options) {
  THNPSManager manager;
  manager.SetWanMonitorState(options.Wan);
  CheckSdkResult(manager.Initialize(), manager.LastError());

  TBufferPolicy policy;
  policy.MemAllocated = options.MemAllocated;
  policy.MemOverflowAction = options.Overflow == "reset" ? moResetBuffer : moStopCapture;
  CaptureList().SetBufferPolicy(policy);

  TCaptureSession session(manager);
  std::vector<TAdapterListItem> items;
  try {
    items = session.BuildAdapterList();
  } catch (const TError&) {
    items.clear();
  }
  const int index = FindEntry(items, options.Interface);
  if (index < 0) {
    if (!options.Wan) {
      THNPSManager all;
      all.SetWanMonitorState(true);
      if (all.Initialize() == HNERR_OK && all.FindAdapter(options.Interface)) {
        PrintError(options.Interface +
                   " carries no Ethernet header; add --wan to capture on it (its frames are "
                   "given one)");
        return kExitUsage;
      }
    }
    PrintError("No adapter " + options.Interface + " (see tarnwick-cli interfaces)");
    return kExitUsage;
  }
  session.AdapterChanged(index);
  session.ConfigureQueue(kSessionMaxPacketSize, static_cast<uint32_t>(options.MemAllocated));
  session.Adapter().SetKernelBufferSize(static_cast<size_t>(options.BufferMiB) << 20);
  session.SetFrameLimit(options.Count);

  std::mutex reasonLock;
  std::string stopReason;
  std::atomic<bool> stopRequested{false};
  session.SetCallbacks({[&](const std::string& reason) {
    {
      std::lock_guard<std::mutex> guard(reasonLock);
      stopReason = reason;
    }
    stopRequested = true;
  }});
  session.InstallStoreCallbacks();

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  if (session.Start(HardwareModeOf(options.Hardware)) == TCaptureSession::srBufferFull) {
    PrintError(kBufferFullStartMessage);
    return kExitFailure;
  }
  const bool progress = !options.Quiet && StderrIsTerminal();
  if (!options.Quiet)
    std::fprintf(stderr, "Capturing on %s, link speed %s\n", items[index].Text.c_str(),
                 session.LinkSpeed().c_str());

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto nextProgress = start + std::chrono::seconds(1);
  while (!stopRequested && gSignal == 0) {
    if (options.Seconds > 0 &&
        Clock::now() - start >= std::chrono::duration<double>(options.Seconds))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (progress && Clock::now() >= nextProgress) {
      std::fprintf(stderr, "\rCaptured: %llu  Filtered: %llu",
                   static_cast<unsigned long long>(session.SessionCaptured()),
                   static_cast<unsigned long long>(session.SessionStored()));
      nextProgress += std::chrono::seconds(1);
    }
  }
  const bool bufferFull = stopRequested && stopReason.empty() &&
                          (options.Count == 0 || session.SessionStored() < options.Count);
  session.Stop();
  if (progress) std::fprintf(stderr, "\r\033[K");
  std::printf("Captured: %llu\nFiltered: %llu\nDropped: %llu\n",
              static_cast<unsigned long long>(session.SessionCaptured()),
              static_cast<unsigned long long>(session.SessionStored()),
              static_cast<unsigned long long>(session.Adapter().CaptureDrops()));
  std::fflush(stdout);
  std::lock_guard<std::mutex> guard(reasonLock);
  if (!stopReason.empty()) {
    PrintError("Capture ended: " + stopReason);
    return kExitFailure;
  }
  if (bufferFull && !options.Quiet)
    std::fprintf(stderr, "Capture stopped: the memory buffer is full (%d frames)\n",
                 options.MemAllocated);
  return kExitOk;
}

TCommandRegistrar registrar({
    "capture",
    "Capture live frames from a network adapter into the capture list",
    [](CLI::App& sub) -> std::function<int()> {
      auto o = std::make_shared<TOptions>();
      sub.add_option("-i,--interface", o->Interface,
                     "Interface name, or its number in 'tarnwick-cli interfaces'")
          ->required();
      sub.add_option("-c,--count", o->Count, "Stop after this many frames were stored");
      sub.add_option("-a,--seconds", o->Seconds, "Stop after this many seconds")
          ->check(CLI::PositiveNumber);
      sub.add_flag("--wan", o->Wan,
                   "Offer links without an Ethernet header (tun, PPP, WireGuard, any)");
      sub.add_option("--mem", o->MemAllocated, "Memory buffer size in frames (default 1000)")
          ->check(CLI::Range(1, 600000));
      sub.add_option("--overflow", o->Overflow,
                     "When the memory buffer is full: stop (default) or reset")
          ->check(CLI::IsMember({"stop", "reset"}));
      sub.add_option("--hardware", o->Hardware,
                     "Hardware filter: promiscuous (default), owner-all, owner-received, "
                     "broadcast")
          ->check(CLI::IsMember({"promiscuous", "owner-all", "owner-received", "broadcast"}));
      sub.add_option("--kernel-buffer", o->BufferMiB, "Kernel capture buffer in MiB (default 64)")
          ->check(CLI::Range(1, 4096));
      sub.add_flag("-q,--quiet", o->Quiet, "No messages on standard error besides errors");
      return [o] { return Run(*o); };
    },
    81,
});

}  // namespace

}  // namespace tw::cli
