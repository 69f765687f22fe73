// A network adapter opened for capture and sending through libpcap. An opened adapter that has a
// receive queue (or a packet handler of its own) runs one capture thread: it reads frames with
// their kernel time stamps, gives links without an Ethernet header one, and hands each frame to
// the queue's packet-received event. That thread never touches anything but the queue and the
// handler.
//
// A process that holds the capture rights (root) opens the interface itself. One that does not
// (the usual case) opens it through the capture helper tarnwick-capture, which holds them: the
// helper streams the frames over a socket (capture_helper.h) and the adapter reads that stream
// instead of libpcap's; the hardware filter, sending and the counters go through it too. Callers
// see no difference but LastError's texts.
#pragma once

#include <sys/types.h>

#include <pcap/pcap.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/capture/adapter_config.h"
#include "core/capture/capture_helper.h"
#include "core/capture/packet.h"
#include "core/capture/packet_queue.h"

namespace tw {

// Kernel capture buffer of a receiving adapter: room for a burst of 400,000 small frames while
// the capture thread is busy.
constexpr size_t kDefaultKernelBufferSize = 64u << 20;

// How an adapter reaches its interface.
enum class TCaptureRoute {
  Automatic,  // directly when the process holds the capture rights, else through the helper
  Direct,     // always with libpcap in this process
  Helper,     // always through the capture helper
};

class THNAdapter {
 public:
  THNAdapter() = default;
  ~THNAdapter();
  THNAdapter(const THNAdapter&) = delete;
  THNAdapter& operator=(const THNAdapter&) = delete;

  // Which adapter to open; only while closed (HNERR_ADAPTER_STATE otherwise).
  int SetConfig(THNAdapterConfigPtr config);
  const THNAdapterConfigPtr& Config() const { return FConfig; }
  // Where frames go; only while closed. Null: no queue.
  int SetReceiveQueue(THNQueue* queue);
  // A handler of the adapter's own, called for every frame besides the queue's (the analysis
  // windows use this without a queue). Safe from any thread.
  void SetOnPacketRecv(TPacketHandler handler) { FHandler.Set(std::move(handler)); }
  // Called on the capture thread each time a read from the kernel (one pcap_dispatch) has
  // handed over its frames: a handler that gathers frames into batches passes them on here, so
  // no frame waits for the next read. Safe from any thread; null detaches it.
  void SetOnDispatchEnd(std::function<void()> hook);
  // Called on the capture thread when capture ends by itself (the interface went away), with
  // libpcap's reason. Set while closed.
  void SetOnCaptureError(std::function<void(const std::string&)> handler) {
    FOnCaptureError = std::move(handler);
  }
  // Kernel buffer size in bytes for the next open (at most 2047 MiB: libpcap's limit).
  void SetKernelBufferSize(size_t bytes) { FKernelBufferSize = bytes; }
  // How long a frame may wait in the kernel before it is delivered, for the next open (50 ms
  // unless set). Short waits keep the large capture buffer (libpcap's immediate mode would
  // make every slot of it as large as the capture length) at the cost of more wake-ups.
  void SetReadTimeout(int milliseconds) { FReadTimeoutMs = milliseconds; }
  // The route of the next open (Automatic unless set; tests and benchmarks choose).
  void SetCaptureRoute(TCaptureRoute route) { FRoute = route; }
  // True while the adapter is open through the capture helper.
  bool ThroughHelper() const { return FHelper != nullptr; }
  // The helper's process while open through it (tests), else -1.
  pid_t HelperPid() const { return FHelper ? FHelper->Pid() : -1; }

  // Result codes: HNERR_ADAPTER_CFG_NOT_DEFINED, HNERR_ADAPTER_ALREADY_OPENED,
  // HNERR_CANNOT_OPEN_ADAPTER (LastError() says why: libpcap's reason, and the missing rights
  // when the system refused), HNERR_WRONG_DEVICE_TYPE, HNERR_ADAPTER_THREAD.
  int OpenAdapter();
  // Stops the capture thread (waits for the frame under way) and closes. Closing a closed
  // adapter does nothing.
  int CloseAdapter();
  bool IsOpened() const { return FOpened; }
  // The reason behind the last failed call made from the caller's thread.
  const std::string& LastError() const { return FLastError; }
  // When the last open was refused for want of the capture rights: what the user can do about
  // it (also the end of LastError). Empty otherwise.
  const std::string& RightsAdvice() const { return FRightsAdvice; }
  // Why the capture thread ended by itself; empty while it runs.
  std::string CaptureError() const;

