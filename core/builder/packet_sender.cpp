/*
 * Runs the sender's frame list on a worker thread. Start opens the adapter on the caller's thread
 * and only then launches Run. Run loops over passes, counts each send in atomics, closes the
 * adapter itself, and then clears FWorking and calls the finished callback. FLock and FWake let
 * Abort cut a delay short. Start, Abort, Wait and the destructor all go through Join, so a
 * finished thread is joined before a new one is assigned.
 */
#include "core/builder/packet_sender.h"

#include <chrono>

#include "core/shared/errors.h"
#include "core/shared/sdk_result.h"

namespace tw {

std::string SendOpenErrorText(int code, const std::string& reason, const std::string& advice) {
  std::string text = SdkResultText(code);
  std::string why = reason;
  // The adapter names what capturing lacks; sending needs the very same.
  if (!advice.empty()) {
    // The advice is cut from where it last appears in the reason, together with the trailing
    // spaces and dots, so it is not said twice. For example, reason "eth0: denied. Run X" with
    // advice "Run X" becomes "eth0: denied", then the sending note, then the advice.
    const size_t at = why.rfind(advice);
    if (at != std::string::npos) why.erase(at);
    while (!why.empty() && (why.back() == ' ' || why.back() == '.')) why.pop_back();
    why += (why.empty() ? "" : ". ") + std::string("Sending frames needs the same rights as ") +
           "capturing. " + advice;
  }
  if (!why.empty()) text += " (" + why + ")";
  return text;
}

TPacketSender::~TPacketSender() {
  Abort();
}

size_t TPacketSender::AppendSession(const uint8_t* data, size_t length) {
  if (Working()) throw TError("Cannot change the frames of a send run under way");
  FSession.emplace_back(data, data + length);
  return FSession.size() - 1;
}

int TPacketSender::SetConfig(THNAdapterConfigPtr config) {
  if (Working()) return HNERR_ADAPTER_STATE;
  return FSdkSender.SetConfig(std::move(config));
}

std::string TPacketSender::LastSendError() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FLastSendError;
}

void TPacketSender::Start(uint32_t times, uint32_t delayMs, TFinished finished) {
  if (Working()) throw TError("A send run is under way");
  if (FSession.empty()) throw TError("There is nothing to send");
  // A run that ended by itself leaves a joinable thread, and assigning a new thread over a
  // joinable one terminates the program.
  Join();
  FMustStop.store(false, std::memory_order_release);
  FAbort.store(false, std::memory_order_release);
  const int rc = FSdkSender.OpenAdapter();
  if (rc != HNERR_OK)
    throw TSdkError(rc, SendOpenErrorText(rc, FSdkSender.LastError(), FSdkSender.RightsAdvice()));
  // This is set before the thread exists, so Working is already true when Start returns. It is
  // undone, and the adapter closed, if the thread cannot be created.
  FWorking.store(true, std::memory_order_release);
  try {
    FThread = std::thread(&TPacketSender::Run, this, times, delayMs, std::move(finished));
  } catch (const std::exception& e) {
    FWorking.store(false, std::memory_order_release);
    FSdkSender.CloseAdapter();
    throw TSdkError(HNERR_THREAD, SdkResultText(HNERR_THREAD) + " (" + e.what() + ")");
  }
}

void TPacketSender::Run(uint32_t times, uint32_t delayMs, TFinished finished) {
  std::string error;
  try {
    const bool continuous = times == 0;
    uint32_t left = times;
    bool aborted = false;
    while (!aborted) {
      for (const TBytes& frame : FSession) {
        if (FSdkSender.SyncSend(frame.data(), frame.size()) == HNERR_OK) {
          FSentOkay.fetch_add(1, std::memory_order_relaxed);
        } else {
          FSentWithErr.fetch_add(1, std::memory_order_relaxed);
          std::lock_guard<std::mutex> guard(FLock);
          FLastSendError = FSdkSender.LastError();
        }
        FSentVolume.fetch_add(frame.size(), std::memory_order_relaxed);
        // Delay returns false when an abort arrives during the wait. The flag check also catches
        // an abort when there is no delay, right after the frame just sent.
        if ((delayMs > 0 && !Delay(delayMs)) || FAbort.load(std::memory_order_acquire)) {
          aborted = true;
          break;
        }
      }
      // With times 3, left becomes 2, 1, 0 after the passes, so three passes are sent. With times
      // 0, only a stop or an abort ends the loop.
      if (!continuous) --left;
      if (StopRequested() || (!continuous && left == 0)) break;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  // A close failure becomes the reported error only when nothing failed earlier.
  const int closed = FSdkSender.CloseAdapter();
  if (closed != HNERR_OK && error.empty()) error = SdkResultText(closed);
  FWorking.store(false, std::memory_order_release);
  if (finished) finished(error);
}

bool TPacketSender::Delay(uint32_t ms) {
  std::unique_lock<std::mutex> lock(FLock);
  return !FWake.wait_for(lock, std::chrono::milliseconds(ms),
                         [this] { return FAbort.load(std::memory_order_acquire); });
}

void TPacketSender::Abort() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FAbort.store(true, std::memory_order_release);
  }
  FWake.notify_all();
  Join();
}

void TPacketSender::Wait() {
  Join();
}

void TPacketSender::Join() {
  // Run's thread calls finished. A callback that calls Wait or Abort would otherwise try to join
  // its own thread, so that case is skipped.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

}  // namespace tw
