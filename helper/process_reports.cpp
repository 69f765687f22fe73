#include "helper/process_reports.h"

#include <poll.h>
#include <signal.h>
#include <sys/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/capture/capture_stream.h"
#include "core/platform/socket_events.h"
#include "helper/privileges.h"

#ifndef TW_VERSION
#define TW_VERSION "0"
#endif

namespace tw::helper {

namespace {

using capstream::TRequest;
using capstream::TStatus;
using capstream::TStatusCode;

// Writes everything or ends the process: a failed write means the parent went away.
void WriteAll(int fd, std::vector<uint8_t>& buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = write(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);
    done += static_cast<size_t>(n);
  }
  buffer.clear();
}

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
      if (FOut.size() > (1u << 20)) WriteAll(FFd, FOut);
    } while (at < FEvents.size());
  }

  // Answers the requests at the front of `input`; false when the stream is damaged.
  bool TakeRequests(std::vector<uint8_t>& input) {
    size_t at = 0;
    while (at < input.size()) {
      capstream::TBlock block;
      size_t size = 0;
      const auto split = capstream::SplitBlock({input.data() + at, input.size() - at}, block, size);
      if (split == capstream::TSplit::Incomplete) break;
      if (split == capstream::TSplit::Broken) {
        Status({0, TRequest::Events, TStatusCode::BadRequest, "the request stream is damaged"});
        return false;
      }
      at += size;
      uint32_t sequence = 0;
      if (block.Type == capstream::kPollEvents &&
          capstream::DecodePollEvents(block.Body, sequence)) {
        // Every report made before the request was read goes out before its answer.
        Drain(true);
        Status({sequence, TRequest::Events, TStatusCode::Ok, {}});
      } else {
        Status({0, TRequest::Events, TStatusCode::BadRequest, "unknown or damaged request"});
      }
    }
    input.erase(input.begin(), input.begin() + static_cast<ptrdiff_t>(at));
    return true;
  }

  void Status(const TStatus& status) { capstream::AppendStatus(FOut, status); }
  void Flush() {
    if (!FOut.empty()) WriteAll(FFd, FOut);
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
  IgnoreTerminalSignals();
  signal(SIGPIPE, SIG_IGN);
  CloseOtherDescriptors(o.Fd);
  struct stat st {};
  if (fstat(o.Fd, &st) != 0) {
    std::fprintf(stderr, "tarnwick-capture: descriptor %d is not open\n", o.Fd);
    return 2;
  }
  if (!S_ISSOCK(st.st_mode)) {
    std::fprintf(stderr, "tarnwick-capture: --control needs a socket as descriptor %d\n", o.Fd);
    return 2;
  }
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
    WriteAll(o.Fd, head);
    return 1;
  }
  capstream::AppendStatus(head, {0, TRequest::Open, TStatusCode::Ok, {}});
  WriteAll(o.Fd, head);

  TReporter reporter(o.Fd, *source);
  std::vector<uint8_t> input;
  for (;;) {
    // Wakes for requests and for reports; now and then besides, for the count of lost ones.
    pollfd fds[2] = {{o.Fd, POLLIN, 0}, {source->Descriptor(), POLLIN, 0}};
    const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, 1000);
    if (ready < 0 && errno != EINTR) return 1;
    // The kernel's reports first: a poll request read now must find them all sent.
    reporter.Drain(false);
    if (fds[0].revents & POLLIN) {
      uint8_t chunk[4096];
      const ssize_t n = read(o.Fd, chunk, sizeof chunk);
      if (n == 0) return 0;  // the parent closed the stream or went away
      if (n > 0) {
        input.insert(input.end(), chunk, chunk + n);
        if (input.size() > 2 * capstream::kMaxBlockSize) input.clear();
        if (!reporter.TakeRequests(input)) {
          reporter.Flush();
          return 1;
        }
      } else if (errno != EINTR && errno != EAGAIN) {
        return 0;
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return 0;
    }
    reporter.Flush();
  }
}

}  // namespace tw::helper