  // The hardware filter (kMacFilter* values). While the adapter captures, its capture thread
  // applies the change before its next read and this returns at once (it never waits for that
  // thread, so it may be called while holding a lock the frame handler takes);
  // WaitMacFilterApplied and MacFilterError tell how that went.
  int SetMacFilter(int value);
  bool WaitMacFilterApplied(std::chrono::milliseconds timeout);
  // Why the last change could not be applied; empty when it was.
  std::string MacFilterError() const;
  int MacFilter() const { return FMacFilter.load(); }

  // Link speed in units of 100 bit/s; 0 when the system does not know it.
  uint64_t GetLinkSpeed() const;

  // Sends one frame (with its Ethernet header) and waits until the system took it. 0 = sent;
  // HNERR_ADAPTER_STATE when closed, HNERR_WRONG_DEVICE_TYPE on links that cannot send such
  // frames, HNERR_ADAPTER_REQUEST when the system refused (LastError() says why).
  int SyncSend(const uint8_t* data, size_t size);

  // Reads the driver's counters and the capture buffer's drops.
  int UpdateAdapterStatistics();
  uint64_t TranWithErr() const { return FTxErrors; }
  uint64_t TranWithoutErr() const { return FTxPackets; }
  uint64_t RecvWithErr() const { return FRxErrors; }
  uint64_t RecvWithoutErr() const { return FRxPackets; }
  // Frames lost on the way in: dropped by the interface and by the capture buffer.
  uint64_t Missed() const { return FMissed; }
  // Frames the kernel's capture buffer had no room for, since the adapter was opened.
  uint64_t CaptureDrops() const { return FCaptureDrops.load(std::memory_order_relaxed); }

  // Link of the open adapter as delivered (before any Ethernet header is added).
  TMediumType Medium() const { return FMedium; }

 private:
  class THelperReader;
  int OpenDirect(uint32_t snap, size_t buffer);
  int OpenThroughHelper(uint32_t snap, size_t buffer);
  void ReleaseHandles();
  void Run();
  void Capture();
  void CaptureThroughHelper();
  void EndCapture(const std::string& reason);
  int ApplyMacFilter(int value, std::string& error);
  // Compiles the MAC filter for the helper's link type and sends it; `sequence` is its request.
  int SendMacFilter(int value, uint32_t& sequence, std::string& error);
  int SyncSendThroughHelper(const uint8_t* data, size_t size);
  void ReadCaptureStats();
  void Fill(THNPacket& packet, const pcap_pkthdr* header, const uint8_t* bytes);
  static void OnFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes);
  int Fail(int code, const std::string& reason);

  THNAdapterConfigPtr FConfig;
  THNQueue* FQueue = nullptr;
  TPacketHandlerSlot FHandler;
  // The dispatch-end hook; every hook set is kept (the capture thread may be inside an old one).
  std::atomic<const std::function<void()>*> FDispatchEnd{nullptr};
  std::mutex FDispatchEndLock;
  std::vector<std::unique_ptr<std::function<void()>>> FDispatchEndKept;
  std::function<void(const std::string&)> FOnCaptureError;
  size_t FKernelBufferSize = kDefaultKernelBufferSize;
  int FReadTimeoutMs = 50;

  TCaptureRoute FRoute = TCaptureRoute::Automatic;
  bool FOpened = false;
  pcap_t* FHandle = nullptr;
  // Open through the capture helper: its link type (DLT) for compiling filters, its counters,
  // the tickets of filter changes and the answers to sends still to come.
  std::unique_ptr<TCaptureHelper> FHelper;
  int FHelperDlt = 0;
  uint32_t FHelperSnap = 0;
  std::mutex FHelperRequestLock;  // keeps filter requests in the order of their tickets
  std::mutex FSendLock;           // one send at a time
  std::deque<uint64_t> FFilterTickets;
  std::map<uint32_t, capstream::TStatus> FSendAnswers;
  TMediumType FMedium = TMediumType::Ethernet;
  bool FNanoStamps = false;
  bool FReceiving = false;
  int FIfIndex = 0;
  bool FPromiscuous = false;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<int> FMacFilter{8};
  std::atomic<bool> FMacFilterPending{false};
  THNPacket FOwnPacket;  // for the adapter's own handler

  // A MAC filter change is applied by the capture thread; the caller waits for its result.
  mutable std::mutex FApplyLock;
  std::condition_variable FApplied;
  uint64_t FApplyRequested = 0;
  uint64_t FApplyDone = 0;
  int FApplyResult = 0;
  std::string FApplyError;
  bool FThreadEnded = false;

  mutable std::mutex FErrorLock;
  std::string FCaptureError;
  std::string FLastError;
  std::string FRightsAdvice;

  std::atomic<uint64_t> FCaptureDrops{0};
  uint64_t FTxErrors = 0, FTxPackets = 0, FRxErrors = 0, FRxPackets = 0, FMissed = 0;
};

}  // namespace tw
