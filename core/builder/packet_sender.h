// The packet sender: sends a list of frames through one adapter a given number of times with a
// delay after each frame, on a thread of its own, and counts what was sent. The sender window
// and tarnwick-cli send both drive it; they read the counters whenever they like.
//
// A run opens the adapter, sends passes over the frame list in order and closes the adapter.
// A stop request takes effect at the end of the current pass; Abort ends the run after the
// frame under way. A frame the system refuses is counted as an error and the run goes on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/capture/adapter.h"
#include "core/shared/formatting.h"

namespace tw {

class TPacketSender {
 public:
  // Called on the sending thread when a run ended: empty `error` after a normal end (also after a
  // stop), else the message of the failure that ended it.
  using TFinished = std::function<void(const std::string& error)>;

  TPacketSender() = default;
  // Aborts a run under way and waits for its thread.
  ~TPacketSender();
  TPacketSender(const TPacketSender&) = delete;
  TPacketSender& operator=(const TPacketSender&) = delete;

  // Appends a private copy of the frame to the list; returns its index. Not during a run.
  size_t AppendSession(const uint8_t* data, size_t length);
  size_t FrameCount() const { return FSession.size(); }
  const std::vector<TBytes>& Session() const { return FSession; }

  // The adapter to send through; only while no run is under way (a result code otherwise).
  int SetConfig(THNAdapterConfigPtr config);

  // Starts a run: opens the adapter on the caller's thread (a failure throws TSdkError with the
  // capture layer's message and the reason, and no run starts), then sends `times` passes
  // (0: until a stop) on the sending thread, waiting `delayMs` after each frame when above 0.
  // `finished` is called on the sending thread at the end. Throws TError when a run is already
  // under way or there is nothing to send.
  void Start(uint32_t times, uint32_t delayMs, TFinished finished = {});
  // Asks the run to end at the end of the current pass.
  void RequestStop() { FMustStop.store(true, std::memory_order_release); }
  // Ends the run after the frame under way (a delay under way is cut short), and waits for it.
  void Abort();
  // Waits for the run's end (returns at once without one).
  void Wait();

  // A run is under way (true from Start until just before the finished callback).
  bool Working() const { return FWorking.load(std::memory_order_acquire); }
  bool StopRequested() const { return FMustStop.load(std::memory_order_acquire); }
  // Counts over the sender's life: frames sent, frames refused, bytes handed to the system.
  uint32_t SentOkay() const { return FSentOkay.load(std::memory_order_relaxed); }
  uint32_t SentWithErr() const { return FSentWithErr.load(std::memory_order_relaxed); }
  uint64_t SentVolume() const { return FSentVolume.load(std::memory_order_relaxed); }
  // The system's reason for the last refused frame, empty when none was refused.
  std::string LastSendError() const;

 private:
  void Run(uint32_t times, uint32_t delayMs, TFinished finished);
  // Waits `ms` milliseconds unless an abort comes first; false when aborted.
  bool Delay(uint32_t ms);
  void Join();

  THNAdapter FSdkSender;
  std::vector<TBytes> FSession;
  std::atomic<uint32_t> FSentOkay{0};
  std::atomic<uint32_t> FSentWithErr{0};
  std::atomic<uint64_t> FSentVolume{0};
  std::atomic<bool> FWorking{false};
  std::atomic<bool> FMustStop{false};
  std::atomic<bool> FAbort{false};
  std::thread FThread;
  mutable std::mutex FLock;  // guards FWake's waits and FLastSendError
  std::condition_variable FWake;
  std::string FLastSendError;
};

// The message for an adapter that cannot be opened for sending: the capture layer's message
// with libpcap's reason, and what the user can do about the rights (`advice`, the adapter's
// RightsAdvice) when the system refused.
std::string SendOpenErrorText(int code, const std::string& reason, const std::string& advice);

}  // namespace tw
