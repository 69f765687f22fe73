/*
 * Wraps one libpcap handle. Open creates and activates it; SetFilter then switches promiscuous
 * membership and installs the kernel filter, Send injects frames, and Dispatch turns the waiting
 * frames into stream packet blocks. The other calls assume an open handle, so Open must succeed
 * first. Each status carries the request kind, a code, and a text prefixed with the interface
 * name.
 */
#include "helper/capture_device.h"

#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "core/platform/net_device.h"

namespace tw::helper {

using capstream::TRequest;
using capstream::TStatus;
using capstream::TStatusCode;

namespace {

TStatus Result(TRequest request, TStatusCode code, std::string text = {}) {
  TStatus s;
  s.Request = request;
  s.Code = code;
  s.Text = std::move(text);
  return s;
}

}  // namespace

TCaptureDevice::~TCaptureDevice() {
  if (FHandle) pcap_close(FHandle);
}

TStatus TCaptureDevice::Open(const TOptions& o) {
  FName = o.Interface;
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t* h = pcap_create(o.Interface.c_str(), errbuf);
  if (!h) return Result(TRequest::Open, TStatusCode::Failed, o.Interface + ": " + errbuf);
  pcap_set_snaplen(h, static_cast<int>(o.SnapLength));
  pcap_set_promisc(h, 0);  // promiscuous mode is a membership of the socket, switched later
  pcap_set_timeout(h, o.TimeoutMs);
  // A send-only handle gets a fixed 1 MiB buffer, because its drop-all filter below leaves nothing
  // to hold.
  pcap_set_buffer_size(h, static_cast<int>(o.SendOnly ? 1u << 20 : o.BufferSize));
  pcap_set_tstamp_precision(h, PCAP_TSTAMP_PRECISION_NANO);
  const int rc = pcap_activate(h);
  // Only negative results are errors, while positive warnings leave the handle usable; the handle
  // is closed here because FHandle is not set yet.
  if (rc < 0) {
    std::string reason = pcap_geterr(h);
    if (reason.empty()) reason = pcap_statustostr(rc);
    pcap_close(h);
    const TStatusCode code = rc == PCAP_ERROR_PERM_DENIED      ? TStatusCode::PermissionDenied
                             : rc == PCAP_ERROR_NO_SUCH_DEVICE ? TStatusCode::NoSuchDevice
                                                               : TStatusCode::Failed;
    return Result(TRequest::Open, code, o.Interface + ": " + reason);
  }
  // Stored before the link-type check, so a later failure still leaves the destructor to close the
  // handle.
  FHandle = h;
  // A negative LinkType keeps the default, and the type is switched only when it differs.
  if (o.LinkType >= 0 && o.LinkType != pcap_datalink(h) && pcap_set_datalink(h, o.LinkType) != 0)
    return Result(TRequest::Open, TStatusCode::LinkType, o.Interface + ": " + pcap_geterr(h));
  // Reads back whether nanosecond stamps were granted; OnFrame scales the stamps by this.
  FNanoStamps = pcap_get_tstamp_precision(h) == PCAP_TSTAMP_PRECISION_NANO;
  // Gives 0 when the name has no index, and SetFilter then never switches promiscuous mode.
  FIfIndex = static_cast<int>(if_nametoindex(o.Interface.c_str()));
  // Non-blocking, so Dispatch returns at once when the kernel holds no frames.
  if (pcap_setnonblock(h, 1, errbuf) != 0)
    return Result(TRequest::Open, TStatusCode::Failed, o.Interface + ": " + errbuf);

  if (o.SendOnly) {
    // Nothing reads this handle: the kernel keeps no frames for it, and does not even copy the
    // frames we send for it (without that, sending loses a third of its speed).
    sock_filter dropAll = BPF_STMT(BPF_RET | BPF_K, 0);
    // A one-instruction program that returns 0 keeps no bytes of any frame.
    bpf_program program{1, reinterpret_cast<bpf_insn*>(&dropAll)};
    pcap_setfilter(h, &program);
    const int ignore = 1;
    setsockopt(pcap_fileno(h), SOL_PACKET, PACKET_IGNORE_OUTGOING, &ignore, sizeof ignore);
  }
  return Result(TRequest::Open, TStatusCode::Ok);
}

TStatus TCaptureDevice::SetFilter(bool promiscuous,
                                  const std::vector<capstream::TFilterInstruction>& program) {
  // Switches membership only on a real change; FPromiscuous is updated only after success, so a
  // failed switch is tried again on the next call.
  if (promiscuous != FPromiscuous && FIfIndex > 0) {
    if (!SetPromiscuousMembership(pcap_fileno(FHandle), FIfIndex, promiscuous)) {
      return Result(TRequest::Filter, TStatusCode::Failed,
                    FName + ": cannot switch promiscuous mode: " + std::strerror(errno));
    }
    FPromiscuous = promiscuous;
  }
  // The equal sizes let the request's instructions be handed to libpcap as they are, without
  // copying.
  static_assert(sizeof(bpf_insn) == sizeof(capstream::TFilterInstruction));
  // An empty program becomes one instruction that returns the largest length, which keeps each
  // frame up to the snap length.
  sock_filter keepAll = BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF);
  bpf_program code{};
  if (program.empty()) {
    code = {1, reinterpret_cast<bpf_insn*>(&keepAll)};
  } else {
    code.bf_len = static_cast<u_int>(program.size());
    code.bf_insns =
        reinterpret_cast<bpf_insn*>(const_cast<capstream::TFilterInstruction*>(program.data()));
  }
  // libpcap checks the program (bpf_validate) and the kernel checks it again.
  if (pcap_setfilter(FHandle, &code) != 0)
    return Result(TRequest::Filter, TStatusCode::Failed, FName + ": " + pcap_geterr(FHandle));
  return Result(TRequest::Filter, TStatusCode::Ok);
}

