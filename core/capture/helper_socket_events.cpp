/*
 * Feeds socket reports from a capture helper run with --processes, and chooses between that helper
 * and loading the kernel programs in this process. THelperSocketEvents is both the event source
 * and the helper's block visitor. Poll points FOut at the caller's vector, sends a poll request
 * and waits for its status, and OnBlock decodes each kSocketEvents block read during that wait
 * into the vector. After one failed poll the source stays silent.
 */
#include "core/capture/helper_socket_events.h"

#include "core/capture/capture_helper.h"
#include "core/platform/capture_rights.h"
#include "core/shared/sdk_result.h"

namespace tw {

namespace {

class THelperSocketEvents final : public TSocketEventSource, private TCaptureHelper::TVisitor {
 public:
  bool Open(const std::string& helperPath, const TSocketEventOptions& options, std::string& why) {
    const TCaptureHelper::TOpenResult opened = FHelper.OpenProcesses(helperPath, options.Received);
    if (opened.Code == HNERR_OK) return true;
    why = opened.Reason;
    if (!opened.Advice.empty()) why += ". " + opened.Advice;
    return false;
  }

  void Poll(std::vector<TSocketEvent>& events) override {
    // After a failure, every later Poll returns at once and leaves `events` untouched.
    if (FGone) return;
    FOut = &events;
    uint32_t sequence = 0;
    capstream::TStatus status;
    std::string error;
    // Reports arrive only through OnBlock while WaitStatus reads, and the wait is bounded to two
    // seconds.
    if (!FHelper.PollEvents(sequence) ||
        !FHelper.WaitStatus(sequence, status, error, std::chrono::seconds(2), this)) {
      // The helper ended (or hangs): no more reports; the frames fall back to the socket table.
      FGone = true;
      FHelper.Close();
    }
    // Cleared so that OnBlock ignores blocks that arrive outside a Poll.
    FOut = nullptr;
  }

  uint64_t Lost() const override { return FLost; }

 private:
  void OnPacket(const capstream::TPacket&) override {}
  void OnStatus(const capstream::TStatus&) override {}
  void OnStatistics(const capstream::TStatistics&) override {}
  void OnBlock(const capstream::TBlock& block) override {
    if (block.Type != capstream::kSocketEvents || !FOut) return;
    uint64_t lost = 0;
    // The lost count is the helper's running total, so it replaces the old value, and only an
    // intact block updates it.
    if (capstream::DecodeSocketEvents(block.Body, lost, *FOut)) FLost = lost;
  }

  TCaptureHelper FHelper;
  std::vector<TSocketEvent>* FOut = nullptr;
  uint64_t FLost = 0;
  bool FGone = false;
};

}  // namespace

std::unique_ptr<TSocketEventSource> OpenHelperSocketEvents(const std::string& helperPath,
                                                           const TSocketEventOptions& options,
                                                           std::string& why) {
  auto source = std::make_unique<THelperSocketEvents>();
  if (!source->Open(helperPath, options, why)) return nullptr;
  return source;
}

std::unique_ptr<TSocketEventSource> OpenSocketEventsByRights(const TSocketEventOptions& options,
                                                             std::string& why) {
  std::string here;
  // In-process loading is tried only when no capture right is missing, and its failure reason is
  // kept in `here`.
  if (MissingCaptureRights().empty()) {
    if (auto source = OpenKernelSocketEvents(options, here)) return source;
  }
  const std::string helper = CaptureHelperPath();
  if (helper.empty()) {
    why = here.empty() ? "this process lacks the rights for it and the capture helper was not "
                         "found"
                       : here;
    return nullptr;
  }
  std::string there;
  if (auto source = OpenHelperSocketEvents(helper, options, there)) return source;
  // Example: if both attempts fail, the result is "<here>; through the capture helper: <there>".
  // When `here` is empty, only the helper's reason is given.
  why = here.empty() ? there : here + "; through the capture helper: " + there;
  return nullptr;
}

}  // namespace tw
