#include "helper/process_reports.h"

#include <poll.h>
#include <sys/capability.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/capture/capture_stream.h"
#include "core/platform/socket_events.h"
#include "helper/parent_stream.h"
#include "helper/privileges.h"

#ifndef TW_VERSION
#define TW_VERSION "0"
#endif

namespace tw::helper {

namespace {

using capstream::TRequest;
using capstream::TStatus;
using capstream::TStatusCode;

// The rights the kernel programs need that this process lacks, as "CAP_BPF and CAP_PERFMON".
std::string MissingRights() {
  const struct {
    cap_value_t Value;
    const char* Name;
  } needed[] = {
      {CAP_BPF, "CAP_BPF"}, {CAP_PERFMON, "CAP_PERFMON"}, {CAP_NET_ADMIN, "CAP_NET_ADMIN"}};
  std::string missing;
  cap_t caps = cap_get_proc();
  for (const auto& n : needed) {
    cap_flag_value_t value = CAP_CLEAR;
    if (caps && cap_get_flag(caps, n.Value, CAP_EFFECTIVE, &value) == 0 && value == CAP_SET)
      continue;
    missing += (missing.empty() ? "" : " and ") + std::string(n.Name);
  }
  if (caps) cap_free(caps);
  return missing;
}

class TReporter {
 public:
  TReporter(int fd, TSocketEventSource& source) : FFd(fd), FSource(source) {}

  // Takes the kernel's reports made so far and queues them for the parent. Without reports, a
  // block goes out only when `always` (the answer to a poll) or when more were lost.
  void Drain(bool always) {
    FEvents.clear();
    FSource.Poll(FEvents);
    const uint64_t lost = FSource.Lost();
    if (FEvents.empty() && !always && lost == FLost) return;
    FLost = lost;
    size_t at = 0;
    do {
      const size_t n = std::min<size_t>(FEvents.size() - at, capstream::kMaxEventsPerBlock);
      capstream::AppendSocketEvents(FOut, lost, {FEvents.data() + at, n});
      at += n;
      if (FOut.size() > (1u << 20)) WriteAllOrExit(FFd, FOut);
    } while (at < FEvents.size());
  }

  // Answers the requests at the front of `input`; false when the stream is damaged.
  bool TakeRequests(std::vector<uint8_t>& input) {
    const bool sound = TakeRequestBlocks(input, [&](const capstream::TBlock& block) {
      uint32_t sequence = 0;
      if (block.Type == capstream::kPollEvents &&
          capstream::DecodePollEvents(block.Body, sequence)) {
        // Every report made before the request was read goes out before its answer.
        Drain(true);
        Status({sequence, TRequest::Events, TStatusCode::Ok, {}});
      } else {
        Status({0, TRequest::Events, TStatusCode::BadRequest, "unknown or damaged request"});
      }
    });
    if (!sound)
      Status({0, TRequest::Events, TStatusCode::BadRequest, "the request stream is damaged"});
    return sound;
  }

  void Status(const TStatus& status) { capstream::AppendStatus(FOut, status); }
  void Flush() {
    if (!FOut.empty()) WriteAllOrExit(FFd, FOut);
  }

 private:
  int FFd;
  TSocketEventSource& FSource;
  std::vector<TSocketEvent> FEvents;
  std::vector<uint8_t> FOut;
  uint64_t FLost = 0;
};

}  // namespace

int RunProcessReports(const TOptions& o) {
  if (!TakeParentDescriptor(o.Fd, true)) return 2;
  std::vector<uint8_t> head;
  capstream::AppendSectionHeader(head, "tarnwick-capture " TW_VERSION);

  // Loading and attaching need the rights; reading the reports afterwards does not (the
  // programs stay attached while their links are open, the ring buffer stays mapped).
  std::string why;
  const std::string missing = MissingRights();
  std::unique_ptr<TSocketEventSource> source = OpenKernelSocketEvents(
      TSocketEventOptions{.Received = o.Processes == TOptions::TProcesses::All}, why);
  std::string error;
  if (!DropCapabilities(error) && source) {
    source.reset();
    why = error;
  }
  if (!source) {
    TStatus failed{0, TRequest::Open, TStatusCode::Failed, why};
    if (!missing.empty()) {
      failed.Code = TStatusCode::PermissionDenied;
      failed.Text = "the capture helper lacks " + missing + " (" + why + ")";
    }
    capstream::AppendStatus(head, failed);
    WriteAllOrExit(o.Fd, head);
    return 1;
  }
  capstream::AppendStatus(head, {0, TRequest::Open, TStatusCode::Ok, {}});
  WriteAllOrExit(o.Fd, head);

  TReporter reporter(o.Fd, *source);
  std::vector<uint8_t> input;
  for (;;) {
    // Wakes for requests and for reports; now and then besides, for the count of lost ones.
    pollfd fds[2] = {{o.Fd, POLLIN, 0}, {source->Descriptor(), POLLIN, 0}};
    const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, 1000);
    if (ready < 0 && errno != EINTR) return 1;
    // The kernel's reports first: a poll request read now must find them all sent.
    reporter.Drain(false);
    const TParentInput in = ReadFromParent(fds[0], input);
    if (in == TParentInput::Gone) return 0;
    if (in == TParentInput::More && !reporter.TakeRequests(input)) {
      reporter.Flush();
      return 1;
    }
    reporter.Flush();
  }
}

}  // namespace tw::helper
