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
constexpr uint32_t kMaxSnapLength = 65535;
constexpr size_t kMaxKernelBufferSize = 2047u << 20;

// The adapter whose capture thread this is (null on other threads).
thread_local const THNAdapter* tCaptureThreadOf = nullptr;

}  // namespace

THNAdapter::~THNAdapter() {
  CloseAdapter();
}

int THNAdapter::Fail(int code, const std::string& reason) {
  FLastError = reason;
  return code;
}

int THNAdapter::SetConfig(THNAdapterConfigPtr config) {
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
  if (!FConfig) return Fail(HNERR_ADAPTER_CFG_NOT_DEFINED, "");
  if (FHandle) return Fail(HNERR_ADAPTER_ALREADY_OPENED, "");
  const std::string& name = FConfig->Name();
  FReceiving = FQueue != nullptr || FHandler.Get() != nullptr;

  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t* h = pcap_create(name.c_str(), errbuf);
  if (!h) return Fail(HNERR_CANNOT_OPEN_ADAPTER, errbuf);
  uint32_t snap = FQueue ? FQueue->MaxPacketSize() : kMaxSnapLength;
  if (snap == 0 || snap > kMaxSnapLength) snap = kMaxSnapLength;
  pcap_set_snaplen(h, static_cast<int>(snap));
  pcap_set_promisc(h, 0);  // promiscuous mode follows the MAC filter, switched on the socket
  pcap_set_timeout(h, FReadTimeoutMs > 0 ? FReadTimeoutMs : kReadTimeoutMs);
  // libpcap takes the size as an int and silently ignores values that do not fit.
  const size_t buffer =
      std::min<size_t>(FReceiving ? FKernelBufferSize : kSendOnlyBufferSize, kMaxKernelBufferSize);
  pcap_set_buffer_size(h, static_cast<int>(buffer));
  pcap_set_tstamp_precision(h, PCAP_TSTAMP_PRECISION_NANO);
  int rc = pcap_activate(h);
  if (rc < 0) {
    std::string reason = pcap_geterr(h);
    if (reason.empty()) reason = pcap_statustostr(rc);
    reason = name + ": " + reason;
    if (rc == PCAP_ERROR_PERM_DENIED) {
      std::string advice = CaptureRightsAdvice(MissingCaptureRights());
      if (!advice.empty()) reason += ". " + advice;
    }
    pcap_close(h);
    return Fail(HNERR_CANNOT_OPEN_ADAPTER, reason);
  }
  FNanoStamps = pcap_get_tstamp_precision(h) == PCAP_TSTAMP_PRECISION_NANO;
  FMedium = MediumOfLinkType(static_cast<uint32_t>(pcap_datalink(h)));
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
  FIfIndex = static_cast<int>(if_nametoindex(name.c_str()));
  FHandle = h;
  FPromiscuous = false;
  FStop = false;
  FThreadEnded = false;
  FCaptureDrops = 0;
  {
    std::lock_guard<std::mutex> guard(FErrorLock);
    FCaptureError.clear();
  }

  if (!FReceiving) {
    // Nothing reads this adapter: let the kernel keep no frames for it.
    sock_filter dropAll = BPF_STMT(BPF_RET | BPF_K, 0);
    bpf_program program{1, reinterpret_cast<bpf_insn*>(&dropAll)};
    pcap_setfilter(h, &program);
    // The filter runs on a copy: without this, the kernel still clones every frame we send for
    // this socket before dropping it, which costs the sender a third of its speed.
    const int ignore = 1;
    setsockopt(pcap_fileno(h), SOL_PACKET, PACKET_IGNORE_OUTGOING, &ignore, sizeof ignore);
    return HNERR_OK;
  }
  std::string error;
  int applied = ApplyMacFilter(FMacFilter.load(), error);
  if (applied != HNERR_OK) {
    pcap_close(h);
    FHandle = nullptr;
    return Fail(applied, name + ": " + error);
  }
  if (FQueue) FQueue->AttachAdapter();
  try {
    FThread = std::thread(&THNAdapter::Run, this);
  } catch (const std::exception& e) {
    if (FQueue) FQueue->DetachAdapter();
    pcap_close(h);
    FHandle = nullptr;
    return Fail(HNERR_ADAPTER_THREAD, e.what());
  }
  return HNERR_OK;
}

int THNAdapter::CloseAdapter() {
  if (!FHandle) return HNERR_OK;
  FStop.store(true, std::memory_order_release);
  pcap_breakloop(FHandle);
  if (FThread.joinable()) FThread.join();
  if (FReceiving) {
    ReadCaptureStats();
    if (FQueue) FQueue->DetachAdapter();
  }
  pcap_close(FHandle);
  FHandle = nullptr;
  return HNERR_OK;
}

int THNAdapter::SetMacFilter(int value) {
  FMacFilter.store(value);
  if (!FHandle || !FReceiving) return HNERR_OK;
  std::unique_lock<std::mutex> lock(FApplyLock);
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
  pcap_breakloop(FHandle);
  return HNERR_OK;
}

bool THNAdapter::WaitMacFilterApplied(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(FApplyLock);
  const uint64_t ticket = FApplyRequested;
  return FApplied.wait_for(lock, timeout, [&] { return FApplyDone >= ticket || FThreadEnded; });
}

std::string THNAdapter::MacFilterError() const {
  std::lock_guard<std::mutex> lock(FApplyLock);
  return FApplyResult == HNERR_OK ? std::string() : FApplyError;
}