TStatus TCaptureDevice::Send(std::span<const uint8_t> frame) {
  if (pcap_inject(FHandle, frame.data(), frame.size()) < 0)
    return Result(TRequest::Send, TStatusCode::Failed, FName + ": " + pcap_geterr(FHandle));
  return Result(TRequest::Send, TStatusCode::Ok);
}

void TCaptureDevice::OnFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
  auto* self = reinterpret_cast<TCaptureDevice*>(user);
  const uint64_t fraction = static_cast<uint64_t>(header->ts.tv_usec);
  // With nanosecond precision libpcap puts nanoseconds in tv_usec; otherwise microseconds are
  // scaled, so 2 s and 500 µs give 2000500000 ns.
  const uint64_t ns = static_cast<uint64_t>(header->ts.tv_sec) * 1000000000u +
                      (self->FNanoStamps ? fraction : fraction * 1000);
  capstream::AppendPacket(*self->FOut, ns, bytes, header->caplen, header->len);
  // Each time the buffer reaches kFlushSize the callback is asked to hand it over, which can
  // happen several times in one Dispatch.
  if (self->FOut->size() >= kFlushSize) self->FFlush(self->FFlushContext);
}

int TCaptureDevice::Dispatch(std::vector<uint8_t>& out, TFlush flush, void* context) {
  FOut = &out;
  FFlush = flush;
  FFlushContext = context;
  // A count of -1 handles every frame waiting in the buffer; the object itself goes to OnFrame as
  // libpcap's user pointer.
  const int n =
      pcap_dispatch(FHandle, -1, &TCaptureDevice::OnFrame, reinterpret_cast<u_char*>(this));
  // Cleared so no pointer to the caller's vector stays behind after the call.
  FOut = nullptr;
  return n;
}

capstream::TStatistics TCaptureDevice::Statistics() {
  pcap_stat stats{};
  // Returns zero counters when libpcap cannot give them.
  if (pcap_stats(FHandle, &stats) != 0) return {};
  return {stats.ps_recv, stats.ps_drop};
}

int TCaptureDevice::SelectableFd() const {
  return pcap_get_selectable_fd(FHandle);
}

int TCaptureDevice::Dlt() const {
  return pcap_datalink(FHandle);
}

uint32_t TCaptureDevice::SnapLength() const {
  return static_cast<uint32_t>(pcap_snapshot(FHandle));
}

std::string TCaptureDevice::Error() const {
  return FName + ": " + pcap_geterr(FHandle);
}

}  // namespace tw::helper
