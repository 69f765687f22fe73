/*
 * Implements the live capture session: it builds the sorted adapter list, starts and stops capture
 * on the chosen adapter, and handles each frame on the capture thread. Start attaches
 * HNQueuePacketReceive to the queue, gives the adapter its configuration and queue, then allocates
 * items, opens the adapter and starts the queue. Stop detaches the handler, closes the adapter,
 * stops the queue and frees its items. The frame limit, adapter errors and the capture list's stop
 * callback all go through RequestStop, which detaches the handler and reports through
 * StopRequested once per start. The counters are atomics because the capture thread and the
 * program's thread share them.
 */
#include "core/capture/capture_session.h"

#include <strings.h>
#include <algorithm>

#include "core/capture/hardware_filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/shared/sdk_result.h"
#include "core/shared/settings.h"

namespace tw {

const char* const kBufferFullStartMessage =
    "Cannot start capture because the memory buffer is full.\r\nClear the buffer or increase "
    "its size in Options";

// The first IP address is preferred; without one, the six MAC bytes are printed as uppercase hex
// pairs, e.g. "Wired [00-1A-2B-3C-4D-5E]".
std::string AdapterListText(const THNAdapterConfig& config) {
  if (config.IpCount() > 0)
    return Format("%s [%s]", config.AdapterDescription().c_str(), config.IpText(0).c_str());
  const uint8_t* m = config.MACAddress().FValue;
  return Format("%s [%.2X-%.2X-%.2X-%.2X-%.2X-%.2X]", config.AdapterDescription().c_str(), m[0],
                m[1], m[2], m[3], m[4], m[5]);
}

std::vector<TAdapterListItem> AdapterListItems(const std::vector<THNAdapterConfigPtr>& configs) {
  if (configs.empty()) throw TError("No network adapters found");
  std::vector<TAdapterListItem> items;
  for (const auto& cfg : configs) items.push_back({AdapterListText(*cfg), cfg});
  // stable_sort keeps the manager's order among entries whose texts compare equal ignoring case.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return strcasecmp(a.Text.c_str(), b.Text.c_str()) < 0;
  });
  return items;
}

// The value is multiplied by 100 to get bit/s: 100000 gives 10,000,000 bit/s, so "10 Mbps"; 5000
// gives 500,000, so "500 Kbps"; values 1 to 9 give "0 Kbps".
std::string LinkSpeedText(uint64_t linkSpeed) {
  if (linkSpeed == 0) return "0";
  const uint64_t bps = linkSpeed * 100;
  if (bps < 1000000) return Format("%llu Kbps", static_cast<unsigned long long>(bps / 1000));
  return Format("%llu Mbps", static_cast<unsigned long long>(bps / 1000000));
}

TCaptureSession::TCaptureSession(THNPSManager& manager) : FManager(manager) {
  // At least one queue item is configured, even when the MemAllocated setting is zero or negative.
  ConfigureQueue(kSessionMaxPacketSize,
                 static_cast<uint32_t>(std::max(Settings().MemAllocated, 1)));
  FAdapter.SetKernelBufferSize(kSessionKernelBufferSize);
  // Adapter errors take the same path as other stop causes: the handler is detached and
  // StopRequested fires at most once per start.
  FAdapter.SetOnCaptureError([this](const std::string& reason) { RequestStop(reason); });
}

TCaptureSession::~TCaptureSession() {
  if (Active()) {
    // Exceptions from Stop are swallowed because none may leave a destructor.
    try {
      Stop();
    } catch (...) {
    }
  }
  // The capture list may outlive us: its stop callback must not reach a dead session.
  TCaptureList& list = CaptureList();
  TListLock<TCaptureList> lock(list);
  list.Callbacks().StopCapture = nullptr;
}

const std::vector<TAdapterListItem>& TCaptureSession::BuildAdapterList() {
  FItems.clear();
  FItems = AdapterListItems(FManager.AdapterConfigs());
  int index = Settings().InterfaceIndex;
  // A saved index outside the list, e.g. 5 with three adapters, falls back to 0, and
  // AdapterChanged writes that back to the setting.
  if (index < 0 || index >= static_cast<int>(FItems.size())) index = 0;
  AdapterChanged(index);
  return FItems;
}

void TCaptureSession::AdapterChanged(int index) {
  FInterfaceIndex = index;
  Settings().InterfaceIndex = index;
  CaptureCounters().Captured = 0;
  CaptureCounters().Filtered = 0;
  FTickCount = 0;
}

void TCaptureSession::InstallStoreCallbacks() {
  TCaptureList& list = CaptureList();
  TListLock<TCaptureList> lock(list);
  // Only a stop request is made here; Stop must not run under a lock the frame handler takes.
  list.Callbacks().StopCapture = [this] {
    if (Active()) RequestStop("");
  };
}

void TCaptureSession::ConfigureQueue(uint32_t maxPacketSize, uint32_t itemsCount) {
  FQueue.SetMaxPacketSize(maxPacketSize);
  FQueue.SetItemsCount(itemsCount);
}