int THNAdapter::ApplyMacFilter(int value, std::string& error) {
  const bool promiscuous = value & kMacFilterPromiscuous;
  if (promiscuous != FPromiscuous && FIfIndex > 0) {
    packet_mreq request{};
    request.mr_ifindex = FIfIndex;
    request.mr_type = PACKET_MR_PROMISC;
    if (setsockopt(pcap_fileno(FHandle), SOL_PACKET,
                   promiscuous ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP, &request,
                   sizeof request) != 0) {
      error = std::string("cannot switch promiscuous mode: ") + std::strerror(errno);
      return HNERR_ADAPTER_REQUEST;
    }
    FPromiscuous = promiscuous;
  }
  static const THWAddr kNoAddress;
  const std::string expression =
      MacFilterExpression(value, FMedium, FConfig ? FConfig->MACAddress() : kNoAddress);
  bpf_program program{};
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

void THNAdapter::Run() {
  tCaptureThreadOf = this;
  Capture();
  {
    std::lock_guard<std::mutex> lock(FApplyLock);
    FThreadEnded = true;
  }
  FApplied.notify_all();
}

void THNAdapter::Capture() {
  using Clock = std::chrono::steady_clock;
  auto nextStats = Clock::now() + std::chrono::milliseconds(250);
  while (!FStop.load(std::memory_order_acquire)) {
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
      std::string reason = FConfig->Name() + ": " + pcap_geterr(FHandle);
      {
        std::lock_guard<std::mutex> guard(FErrorLock);
        FCaptureError = reason;
      }
      if (FOnCaptureError) FOnCaptureError(reason);
      return;
    }
    if (Clock::now() >= nextStats) {
      ReadCaptureStats();
      nextStats = Clock::now() + std::chrono::milliseconds(250);
    }
  }
}

void THNAdapter::ReadCaptureStats() {
  pcap_stat stats{};
  if (pcap_stats(FHandle, &stats) == 0)
    FCaptureDrops.store(stats.ps_drop, std::memory_order_relaxed);
}

void THNAdapter::Fill(THNPacket& packet, const pcap_pkthdr* header, const uint8_t* bytes) {
  const uint32_t fraction = static_cast<uint32_t>(header->ts.tv_usec);
  const uint32_t nanoseconds = FNanoStamps ? fraction : fraction * 1000;
  if (FMedium == TMediumType::Ethernet) {
    packet.Assign(bytes, header->caplen, header->len, header->ts.tv_sec, nanoseconds,
                  TMediumType::Ethernet);
    return;
  }
  std::vector<uint8_t>& buffer = packet.Buffer();
  EthernetFrameFromLink(FMedium, bytes, header->caplen, buffer);
  // What the link header took away (or the new header added) counts for the wire length too.
  const int64_t delta = static_cast<int64_t>(buffer.size()) - header->caplen;
  const uint32_t wire = static_cast<uint32_t>(
      std::max<int64_t>(header->len + delta, static_cast<int64_t>(buffer.size())));
  packet.Assign(buffer.data(), static_cast<uint32_t>(buffer.size()), wire, header->ts.tv_sec,
                nanoseconds, TMediumType::Ethernet);
}

void THNAdapter::SetOnDispatchEnd(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(FDispatchEndLock);
  const std::function<void()>* next = nullptr;
  if (hook) {
    FDispatchEndKept.push_back(std::make_unique<std::function<void()>>(std::move(hook)));
    next = FDispatchEndKept.back().get();
  }
  FDispatchEnd.store(next, std::memory_order_release);
}

void THNAdapter::OnFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
  auto* self = reinterpret_cast<THNAdapter*>(user);
  // Nothing may unwind through libpcap.
  try {
    if (THNQueue* queue = self->FQueue) {
      if (THNPacket* item = queue->TakeFreeItem()) {
        self->Fill(*item, header, bytes);
        queue->Deliver(*item);
      } else {
        queue->CountNoItemDrop();
      }
    }
    if (const TPacketHandler* handler = self->FHandler.Get()) {
      self->Fill(self->FOwnPacket, header, bytes);
      (*handler)(self->FOwnPacket, self->FOwnPacket.PacketData(), self->FOwnPacket.PacketSize());
    }
  } catch (...) {
  }
}

uint64_t THNAdapter::GetLinkSpeed() const {
  if (!FConfig) return 0;
  TNetDeviceInfo info = NetDeviceInfo(FConfig->Name());
  return info.SpeedMbps > 0 ? static_cast<uint64_t>(info.SpeedMbps) * 10000 : 0;
}

int THNAdapter::SyncSend(const uint8_t* data, size_t size) {
  if (!FHandle) return Fail(HNERR_ADAPTER_STATE, "the adapter is not open");
  const uint8_t* frame = data;
  size_t length = size;
  if (FMedium == TMediumType::RawIP) {
    // The link carries bare IP packets: the Ethernet header we show goes away.
    if (size < 14) return Fail(HNERR_ADAPTER_REQUEST, "the frame is shorter than 14 bytes");
    frame += 14;
    length -= 14;
  } else if (FMedium != TMediumType::Ethernet) {
    return Fail(HNERR_WRONG_DEVICE_TYPE, FConfig->Name() + ": frames cannot be sent on this link");
  }
  if (pcap_inject(FHandle, frame, length) < 0) {
    return Fail(HNERR_ADAPTER_REQUEST, FConfig->Name() + ": " + pcap_geterr(FHandle));
  }
  return HNERR_OK;
}

int THNAdapter::UpdateAdapterStatistics() {
  if (!FConfig) return Fail(HNERR_ADAPTER_CFG_NOT_DEFINED, "");
  TNetDeviceCounters c = NetDeviceCounters(FConfig->Name());
  FTxErrors = c.TxErrors;
  FTxPackets = c.TxPackets;
  FRxErrors = c.RxErrors;
  FRxPackets = c.RxPackets;
  FMissed = c.RxDropped + c.RxMissed + CaptureDrops();
  return HNERR_OK;
}

}  // namespace tw
