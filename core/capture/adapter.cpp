/*
 * Wraps one capture adapter, opened either directly through libpcap or through a capture helper
 * found at CaptureHelperPath, whose stream carries frames, statistics and status answers.
 * OpenAdapter chooses between the two by route and by missing capture rights. When a queue or
 * handler is set, OpenAdapter starts Run on a capture thread; Fill turns each frame into an
 * Ethernet-shaped packet for the queue and the handler. Filter changes, helper send answers and
 * the thread's end meet under FApplyLock and are signalled through FApplied. CloseAdapter stops
 * and joins the thread before releasing the handles.
 */
#include "core/capture/adapter.h"

#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/capture/hardware_filter.h"
#include "core/platform/capture_rights.h"
#include "core/platform/net_device.h"
#include "core/shared/link_header.h"
#include "core/shared/sdk_result.h"

namespace tw {

namespace {

// How long the kernel may hold frames before handing a partly filled block over.
constexpr int kReadTimeoutMs = 50;
// A send-only adapter takes in nothing; its buffer only needs to exist.
constexpr size_t kSendOnlyBufferSize = 1u << 20;
// This is the largest snap length used here. A queue asking for 0, or for more than this, is
// clamped to it.
constexpr uint32_t kMaxSnapLength = 65535;
// 2047 MiB, which still fits in the int that pcap_set_buffer_size takes.
constexpr size_t kMaxKernelBufferSize = 2047u << 20;

// The adapter whose capture thread this is (null on other threads).
thread_local const THNAdapter* tCaptureThreadOf = nullptr;

}  // namespace

THNAdapter::~THNAdapter() {
  CloseAdapter();
}

// Stores the reason for LastError and passes the code through, so callers can write return
// Fail(...).
int THNAdapter::Fail(int code, const std::string& reason) {
  FLastError = reason;
  return code;
}

int THNAdapter::SetConfig(THNAdapterConfigPtr config) {
  // Refused while open, because the open handle and helper were set up from the current values.
  if (FHandle) return Fail(HNERR_ADAPTER_STATE, "the adapter is open");
  FConfig = std::move(config);
  return HNERR_OK;
}

int THNAdapter::SetReceiveQueue(THNQueue* queue) {
  if (FHandle) return Fail(HNERR_ADAPTER_STATE, "the adapter is open");
  FQueue = queue;
  return HNERR_OK;
}

std::string THNAdapter::CaptureError() const {
  std::lock_guard<std::mutex> guard(FErrorLock);
  return FCaptureError;
}

int THNAdapter::OpenAdapter() {
  FLastError.clear();
  FRightsAdvice.clear();
  if (!FConfig) return Fail(HNERR_ADAPTER_CFG_NOT_DEFINED, "");
  if (FOpened) return Fail(HNERR_ADAPTER_ALREADY_OPENED, "");
  // Receiving decides whether a capture thread is started and a MAC filter set, and which buffer
  // size is used. A send-only adapter gets the small buffer.
  FReceiving = FQueue != nullptr || FHandler.Get() != nullptr;
  uint32_t snap = FQueue ? FQueue->MaxPacketSize() : kMaxSnapLength;
  // For example, a queue limit of 0 or 100000 becomes 65535, while 1500 stays 1500.
  if (snap == 0 || snap > kMaxSnapLength) snap = kMaxSnapLength;
  // libpcap takes the size as an int and silently ignores values that do not fit.
  const size_t buffer =
      std::min<size_t>(FReceiving ? FKernelBufferSize : kSendOnlyBufferSize, kMaxKernelBufferSize);
  // Automatic goes through the helper whenever MissingCaptureRights reports anything.
  const bool helper = FRoute == TCaptureRoute::Helper ||
                      (FRoute == TCaptureRoute::Automatic && !MissingCaptureRights().empty());
  const int opened = helper ? OpenThroughHelper(snap, buffer) : OpenDirect(snap, buffer);
  if (opened != HNERR_OK) return opened;

  const std::string& name = FConfig->Name();
  // This is 0 when the name is unknown. ApplyMacFilter then leaves promiscuous membership alone,
  // because it checks FIfIndex > 0.
  FIfIndex = static_cast<int>(if_nametoindex(name.c_str()));
  FOpened = true;
  FPromiscuous = false;
  FStop = false;
  FThreadEnded = false;
  FCaptureDrops = 0;
  // Tickets and send answers from a previous open are dropped here, so they cannot be matched to
  // this open's helper sequences.
  FFilterTickets.clear();
  FSendAnswers.clear();
  {
    std::lock_guard<std::mutex> guard(FErrorLock);
    FCaptureError.clear();
  }
  // A send-only adapter starts no thread and sets no MAC filter.
  if (!FReceiving) return HNERR_OK;

  std::string error;
  // The filter is applied here, before the capture thread exists, so ApplyMacFilter may read the
  // helper's stream itself.
  int applied = ApplyMacFilter(FMacFilter.load(), error);
  if (applied != HNERR_OK) {
    ReleaseHandles();
    return Fail(applied, name + ": " + error);
  }
  // Attached before the thread starts and detached again if the thread cannot be created, keeping
  // attach and detach paired. CloseAdapter does the other detach.
  if (FQueue) FQueue->AttachAdapter();
  try {
    FThread = std::thread(&THNAdapter::Run, this);
  } catch (const std::exception& e) {
    if (FQueue) FQueue->DetachAdapter();
    ReleaseHandles();
    return Fail(HNERR_ADAPTER_THREAD, e.what());
  }
  return HNERR_OK;
}

int THNAdapter::OpenDirect(uint32_t snap, size_t buffer) {
  const std::string& name = FConfig->Name();
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t* h = pcap_create(name.c_str(), errbuf);
  if (!h) return Fail(HNERR_CANNOT_OPEN_ADAPTER, errbuf);
  pcap_set_snaplen(h, static_cast<int>(snap));
  pcap_set_promisc(h, 0);  // promiscuous mode follows the MAC filter, switched on the socket
  // A read timeout set on the adapter wins; otherwise 50 ms is used.
  pcap_set_timeout(h, FReadTimeoutMs > 0 ? FReadTimeoutMs : kReadTimeoutMs);
  pcap_set_buffer_size(h, static_cast<int>(buffer));
  pcap_set_tstamp_precision(h, PCAP_TSTAMP_PRECISION_NANO);
  int rc = pcap_activate(h);
  if (rc < 0) {
    std::string reason = pcap_geterr(h);
    if (reason.empty()) reason = pcap_statustostr(rc);
    reason = name + ": " + reason;
    // Only a permission failure adds the rights advice. It is also kept for RightsAdvice().
    if (rc == PCAP_ERROR_PERM_DENIED) {
      FRightsAdvice = CaptureRightsAdvice(MissingCaptureRights());
      if (!FRightsAdvice.empty()) reason += ". " + FRightsAdvice;
    }
    pcap_close(h);
    return Fail(HNERR_CANNOT_OPEN_ADAPTER, reason);
  }
  // Nanosecond stamps are requested but may not be granted. FNanoStamps records what was granted,
  // and Fill multiplies microseconds by 1000 otherwise.
  FNanoStamps = pcap_get_tstamp_precision(h) == PCAP_TSTAMP_PRECISION_NANO;
  FMedium = MediumOfLinkType(static_cast<uint32_t>(pcap_datalink(h)));
  // A link that cannot be shown as Ethernet is retried with cooked headers. If the driver refuses
  // those too, the open fails and names the link type.
  if (FMedium == TMediumType::Other) {
    // Most links can also be read with Linux cooked headers, which carry the protocol.
    if (pcap_set_datalink(h, DLT_LINUX_SLL) != 0) {
      const char* linkName = pcap_datalink_val_to_name(pcap_datalink(h));
      pcap_close(h);
      return Fail(HNERR_WRONG_DEVICE_TYPE, name + ": link type " +
                                               (linkName ? linkName : "unknown") +
                                               " cannot be shown as Ethernet frames");
    }
    FMedium = TMediumType::LinuxCooked;
  }
  // Stored only after every check has passed, so a failed open never leaves FHandle set.
  FHandle = h;
  if (!FReceiving) {
    // Nothing reads this adapter: let the kernel keep no frames for it.
    sock_filter dropAll = BPF_STMT(BPF_RET | BPF_K, 0);
    // A one-instruction program that returns 0 bytes, so every frame is cut to nothing.
    bpf_program program{1, reinterpret_cast<bpf_insn*>(&dropAll)};
    pcap_setfilter(h, &program);
    // The filter runs on a copy: without this, the kernel still clones every frame we send for
    // this socket before dropping it, which costs the sender a third of its speed.
    const int ignore = 1;
    setsockopt(pcap_fileno(h), SOL_PACKET, PACKET_IGNORE_OUTGOING, &ignore, sizeof ignore);
  }
  return HNERR_OK;
}

int THNAdapter::OpenThroughHelper(uint32_t snap, size_t buffer) {
  const std::string& name = FConfig->Name();
  const std::string path = CaptureHelperPath();
  // Without the helper there is no other route, so the rights advice becomes the whole message.
  if (path.empty()) {
    FRightsAdvice = CaptureRightsAdvice(MissingCaptureRights());
    return Fail(HNERR_CANNOT_OPEN_ADAPTER, name + ": " + FRightsAdvice);
  }
  TCaptureHelper::TOpenParams params;
  params.Interface = name;
  params.SnapLength = snap;
  params.BufferSize = buffer;
  params.TimeoutMs = FReadTimeoutMs > 0 ? FReadTimeoutMs : kReadTimeoutMs;
  params.SendOnly = !FReceiving;
  auto helper = std::make_unique<TCaptureHelper>();
  TCaptureHelper::TOpenResult opened = helper->Open(path, params);
  if (opened.Code == HNERR_OK &&
      MediumOfLinkType(helper->Interface().LinkType) == TMediumType::Other) {
    // Most links can also be read with Linux cooked headers, which carry the protocol.
    const int dlt = capstream::DltOfLinkType(helper->Interface().LinkType);
    // The helper is opened a second time, asking for cooked headers. dlt, taken from the first
    // answer, names the original link type in the failure message.
    params.LinkType = DLT_LINUX_SLL;
    opened = helper->Open(path, params);
    if (opened.Code == HNERR_WRONG_DEVICE_TYPE) {
      const char* linkName = pcap_datalink_val_to_name(dlt);
      opened.Reason = name + ": link type " + (linkName ? linkName : "unknown") +
                      " cannot be shown as Ethernet frames";
    }
  }
  if (opened.Code != HNERR_OK) {
    FRightsAdvice = opened.Advice;
    return Fail(opened.Code, opened.Reason + (opened.Advice.empty() ? "" : ". " + opened.Advice));
  }
  const capstream::TInterface& link = helper->Interface();
  FMedium = MediumOfLinkType(link.LinkType);
  // A value of 9 gives nanosecond stamps, which OnPacket divides by 10^9. Any other value is
  // treated as microseconds.
  FNanoStamps = link.TimeResolution == 9;
  // Kept for SendMacFilter, which compiles filters for the helper's link type and snap length
  // without a live handle.
  FHelperDlt = capstream::DltOfLinkType(link.LinkType);
  FHelperSnap = link.SnapLength;
  FHelper = std::move(helper);
  return HNERR_OK;
}

int THNAdapter::CloseAdapter() {
  // Closing twice, or closing an adapter that was never opened, returns OK and does nothing.
  if (!FOpened && !FHandle && !FHelper) return HNERR_OK;
  // The stop flag is set before waking the thread so its loop sees it. pcap_breakloop or the
  // helper's Shutdown makes the thread leave its read, so the join can return.
  FStop.store(true, std::memory_order_release);
  if (FHandle) pcap_breakloop(FHandle);
  if (FHelper) FHelper->Shutdown();
  if (FThread.joinable()) FThread.join();
  // Drops are read one last time while the handle still exists. ReadCaptureStats skips helper
  // adapters.
  if (FReceiving && FOpened) {
    ReadCaptureStats();
    if (FQueue) FQueue->DetachAdapter();
  }
  ReleaseHandles();
  return HNERR_OK;
}

void THNAdapter::ReleaseHandles() {
  if (FHandle) pcap_close(FHandle);
  FHandle = nullptr;
  if (FHelper) FHelper->Close();
  FHelper.reset();
  FOpened = false;
}

int THNAdapter::SetMacFilter(int value) {
  // Stored first in every case. A closed or send-only adapter uses it at its next open, and the
  // capture thread reads it when applying a pending change.
  FMacFilter.store(value);
  if (!FOpened || !FReceiving) return HNERR_OK;
  if (FHelper) {
    // The helper applies it and answers on the stream, which the capture thread reads: nothing
    // waits here, so this too may be called holding a lock the frame handler takes.
    std::lock_guard<std::mutex> order(FHelperRequestLock);
    uint64_t ticket;
    {
      std::lock_guard<std::mutex> lock(FApplyLock);
      if (FThreadEnded) return Fail(HNERR_ADAPTER_REQUEST, "capture has ended");
      ticket = ++FApplyRequested;
      FFilterTickets.push_back(ticket);
    }
    uint32_t sequence = 0;
    std::string error;
    const int rc = SendMacFilter(value, sequence, error);
    if (rc != HNERR_OK) {
      {
        std::lock_guard<std::mutex> lock(FApplyLock);
        // The request never went out, so its ticket is withdrawn and any waiter is woken with the
        // failure. FHelperRequestLock is still held, so this ticket is the last one in the queue.
        FFilterTickets.pop_back();
        FApplyResult = rc;
        FApplyError = error;
        FApplyDone = ticket;
      }
      FApplied.notify_all();
      return Fail(rc, error);
    }
    return HNERR_OK;
  }
  std::unique_lock<std::mutex> lock(FApplyLock);
  // After the thread has ended, or on the capture thread itself (a frame handler changing the
  // filter), nothing else uses the handle, so the filter is applied at once.
  if (FThreadEnded || tCaptureThreadOf == this) {
    lock.unlock();
    std::string error;
    int rc = ApplyMacFilter(value, error);
    return rc == HNERR_OK ? rc : Fail(rc, error);
  }
  // The capture thread owns the handle's filter and applies the change before its next read.
  // Waiting for it here could deadlock: callers may hold a lock that the frame handler needs
  // (the global filter calls this with its own lock held).
  ++FApplyRequested;
  FMacFilterPending.store(true, std::memory_order_release);
  lock.unlock();
  // Ends the dispatch under way, so Capture reaches the pending check without waiting out the read
  // timeout.
  pcap_breakloop(FHandle);
  return HNERR_OK;
}

bool THNAdapter::WaitMacFilterApplied(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(FApplyLock);
  // Waits for the latest request counted at call time. For example, with FApplyRequested at 3, it
  // returns true once request 3 or a later one is done or the thread has ended. It returns false
  // on timeout.
  const uint64_t ticket = FApplyRequested;
  return FApplied.wait_for(lock, timeout, [&] { return FApplyDone >= ticket || FThreadEnded; });
}

std::string THNAdapter::MacFilterError() const {
  std::lock_guard<std::mutex> lock(FApplyLock);
  // Empty after a success, so an older error is not shown once a later change has applied.
  return FApplyResult == HNERR_OK ? std::string() : FApplyError;
}

int THNAdapter::ApplyMacFilter(int value, std::string& error) {
  if (FHelper) {
    // Only while nobody else reads the helper's stream (at open).
    uint32_t sequence = 0;
    int rc = SendMacFilter(value, sequence, error);
    if (rc != HNERR_OK) return rc;
    capstream::TStatus status;
    if (!FHelper->WaitStatus(sequence, status, error)) return HNERR_ADAPTER_REQUEST;
    if (status.Code != capstream::TStatusCode::Ok) {
      error = status.Text;
      return HNERR_ADAPTER_REQUEST;
    }
    return HNERR_OK;
  }
  const bool promiscuous = value & kMacFilterPromiscuous;
  // Membership changes only when the wanted mode differs, which keeps FPromiscuous in step with
  // the socket.
  if (promiscuous != FPromiscuous && FIfIndex > 0) {
    if (!SetPromiscuousMembership(pcap_fileno(FHandle), FIfIndex, promiscuous)) {
      error = std::string("cannot switch promiscuous mode: ") + std::strerror(errno);
      return HNERR_ADAPTER_REQUEST;
    }
    FPromiscuous = promiscuous;
  }
  static const THWAddr kNoAddress;
  const std::string expression =
      MacFilterExpression(value, FMedium, FConfig ? FConfig->MACAddress() : kNoAddress);
  bpf_program program{};
  // Compiled with optimisation and an unknown netmask. The program is freed whether or not
  // setfilter succeeds.
  if (pcap_compile(FHandle, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
    error = pcap_geterr(FHandle);
    return HNERR_ADAPTER_REQUEST;
  }
  int rc = pcap_setfilter(FHandle, &program);
  pcap_freecode(&program);
  if (rc != 0) {
    error = pcap_geterr(FHandle);
    return HNERR_ADAPTER_REQUEST;
  }
  return HNERR_OK;
}

int THNAdapter::SendMacFilter(int value, uint32_t& sequence, std::string& error) {
  static const THWAddr kNoAddress;
  const std::string expression =
      MacFilterExpression(value, FMedium, FConfig ? FConfig->MACAddress() : kNoAddress);
  // Compiled here for the helper's link type: the helper takes programs, not expressions.
  pcap_t* dead = pcap_open_dead(FHelperDlt, static_cast<int>(FHelperSnap ? FHelperSnap : 65535));
  if (!dead) {
    error = "cannot compile the hardware filter";
    return HNERR_ADAPTER_REQUEST;
  }
  bpf_program program{};
  if (pcap_compile(dead, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
    error = pcap_geterr(dead);
    pcap_close(dead);
    return HNERR_ADAPTER_REQUEST;
  }
  std::vector<capstream::TFilterInstruction> code(program.bf_len);
  // The memcpy below copies the program word for word, which needs both instruction types to be
  // the same size.
  static_assert(sizeof(bpf_insn) == sizeof(capstream::TFilterInstruction));
  std::memcpy(code.data(), program.bf_insns, code.size() * sizeof(bpf_insn));
  pcap_freecode(&program);
  pcap_close(dead);
  if (!FHelper->SetFilter((value & kMacFilterPromiscuous) != 0, code, sequence)) {
    error = "the capture helper has ended";
    return HNERR_ADAPTER_REQUEST;
  }
  return HNERR_OK;
}

// Hands the helper's stream on as libpcap would hand frames over, and keeps its answers.
class THNAdapter::THelperReader : public TCaptureHelper::TVisitor {
 public:
  explicit THelperReader(THNAdapter& adapter) : FAdapter(adapter) {}
  void OnPacket(const capstream::TPacket& packet) override {
    pcap_pkthdr header{};
    // Stream times are whole units at the adapter's resolution. For example, with nanoseconds,
    // 1500000000 becomes tv_sec 1 and tv_usec 500000000, which Fill then reads as nanoseconds.
    const uint64_t unit = FAdapter.FNanoStamps ? 1000000000u : 1000000u;
    header.ts.tv_sec = static_cast<time_t>(packet.Time / unit);
    header.ts.tv_usec = static_cast<suseconds_t>(packet.Time % unit);
    header.caplen = packet.CapturedLength;
    header.len = packet.OriginalLength;
    OnFrame(reinterpret_cast<u_char*>(&FAdapter), &header, packet.Data);
  }
  void OnStatistics(const capstream::TStatistics& stats) override {
    FAdapter.FCaptureDrops.store(stats.Dropped, std::memory_order_relaxed);
  }
  void OnStatus(const capstream::TStatus& status) override {
    using capstream::TRequest;
    // When the helper ends capture by itself, the reason is kept for CaptureThroughHelper, which
    // ends the capture after this read.
    if (status.Request == TRequest::Capture) {
      Ended = status.Text;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(FAdapter.FApplyLock);
      if (status.Request == TRequest::Send) {
        // Kept by sequence for SyncSendThroughHelper, which waits on FApplied for its own entry.
        FAdapter.FSendAnswers[status.Sequence] = status;
      } else if (status.Request == TRequest::Filter && !FAdapter.FFilterTickets.empty()) {
        // Filter answers are matched to tickets front first, in the order SetMacFilter queued
        // them.
        FAdapter.FApplyDone = FAdapter.FFilterTickets.front();
        FAdapter.FFilterTickets.pop_front();
        FAdapter.FApplyResult =
            status.Code == capstream::TStatusCode::Ok ? HNERR_OK : HNERR_ADAPTER_REQUEST;
        FAdapter.FApplyError = status.Text;
      }
    }
    FAdapter.FApplied.notify_all();
  }
  std::string Ended;  // why the helper ended capture by itself

 private:
  THNAdapter& FAdapter;
};

void THNAdapter::Run() {
  // Marks this thread so that SetMacFilter, when called from a frame handler, applies the filter
  // directly instead of waiting on itself.
  tCaptureThreadOf = this;
  if (FHelper)
    CaptureThroughHelper();
  else
    Capture();
  {
    std::lock_guard<std::mutex> lock(FApplyLock);
    // Set under FApplyLock and then signalled, so every waiter on FApplied, for filters and for
    // sends, stops waiting once capture has ended.
    FThreadEnded = true;
  }
  FApplied.notify_all();
}

void THNAdapter::Capture() {
  using Clock = std::chrono::steady_clock;
  // Drop counters are read at most every 250 ms, not after every dispatch.
  auto nextStats = Clock::now() + std::chrono::milliseconds(250);
  while (!FStop.load(std::memory_order_acquire)) {
    // The exchange clears the flag before the filter is applied, so a request arriving meanwhile
    // sets it again and is handled on the next turn. The ticket is read under the lock, so it
    // covers every request counted so far.
    if (FMacFilterPending.exchange(false, std::memory_order_acq_rel)) {
      std::string error;
      std::unique_lock<std::mutex> lock(FApplyLock);
      const uint64_t ticket = FApplyRequested;
      FApplyResult = ApplyMacFilter(FMacFilter.load(), error);
      FApplyError = error;
      FApplyDone = ticket;
      lock.unlock();
      FApplied.notify_all();
    }
    if (FQueue && !FQueue->Started()) {
      // Frames wait in the kernel's buffer until the queue starts.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // A count of -1 handles every frame in one buffer. The call returns on the read timeout, a
    // break or an error.
    int n = pcap_dispatch(FHandle, -1, &THNAdapter::OnFrame, reinterpret_cast<u_char*>(this));
    // Also after a break or an error: frames may have come before it.
    if (const std::function<void()>* hook = FDispatchEnd.load(std::memory_order_acquire)) {
      try {
        (*hook)();
      } catch (...) {
      }
    }
    // A break only wakes the loop (stop, hardware filter change); every other negative result
    // is the end of this capture ("The interface disappeared" and its like): trying again would
    // spin on the same error.
    if (n < 0 && n != PCAP_ERROR_BREAK) {
      // EndCapture records the reason and calls the handler. This thread then returns, and Run
      // marks it ended.
      EndCapture(FConfig->Name() + ": " + pcap_geterr(FHandle));
      return;
    }
    if (Clock::now() >= nextStats) {
      ReadCaptureStats();
      nextStats = Clock::now() + std::chrono::milliseconds(250);
    }
  }
}

void THNAdapter::CaptureThroughHelper() {
  THelperReader reader(*this);
  while (!FStop.load(std::memory_order_acquire)) {
    if (FQueue && !FQueue->Started()) {
      // Frames wait in the helper and the kernel until the queue starts.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    const TCaptureHelper::TReadResult result = FHelper->Read(reader);
    if (const std::function<void()>* hook = FDispatchEnd.load(std::memory_order_acquire)) {
      try {
        (*hook)();
      } catch (...) {
      }
    }
    // A stop that arrives during the read ends capture quietly, with no capture error.
    if (FStop.load(std::memory_order_acquire)) return;
    if (!reader.Ended.empty()) {
      EndCapture(reader.Ended);
      return;
    }
    if (result == TCaptureHelper::TReadResult::Broken) {
      EndCapture(FConfig->Name() + ": the capture helper's stream is damaged");
      return;
    }
    if (result == TCaptureHelper::TReadResult::End) {
      const std::string how = FHelper->EndText();
      EndCapture(FConfig->Name() + ": the capture helper ended" +
                 (how.empty() ? std::string() : " (" + how + ")"));
      return;
    }
  }
}

void THNAdapter::EndCapture(const std::string& reason) {
  {
    std::lock_guard<std::mutex> guard(FErrorLock);
    FCaptureError = reason;
  }
  if (FOnCaptureError) FOnCaptureError(reason);
}

void THNAdapter::ReadCaptureStats() {
  if (!FHandle) return;  // the helper's counters come with its stream
  pcap_stat stats{};
  if (pcap_stats(FHandle, &stats) == 0)
    FCaptureDrops.store(stats.ps_drop, std::memory_order_relaxed);
}

void THNAdapter::Fill(THNPacket& packet, const pcap_pkthdr* header, const uint8_t* bytes) {
  const uint32_t fraction = static_cast<uint32_t>(header->ts.tv_usec);
  // Microseconds become nanoseconds; for example, tv_usec 250 gives 250000.
  const uint32_t nanoseconds = FNanoStamps ? fraction : fraction * 1000;
  if (FMedium == TMediumType::Ethernet) {
    packet.Assign(bytes, header->caplen, header->len, header->ts.tv_sec, nanoseconds,
                  TMediumType::Ethernet);
    return;
  }
  std::vector<uint8_t>& buffer = packet.Buffer();
  const TLinkOrigin origin = EthernetFrameFromLink(FMedium, bytes, header->caplen, buffer);
  // What the link header took away (or the new header added) counts for the wire length too.
  const int64_t delta = static_cast<int64_t>(buffer.size()) - header->caplen;
  const uint32_t wire = static_cast<uint32_t>(
      std::max<int64_t>(header->len + delta, static_cast<int64_t>(buffer.size())));
  packet.Assign(buffer.data(), static_cast<uint32_t>(buffer.size()), wire, header->ts.tv_sec,
                nanoseconds, TMediumType::Ethernet, origin);
}

void THNAdapter::SetOnDispatchEnd(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(FDispatchEndLock);
  const std::function<void()>* next = nullptr;
  if (hook) {
    // Every hook ever set stays alive in FDispatchEndKept, so the capture thread can still call
    // one it loaded just before it was replaced. Only the atomic pointer switches.
    FDispatchEndKept.push_back(std::make_unique<std::function<void()>>(std::move(hook)));
    next = FDispatchEndKept.back().get();
  }
  FDispatchEnd.store(next, std::memory_order_release);
}

void THNAdapter::OnFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
  auto* self = reinterpret_cast<THNAdapter*>(user);
  // Nothing may unwind through libpcap.
  try {
    // When no free item is available, a drop is counted and the frame is not waited for.
    if (THNQueue* queue = self->FQueue) {
      if (THNPacket* item = queue->TakeFreeItem()) {
        self->Fill(*item, header, bytes);
        queue->Deliver(*item);
      } else {
        queue->CountNoItemDrop();
      }
    }
    if (const TPacketHandler* handler = self->FHandler.Get()) {
      // The handler gets the adapter's own packet object, which is refilled for every frame, so
      // its contents last only until the next frame.
      self->Fill(self->FOwnPacket, header, bytes);
      (*handler)(self->FOwnPacket, self->FOwnPacket.PacketData(), self->FOwnPacket.PacketSize());
    }
  } catch (...) {
  }
}

uint64_t THNAdapter::GetLinkSpeed() const {
  if (!FConfig) return 0;
  TNetDeviceInfo info = NetDeviceInfo(FConfig->Name());
  // Mbps is multiplied by 10000; for example, 1000 Mbps gives 10000000. The result is 0 when the
  // speed is unknown.
  return info.SpeedMbps > 0 ? static_cast<uint64_t>(info.SpeedMbps) * 10000 : 0;
}

int THNAdapter::SyncSend(const uint8_t* data, size_t size) {
  if (!FOpened) return Fail(HNERR_ADAPTER_STATE, "the adapter is not open");
  const uint8_t* frame = data;
  size_t length = size;
  // RawIP links carry bare IP, so the first 14 bytes are cut off. For example, a 42-byte frame
  // goes out as 28 bytes.
  if (FMedium == TMediumType::RawIP) {
    // The link carries bare IP packets: the Ethernet header we show goes away.
    if (size < 14) return Fail(HNERR_ADAPTER_REQUEST, "the frame is shorter than 14 bytes");
    frame += 14;
    length -= 14;
  } else if (FMedium != TMediumType::Ethernet) {
    return Fail(HNERR_WRONG_DEVICE_TYPE, FConfig->Name() + ": frames cannot be sent on this link");
  }
  if (FHelper) return SyncSendThroughHelper(frame, length);
  if (pcap_inject(FHandle, frame, length) < 0) {
    return Fail(HNERR_ADAPTER_REQUEST, FConfig->Name() + ": " + pcap_geterr(FHandle));
  }
  return HNERR_OK;
}

int THNAdapter::SyncSendThroughHelper(const uint8_t* frame, size_t length) {
  // One send at a time, so each send waits for the answer to its own sequence.
  std::lock_guard<std::mutex> one(FSendLock);
  const std::string& name = FConfig->Name();
  if (length > capstream::kMaxSnapLength)
    return Fail(HNERR_ADAPTER_REQUEST, name + ": the frame is too long to send");
  uint32_t sequence = 0;
  if (!FHelper->SendFrame(frame, static_cast<uint32_t>(length), sequence))
    return Fail(HNERR_ADAPTER_REQUEST, name + ": the capture helper has ended");
  capstream::TStatus status;
  // While the capture thread runs, it reads the stream, so the answer must come from FSendAnswers
  // rather than from a read here.
  if (FThread.joinable()) {
    // The capture thread reads the stream and keeps the answer.
    std::unique_lock<std::mutex> lock(FApplyLock);
    // Waits ten seconds at most. A found entry is erased once taken, so FSendAnswers does not grow
    // with answered sends.
    FApplied.wait_for(lock, std::chrono::seconds(10),
                      [&] { return FSendAnswers.count(sequence) > 0 || FThreadEnded; });
    auto answer = FSendAnswers.find(sequence);
    if (answer == FSendAnswers.end())
      return Fail(HNERR_ADAPTER_REQUEST, name + ": the capture helper did not answer");
    status = answer->second;
    FSendAnswers.erase(answer);
  } else {
    std::string error;
    if (!FHelper->WaitStatus(sequence, status, error))
      return Fail(HNERR_ADAPTER_REQUEST, name + ": " + error);
  }
  if (status.Code != capstream::TStatusCode::Ok) return Fail(HNERR_ADAPTER_REQUEST, status.Text);
  return HNERR_OK;
}

int THNAdapter::UpdateAdapterStatistics() {
  if (!FConfig) return Fail(HNERR_ADAPTER_CFG_NOT_DEFINED, "");
  TNetDeviceCounters c = NetDeviceCounters(FConfig->Name());
  FTxErrors = c.TxErrors;
  FTxPackets = c.TxPackets;
  FRxErrors = c.RxErrors;
  FRxPackets = c.RxPackets;
  // Missed is the device's dropped and missed receives plus the frames this capture dropped.
  FMissed = c.RxDropped + c.RxMissed + CaptureDrops();
  return HNERR_OK;
}

}  // namespace tw