void TCaptureSession::RequestStop(const std::string& reason) {
  // Detach first: no further frame reaches the capture list.
  FQueue.SetOnPacketRecv(nullptr);
  // exchange makes the notice one-shot: only the first caller after Start sees false and notifies.
  // The handler is detached on every call.
  if (FStopRequested.exchange(true)) return;
  if (FCallbacks.StopRequested) FCallbacks.StopRequested(reason);
}

int TCaptureSession::SetupHardware(int hardwareMode) {
  return tw::SetupHardware(hardwareMode, FAdapter);
}

TCaptureSession::TStartResult TCaptureSession::Start(int hardwareMode) {
  // Starting while active is a no-op that reports success.
  if (Active()) return srStarted;
  // PrepareCapture
  {
    // With MemAllocated 1000, a list of 1000 frames and the stop policy, the start is refused
    // before anything is changed.
    TBufferPolicy policy = CaptureList().BufferPolicy();
    if (CaptureListCount() >= static_cast<size_t>(std::max(policy.MemAllocated, 1)) &&
        policy.MemOverflowAction == moStopCapture)
      return srBufferFull;
  }
  // Checked before FItems is indexed below; an empty or rebuilt list can leave the index out of
  // range.
  if (FInterfaceIndex < 0 || FInterfaceIndex >= static_cast<int>(FItems.size()))
    CheckSdkResult(HNERR_ADAPTER_CFG_NOT_DEFINED);
  // Reset per start, so the frame limit counts only this session's stored frames.
  FStopRequested = false;
  FSessionCaptured = 0;
  FSessionStored = 0;
  FQueue.SetOnPacketRecv([this](THNPacket& packet, const uint8_t* data, uint32_t size) {
    HNQueuePacketReceive(packet, data, size);
  });
  // The adapter gets its configuration before the hardware mode: a wireless adapter is known
  // by the configuration it is about to open.
  CheckSdkResult(FAdapter.SetConfig(FItems[FInterfaceIndex].Config), FAdapter.LastError());
  CheckSdkResult(FAdapter.SetReceiveQueue(&FQueue), FAdapter.LastError());
  SetupHardware(hardwareMode);
  // On any failure the handler is detached and adapter, queue and items are torn down before
  // rethrowing; FActive is still false, so the session stays stopped.
  try {
    CheckSdkResult(FQueue.AllocItems());
    CheckSdkResult(FAdapter.OpenAdapter(), FAdapter.LastError());
    CheckSdkResult(FQueue.Start());
  } catch (...) {
    FQueue.SetOnPacketRecv(nullptr);
    FAdapter.CloseAdapter();
    FQueue.Stop();
    FQueue.FreeItems();
    throw;
  }
  FLinkSpeedText = LinkSpeedText(FAdapter.GetLinkSpeed());
  // Set last, so Active() is true only once the adapter is open and the queue running.
  FActive = true;
  return srStarted;
}

void TCaptureSession::Stop() {
  if (!Active()) return;
  FQueue.SetOnPacketRecv(nullptr);
  // Every step runs even if an earlier one fails; results are checked only after FActive is
  // cleared. The adapter's error text is read right after closing.
  const int closed = FAdapter.CloseAdapter();
  const std::string reason = FAdapter.LastError();
  const int stopped = FQueue.Stop();
  const int freed = FQueue.FreeItems();
  FLinkSpeedText = LinkSpeedText(0);
  FActive = false;
  CheckSdkResult(closed, reason);
  CheckSdkResult(stopped);
  CheckSdkResult(freed);
}

void TCaptureSession::HNQueuePacketReceive(THNPacket& packet, const uint8_t* data, uint32_t size) {
  // Every delivered frame is counted here, including those later dropped or filtered out.
  CaptureCounters().Captured.fetch_add(1, std::memory_order_relaxed);
  FSessionCaptured.fetch_add(1, std::memory_order_relaxed);
  // An error while storing one frame loses that frame only; nothing reaches the capture layer.
  try {
    if (size >= 14) {
      // The length is capped to fit 16 bits: a 70000-byte frame is stored as its first 65535
      // bytes.
      const uint16_t length = static_cast<uint16_t>(std::min<uint32_t>(size, 65535));
      // A record is filled only when someone follows stored frames; otherwise StorePacket gets
      // null.
      TRecordRef record;
      if ((!FFilter || FFilter(data, length)) &&
          StorePacket(data, length, packet.TimeStamp(), FOnStored ? &record : nullptr,
                      packet.LinkOrigin())) {
        if (FOnStored)
          FOnStored(data, length, packet.TimeStampSeconds(), packet.TimeStampNanoseconds(), record);
        CaptureCounters().Filtered.fetch_add(1, std::memory_order_relaxed);
        // fetch_add returns the old value, so +1 is this frame's number: with a limit of 100, the
        // 100th stored frame requests the stop.
        const uint64_t stored = FSessionStored.fetch_add(1, std::memory_order_relaxed) + 1;
        if (FFrameLimit && stored >= FFrameLimit) RequestStop("");
      }
    }
  } catch (...) {
  }
  // The item goes back to the queue on every path, including after a swallowed exception.
  FQueue.ReturnFreeItem(packet);
}

}  // namespace tw
