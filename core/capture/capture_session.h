// The main window's live capture session without its widgets: the adapter list, start and stop
// with their checks, the frame handler that feeds the capture list, the counters and the
// buffer-full stop. Windows (or the command line) show what it reports; it touches none.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/capture/adapter.h"
#include "core/capture/packet_queue.h"
#include "core/capture/ps_manager.h"
#include "core/shared/capture_list.h"

namespace tw {

// One entry of the adapter box.
struct TAdapterListItem {
  std::string Text;
  THNAdapterConfigPtr Config;
};

// "description [first address]", or "description [MAC as XX-XX-XX-XX-XX-XX]" without one.
std::string AdapterListText(const THNAdapterConfig& config);
// The adapter box's items for the manager's adapters, sorted by text (letter case ignored).
// Throws TError "No network adapters found" when there are none.
std::vector<TAdapterListItem> AdapterListItems(const std::vector<THNAdapterConfigPtr>& configs);
// The "Link Speed" text for a speed in units of 100 bit/s: "%u Kbps" below 1 Mbit/s, else
// "%u Mbps", rounded down; "0" when the speed is unknown.
std::string LinkSpeedText(uint64_t linkSpeed);

// The warning when a start is refused because the buffer is full and the policy is to stop.
extern const char* const kBufferFullStartMessage;

// Decides whether a frame is kept (the global filter's Match). Called on the capture thread.
using TFrameFilter = std::function<bool(const uint8_t* data, uint16_t size)>;
// Told of each frame stored, on the capture thread: its bytes, its capture time (Unix time) and
// the record that holds it.
using TStoredFrameHandler = std::function<void(const uint8_t* data, uint16_t size, int64_t seconds,
                                               uint32_t nanoseconds, const TRecordRef& record)>;

// Largest frame the session keeps: the most a stored frame holds. Offloading network cards
// and the loopback interface hand over frames far above the Ethernet maximum.
constexpr uint32_t kSessionMaxPacketSize = 65535;
// Kernel capture buffer of the session's adapter: a burst of 100,000 full-size frames fits even
// while the capture thread is held up (a buffer save to a file, the packet list sorting under
// the capture list's lock).
constexpr size_t kSessionKernelBufferSize = 256u << 20;

class TCaptureSession {
 public:
  struct TCallbacks {
    // Capture has to stop: the buffer is full under the "stop capture" policy (or a buffer save
    // failed), the frame limit was reached, or the adapter failed (`reason` then says why).
    // Called on the capture thread once the frame handler is detached; the program then calls
    // Stop() on its own thread (never from inside this callback).
    std::function<void(const std::string& reason)> StopRequested;
  };

  explicit TCaptureSession(THNPSManager& manager);
  ~TCaptureSession();
  TCaptureSession(const TCaptureSession&) = delete;
  TCaptureSession& operator=(const TCaptureSession&) = delete;

  // Fills the adapter list, selects the entry at the InterfaceIndex setting (entry 0 when that
  // is beyond the list) and runs the adapter change. Throws like AdapterListItems.
  const std::vector<TAdapterListItem>& BuildAdapterList();
  const std::vector<TAdapterListItem>& AdapterList() const { return FItems; }
  // The adapter choice changed: keeps the index in the InterfaceIndex setting and resets
  // "Captured", "Filtered" and the tick count.
  void AdapterChanged(int index);
  int InterfaceIndex() const { return FInterfaceIndex; }

  // Wiring by the program, while stopped.
  void SetFrameFilter(TFrameFilter filter) { FFilter = std::move(filter); }
  // Who follows the stored frames (the process attribution of the Process column); null: no
  // one.
  void SetOnStored(TStoredFrameHandler handler) { FOnStored = std::move(handler); }
  void SetCallbacks(TCallbacks callbacks) { FCallbacks = std::move(callbacks); }
  // Stop after this many stored frames (0: no limit).
  void SetFrameLimit(uint64_t frames) { FFrameLimit = frames; }
  // Makes the capture list's buffer-full stop detach this session's handler and request a stop.
  void InstallStoreCallbacks();
  // Queue configuration (at start-up and after the options change).
  void ConfigureQueue(uint32_t maxPacketSize, uint32_t itemsCount);

  enum TStartResult { srStarted, srBufferFull };
  // Starts capture on the selected adapter with the global filter's hardware mode. Returns
  // srBufferFull (and does nothing) when the buffer is full under the "stop capture" policy:
  // the program shows kBufferFullStartMessage. Throws TSdkError with the capture layer's
  // message when the adapter cannot be opened; the session stays stopped then.
  TStartResult Start(int hardwareMode);
  // Stops capture; every step runs, then the first failure is thrown as TSdkError. It waits for
  // the capture thread to finish its frame, so it must not be called holding a lock the frame
  // handler takes (the filter's or the capture list's).
  void Stop();
  bool Active() const { return FActive.load(std::memory_order_acquire); }

  // Applies a hardware mode to the session's adapter; while capturing the capture thread takes
  // it up before its next frame (this never waits for that thread).
  int SetupHardware(int hardwareMode);

  // The frame handler, on the capture thread: counts the frame, drops frames of 13 bytes or
  // fewer, asks the filter, stores the frame, and gives the packet back to the queue.
  void HNQueuePacketReceive(THNPacket& packet, const uint8_t* data, uint32_t size);

  // The "Link Speed" value: the adapter's speed while capturing, "0" otherwise.
  const std::string& LinkSpeed() const { return FLinkSpeedText; }
  // Frames delivered and frames stored since Start (buffer resets do not touch these).
  uint64_t SessionCaptured() const { return FSessionCaptured.load(std::memory_order_relaxed); }
  uint64_t SessionStored() const { return FSessionStored.load(std::memory_order_relaxed); }
  // Timer ticks since the adapter was chosen.
  uint64_t TickCount() const { return FTickCount; }
  void Tick() { ++FTickCount; }

  THNAdapter& Adapter() { return FAdapter; }
  THNQueue& Queue() { return FQueue; }

 private:
  void RequestStop(const std::string& reason);

  THNPSManager& FManager;
  THNAdapter FAdapter;
  THNQueue FQueue;
  std::vector<TAdapterListItem> FItems;
  int FInterfaceIndex = 0;
  TFrameFilter FFilter;
  TStoredFrameHandler FOnStored;
  TCallbacks FCallbacks;
  uint64_t FFrameLimit = 0;
  std::atomic<bool> FActive{false};
  std::atomic<bool> FStopRequested{false};
  std::atomic<uint64_t> FSessionCaptured{0};
  std::atomic<uint64_t> FSessionStored{0};
  uint64_t FTickCount = 0;
  std::string FLinkSpeedText = "0";
};

}  // namespace tw
