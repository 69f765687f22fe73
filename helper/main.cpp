// tarnwick-capture: the only program of Tarnwick that holds the capture rights
// (cap_net_raw, cap_net_admin, and cap_bpf and cap_perfmon for the process attribution; the
// install verbs and the package grant them to this file alone).
// The desktop program and tarnwick-cli decode frames that strangers sent, so they run without
// any right and start this helper when they capture or send. It opens one interface with
// libpcap, drops every capability right after, and streams the frames (time, captured and
// original length, bytes) to its parent as pcapng over the descriptor it was given
// (core/capture/capture_stream.h describes the stream). It parses no frame: the kernel filter
// comes compiled from the parent and the kernel checks it. It ends when the other end of its
// descriptor closes, which happens when the parent ends, however it ends.
//
// The course of a run:
//   1. ParseOptions: the command line, checked whole (helper_options.h).
//   2. CloseOtherDescriptors; TCaptureDevice::Open (needs the rights).
//   3. DropCapabilities: from here on the process holds no right.
//   4. The section header and the interface description go out; with --control the helper
//      waits for the first filter request before frames flow, so the first frame is filtered.
//   5. The loop: requests from the parent (filter, send), frames, statistics every 250 ms.
//
// With --processes it opens no interface and hosts the kernel programs that tell which process
// owns each socket instead (process_reports.h), so that the programs need no right for that
// either.
//
// Extending it:
//   - an option in TOptions and ParseOptions (a flag, checked like the others);
//   - open or load the new source in step 2, before DropCapabilities, which drops everything
//     (keep nothing beyond step 2: maps and ring buffers already open stay readable);
//   - add its descriptor to the poll set of the loop and read it there;
//   - pass its records on as blocks of a new local type (the next free one in
//     capture_stream.h, with its Append and Decode functions) or as options of the packet
//     blocks; the parent's reader hands local blocks it does not know to its OnBlock hook.
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/capture/capture_stream.h"
#include "helper/capture_device.h"
#include "helper/helper_options.h"
#include "helper/parent_stream.h"
#include "helper/privileges.h"
#include "helper/process_reports.h"

#ifndef TW_VERSION
#define TW_VERSION "0"
#endif

using namespace tw;
using namespace tw::helper;
using capstream::TRequest;
using capstream::TStatus;
using capstream::TStatusCode;

namespace {

// The stream to the parent. A failed write means the parent went away: the helper ends.
class TOutput {
 public:
  explicit TOutput(int fd) : FFd(fd) { FBuffer.reserve(kFlushSize + 70000); }
  std::vector<uint8_t>& Buffer() { return FBuffer; }
  void Flush() { WriteAllOrExit(FFd, FBuffer); }
  static void FlushHook(void* self) { static_cast<TOutput*>(self)->Flush(); }
  void Status(TStatus status, uint32_t sequence) {
    status.Sequence = sequence;
    capstream::AppendStatus(FBuffer, status);
  }

 private:
  int FFd;
  std::vector<uint8_t> FBuffer;
};

uint64_t NowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

TStatus BadRequest(std::string text) {
  TStatus s;
  s.Request = TRequest::Filter;
  s.Code = TStatusCode::BadRequest;
  s.Text = std::move(text);
  return s;
}

// Requests from the parent, taken from the front of `input`. Returns false when the stream is
// damaged beyond repair.
bool TakeRequests(std::vector<uint8_t>& input, TCaptureDevice& device, TOutput& out,
                  bool& started) {
  const bool sound = TakeRequestBlocks(input, [&](const capstream::TBlock& block) {
    if (block.Type == capstream::kSetFilter) {
      capstream::TFilterRequest request;
      if (!capstream::DecodeSetFilter(block.Body, request)) {
        out.Status(BadRequest("damaged filter request"), 0);
        return;
      }
      TStatus status = device.SetFilter(request.Promiscuous, request.Program);
      if (status.Code == TStatusCode::Ok) started = true;
      out.Status(status, request.Sequence);
    } else if (block.Type == capstream::kSendFrame) {
      uint32_t sequence = 0;
      std::span<const uint8_t> frame;
      if (!capstream::DecodeSendFrame(block.Body, sequence, frame)) {
        TStatus status = BadRequest("damaged send request");
        status.Request = TRequest::Send;
        out.Status(status, sequence);
        return;
      }
      out.Status(device.Send(frame), sequence);
    } else {
      out.Status(BadRequest("unknown request"), 0);
    }
  });
  if (!sound) out.Status(BadRequest("the request stream is damaged"), 0);
  return sound;
}

int Run(const TOptions& o) {
  if (!TakeParentDescriptor(o.Fd, o.Control)) return 2;

  TOutput out(o.Fd);
  capstream::AppendSectionHeader(out.Buffer(), "tarnwick-capture " TW_VERSION);
  TCaptureDevice device;
  TStatus opened = device.Open(o);
  std::string error;
  // Nothing below needs a right, whether the interface opened or not.
  if (!DropCapabilities(error) && opened.Code == TStatusCode::Ok)
    opened = {0, TRequest::Open, TStatusCode::Failed, error};
  if (opened.Code == TStatusCode::Ok && (o.HaveFilter || o.Promiscuous))
    opened = device.SetFilter(o.Promiscuous, o.Filter);
  if (opened.Code != TStatusCode::Ok) {
    opened.Request = TRequest::Open;
    out.Status(opened, 0);
    out.Flush();
    return 1;
  }
  capstream::AppendInterface(out.Buffer(), capstream::LinkTypeOfDlt(device.Dlt()),
                             device.SnapLength(), o.Interface);
  out.Flush();

  bool started = !o.SendOnly && (!o.Control || o.HaveFilter);
  std::vector<uint8_t> input;
  capstream::TStatistics lastStats{~uint64_t(0), ~uint64_t(0)};
  auto nextStats = std::chrono::steady_clock::now();
  for (;;) {
    pollfd fds[2] = {{o.Fd, static_cast<short>(o.Control ? POLLIN : 0), 0},
                     {device.SelectableFd(), POLLIN, 0}};
    const int count = started ? 2 : 1;
    const int ready = poll(fds, count, 250);
    if (ready < 0 && errno != EINTR) return 1;
    const TParentInput in = ReadFromParent(fds[0], input);
    if (in == TParentInput::Gone) return 0;
    if (in == TParentInput::More && !TakeRequests(input, device, out, started)) {
      out.Flush();
      return 1;
    }
    if (started) {
      const int n = device.Dispatch(out.Buffer(), &TOutput::FlushHook, &out);
      if (n < 0 && n != PCAP_ERROR_BREAK) {
        out.Status({0, TRequest::Capture, TStatusCode::Failed, device.Error()}, 0);
        out.Flush();
        return 1;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextStats) {
        nextStats = now + std::chrono::milliseconds(250);
        const capstream::TStatistics stats = device.Statistics();
        if (stats.Received != lastStats.Received || stats.Dropped != lastStats.Dropped) {
          capstream::AppendStatistics(out.Buffer(), NowNs(), stats);
          lastStats = stats;
        }
      }
    }
    if (!out.Buffer().empty()) out.Flush();
  }
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "tarnwick-capture: %s\n%s", error.c_str(), UsageText());
    return 2;
  }
  if (options.Help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (options.Version) {
    std::puts("tarnwick-capture " TW_VERSION);
    return 0;
  }
  if (options.Processes != TOptions::TProcesses::None) return RunProcessReports(options);
  return Run(options);
}
