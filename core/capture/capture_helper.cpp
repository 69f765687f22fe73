/*
 * Runs a capture helper as a child process joined by a socketpair and speaks its block stream.
 * Start spawns it with the child's end as descriptor 3, then reads until a section header and an
 * interface description (or, for process reports, an Ok status) arrive, failing after 15 s.
 * Afterwards SetFilter, SendFrame and PollEvents each draw the next sequence number under
 * FWriteLock and write one block; Read and Parse decode what comes back and hand each block to a
 * visitor, and WaitStatus waits for one sequence's status while passing everything else on.
 * FBuffer holds the unparsed bytes from FStart to FEnd for all readers; Close ends the stream and
 * reaps or kills the process.
 */
#include "core/capture/capture_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/platform/capture_rights.h"
#include "core/shared/sdk_result.h"

namespace tw {

using capstream::TStatusCode;

namespace {

// Large enough for many frames a read, and for the largest block with room to spare.
constexpr size_t kReadBufferSize = 1u << 20;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

// Reads blocks until the status of one sequence number has come.
class TStatusWaiter : public TCaptureHelper::TVisitor {
 public:
  // others may be null; then every block but the awaited status is dropped.
  TStatusWaiter(uint32_t sequence, TCaptureHelper::TVisitor* others)
      : FSequence(sequence), FOthers(others) {}
  void OnPacket(const capstream::TPacket& packet) override {
    if (FOthers) FOthers->OnPacket(packet);
  }
  void OnStatistics(const capstream::TStatistics& stats) override {
    if (FOthers) FOthers->OnStatistics(stats);
  }
  // Only the first status carrying the sequence is kept; a second one with the same number goes to
  // others like any other status.
  void OnStatus(const capstream::TStatus& status) override {
    if (status.Sequence == FSequence && !FDone) {
      FStatus = status;
      FDone = true;
    } else if (FOthers) {
      FOthers->OnStatus(status);
    }
  }
  void OnBlock(const capstream::TBlock& block) override {
    if (FOthers) FOthers->OnBlock(block);
  }
  bool Done() const { return FDone; }
  const capstream::TStatus& Status() const { return FStatus; }

 private:
  uint32_t FSequence;
  TCaptureHelper::TVisitor* FOthers;
  bool FDone = false;
  capstream::TStatus FStatus;
};

// Polls until fd is readable or the deadline passes, recomputing the time left after each EINTR;
// less than 1 ms left counts as timed out. A hang-up also makes poll return, so the following read
// sees the end of the stream.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

// Closing here also reaps the helper or kills it, so no child is left running after the object is
// gone.
TCaptureHelper::~TCaptureHelper() {
  Close();
}

// The child always finds its socket on descriptor 3; a negative LinkType leaves the link type to
// the helper. The interface name is the subject in every failure text.
TCaptureHelper::TOpenResult TCaptureHelper::Open(const std::string& helperPath,
                                                 const TOpenParams& params) {
  std::vector<std::string> args = {"--interface",   params.Interface,
                                   "--fd",          "3",
                                   "--snaplen",     std::to_string(params.SnapLength),
                                   "--buffer-size", std::to_string(params.BufferSize),
                                   "--timeout",     std::to_string(params.TimeoutMs),
                                   "--control"};
  if (params.LinkType >= 0) {
    args.push_back("--link-type");
    args.push_back(std::to_string(params.LinkType));
  }
  if (params.SendOnly) args.push_back("--send-only");
  return Start(helperPath, args, params.Interface, false);
}

// "all" asks for received and sent frames, "sent" for sent only; the open ends on an Ok status
// instead of an interface description.
TCaptureHelper::TOpenResult TCaptureHelper::OpenProcesses(const std::string& helperPath,
                                                          bool received) {
  return Start(helperPath, {"--processes", received ? "all" : "sent", "--fd", "3", "--control"},
               "process attribution", true);
}

TCaptureHelper::TOpenResult TCaptureHelper::Start(const std::string& helperPath,
                                                  const std::vector<std::string>& arguments,
                                                  const std::string& subject, bool processes) {
  TOpenResult result;
  // Every failure closes the socket and the process first, so a failed open leaves nothing behind;
  // the result is returned by copy.
  auto fail = [&](int code, std::string reason, std::string advice = {}) {
    result.Code = code;
    result.Reason = std::move(reason);
    result.Advice = std::move(advice);
    Close();
    return result;
  };
  // Closing first lets one object be started again; the buffer and exit status start fresh each
  // time.
  Close();
  FBuffer.assign(kReadBufferSize, 0);
  FStart = FEnd = 0;
  FExitStatus = -1;

  int pair[2];
  // Both ends are close-on-exec so neither leaks into other spawned programs; the dup2 onto
  // descriptor 3 in the child clears the flag on the child's copy only.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return fail(HNERR_ADAPTER_THREAD,
                "cannot make the capture helper's socket: " + ErrnoText(errno));
  FFd = pair[0];
  int theirs = pair[1];
  if (theirs == 3) {
    // dup2 onto itself would leave close-on-exec set.
    const int moved = fcntl(theirs, F_DUPFD_CLOEXEC, 4);
    close(theirs);
    theirs = moved;
  }

  std::vector<std::string> args = {helperPath};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The helper runs with an empty environment.
  char* envp[] = {nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input and output go to /dev/null; standard error is left as this process has it.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, theirs, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with no blocked signals and these six at their default action, so a SIGPIPE
  // ignored or a signal blocked here does not carry over into the helper.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, helperPath.c_str(), &actions, &attributes, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Dropping this process's copy of the child's end is what makes reads on FFd see the end of the
  // stream once the helper exits.
  close(theirs);
  if (spawned != 0) {
    // Refusals to execute get advice on making the helper runnable; other spawn errors name the
    // path instead.
    if (spawned == EACCES || spawned == EPERM)
      return fail(HNERR_CANNOT_OPEN_ADAPTER,
                  subject + ": cannot run the capture helper (" + ErrnoText(spawned) + ")",
                  HelperNotPermittedAdvice(helperPath));
    return fail(HNERR_CANNOT_OPEN_ADAPTER, subject + ": cannot run the capture helper " +
                                               helperPath + " (" + ErrnoText(spawned) + ")");
  }
  FPid = pid;

  // The answer: a section header, then the interface description or a status saying why not
  // (reporting processes: a status, Ok or why not).
  std::string error;
  // One deadline covers the whole answer, however many reads it takes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  bool haveHeader = false;
  for (;;) {
    capstream::TBlock block;
    size_t size = 0;
    // Incomplete means more bytes are needed; Broken means the bytes can never form a block.
    const auto split = capstream::SplitBlock({FBuffer.data() + FStart, FEnd - FStart}, block, size);
    if (split == capstream::TSplit::Broken) {
      return fail(HNERR_CANNOT_OPEN_ADAPTER, subject + ": the capture helper's answer is damaged");
    }
    if (split == capstream::TSplit::Incomplete) {
      if (!FillForOpen(until, error)) {
        return fail(HNERR_CANNOT_OPEN_ADAPTER, subject + ": " + error);
      }
      continue;
    }
    FStart += size;
    if (!haveHeader) {
      // The first block must be a section header; anything else means the two sides do not share a
      // format.
      if (block.Type != capstream::kSectionHeader || !capstream::DecodeSectionHeader(block.Body))
        return fail(HNERR_CANNOT_OPEN_ADAPTER,
                    subject + ": the capture helper answered in a form not understood");
      haveHeader = true;
      continue;
    }
    // A process report ignores interface descriptions, and any block type not handled below is
    // skipped, so the loop simply reads on.
    if (block.Type == capstream::kInterfaceDescription && !processes) {
      if (!capstream::DecodeInterface(block.Body, FInterface))
        return fail(HNERR_CANNOT_OPEN_ADAPTER,
                    subject + ": the capture helper's answer is damaged");
      result.Code = HNERR_OK;
      return result;
    }
    if (block.Type == capstream::kStatus) {
      capstream::TStatus status;
      if (!capstream::DecodeStatus(block.Body, status))
        return fail(HNERR_CANNOT_OPEN_ADAPTER,
                    subject + ": the capture helper's answer is damaged");
      // The helper's own code is kept even when the open fails, for callers that tell reasons
      // apart.
      result.HelperCode = status.Code;
      if (processes && status.Code == TStatusCode::Ok &&
          status.Request == capstream::TRequest::Open) {
        result.Code = HNERR_OK;
        return result;
      }
      // A link type the helper refuses becomes HNERR_WRONG_DEVICE_TYPE; a permission refusal adds
      // advice about the helper's rights.
      const int code = status.Code == TStatusCode::LinkType ? HNERR_WRONG_DEVICE_TYPE
                                                            : HNERR_CANNOT_OPEN_ADAPTER;
      return fail(code, status.Text,
                  status.Code == TStatusCode::PermissionDenied ? HelperLacksRightsAdvice(helperPath)
                                                               : std::string());
    }
  }
}

// Fails when 1 MiB holds no complete block, when nothing arrives before the deadline, or when the
// stream ends; an interrupted read counts as success so the caller simply tries again.
bool TCaptureHelper::FillForOpen(std::chrono::steady_clock::time_point until, std::string& error) {
  if (FEnd == FBuffer.size()) {
    error = "the capture helper's answer is too long";
    return false;
  }
  if (!WaitReadable(FFd, until)) {
    error = "the capture helper did not answer";
    return false;
  }
  const ssize_t n = read(FFd, FBuffer.data() + FEnd, FBuffer.size() - FEnd);
  if (n > 0) {
    FEnd += static_cast<size_t>(n);
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  // The stream ends just before the process does: give it a moment to be reaped.
  for (int i = 0; i < 50 && EndText().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // After waiting up to 50 × 10 ms = 0.5 s for the process to be reaped, the text can name its
  // exit status or signal.
  const std::string how = EndText();
  error = "the capture helper ended without an answer" + (how.empty() ? "" : " (" + how + ")");
  return false;
}

// The lock is held for the whole block, so blocks from different threads never interleave.
// MSG_NOSIGNAL turns a closed peer into a send error instead of SIGPIPE. False when closed or when
// a send fails part way.
bool TCaptureHelper::Write(const std::vector<uint8_t>& block) {
  std::lock_guard<std::mutex> guard(FWriteLock);
  if (FFd < 0) return false;
  size_t done = 0;
  while (done < block.size()) {
    const ssize_t n = send(FFd, block.data() + done, block.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The sequence is returned to the caller so it can match the helper's status with WaitStatus.
bool TCaptureHelper::SetFilter(bool promiscuous,
                               const std::vector<capstream::TFilterInstruction>& program,
                               uint32_t& sequence) {
  capstream::TFilterRequest request;
  {
    std::lock_guard<std::mutex> guard(FWriteLock);
    request.Sequence = sequence = ++FSequence;
  }
  request.Promiscuous = promiscuous;
  request.Program = program;
  std::vector<uint8_t> block;
  capstream::AppendSetFilter(block, request);
  return Write(block);
}

// Frames longer than the stream's snap length are refused before a sequence number is drawn,
// leaving sequence untouched.
bool TCaptureHelper::SendFrame(const uint8_t* data, uint32_t size, uint32_t& sequence) {
  if (size > capstream::kMaxSnapLength) return false;
  std::vector<uint8_t> block;
  {
    std::lock_guard<std::mutex> guard(FWriteLock);
    sequence = ++FSequence;
  }
  capstream::AppendSendFrame(block, sequence, data, size);
  return Write(block);
}

bool TCaptureHelper::PollEvents(uint32_t& sequence) {
  std::vector<uint8_t> block;
  {
    std::lock_guard<std::mutex> guard(FWriteLock);
    sequence = ++FSequence;
  }
  capstream::AppendPollEvents(block, sequence);
  return Write(block);
}

// The timeout spans all reads together; statuses for other sequences, packets and statistics read
// meanwhile go to others, so nothing read here is lost to the capture path.
bool TCaptureHelper::WaitStatus(uint32_t sequence, capstream::TStatus& status, std::string& error,
                                std::chrono::milliseconds timeout, TVisitor* others) {
  TStatusWaiter waiter(sequence, others);
  const auto until = std::chrono::steady_clock::now() + timeout;
  // Blocks already read may hold the answer.
  if (Parse(waiter) == TReadResult::Broken) {
    error = "the capture helper's stream is damaged";
    return false;
  }
  while (!waiter.Done()) {
    if (!WaitReadable(FFd, until)) {
      error = "the capture helper did not answer";
      return false;
    }
    const TReadResult r = Read(waiter);
    if (r == TReadResult::Broken) {
      error = "the capture helper's stream is damaged";
      return false;
    }
    // The stream may end in the same read that delivered the status, so end only counts as failure
    // while still waiting.
    if (r == TReadResult::End && !waiter.Done()) {
      const std::string how = EndText();
      error = "the capture helper ended" + (how.empty() ? "" : " (" + how + ")");
      return false;
    }
  }
  status = waiter.Status();
  return true;
}

// One read per call, so a blocked reader returns as soon as any bytes arrive. EINTR and EAGAIN
// report Data with nothing parsed, and any other error counts as the end of the stream.
TCaptureHelper::TReadResult TCaptureHelper::Read(TVisitor& visitor) {
  if (FFd < 0) return TReadResult::End;
  // Room for at least one whole block after the unparsed rest.
  if (FBuffer.size() - FEnd < capstream::kMaxBlockSize) {
    std::memmove(FBuffer.data(), FBuffer.data() + FStart, FEnd - FStart);
    FEnd -= FStart;
    FStart = 0;
  }
  const ssize_t n = read(FFd, FBuffer.data() + FEnd, FBuffer.size() - FEnd);
  if (n == 0) return TReadResult::End;
  if (n < 0) return errno == EINTR || errno == EAGAIN ? TReadResult::Data : TReadResult::End;
  FEnd += static_cast<size_t>(n);
  return Parse(visitor);
}

// A packet or status that fails to decode breaks the stream; statistics that fail to decode are
// skipped. Headers and descriptions are ignored and unknown types go to OnBlock.
TCaptureHelper::TReadResult TCaptureHelper::Parse(TVisitor& visitor) {
  while (FStart < FEnd) {
    capstream::TBlock block;
    size_t size = 0;
    const auto split = capstream::SplitBlock({FBuffer.data() + FStart, FEnd - FStart}, block, size);
    if (split == capstream::TSplit::Incomplete) break;
    if (split == capstream::TSplit::Broken) return TReadResult::Broken;
    FStart += size;
    switch (block.Type) {
      case capstream::kEnhancedPacket: {
        capstream::TPacket packet;
        if (!capstream::DecodePacket(block.Body, packet)) return TReadResult::Broken;
        visitor.OnPacket(packet);
        break;
      }
      case capstream::kStatus: {
        capstream::TStatus status;
        if (!capstream::DecodeStatus(block.Body, status)) return TReadResult::Broken;
        visitor.OnStatus(status);
        break;
      }
      case capstream::kInterfaceStatistics: {
        capstream::TStatistics stats;
        if (capstream::DecodeStatistics(block.Body, stats)) visitor.OnStatistics(stats);
        break;
      }
      case capstream::kSectionHeader:
      case capstream::kInterfaceDescription:
        break;
      default:
        visitor.OnBlock(block);
    }
  }
  // Once everything is consumed the offsets return to zero, so the next read starts at the front
  // without moving any bytes.
  if (FStart == FEnd) FStart = FEnd = 0;
  return TReadResult::Data;
}

// Unlike Close it takes no lock and keeps the descriptor valid; it makes reads on FFd see the end
// of the stream and sends fail, which lets another thread stop a blocked reader.
void TCaptureHelper::Shutdown() {
  if (FFd >= 0) shutdown(FFd, SHUT_RDWR);
}

// The descriptor is closed under FWriteLock, so no Write is in the middle of sending on it.
void TCaptureHelper::Close() {
  {
    std::lock_guard<std::mutex> guard(FWriteLock);
    if (FFd >= 0) {
      shutdown(FFd, SHUT_RDWR);
      close(FFd);
      FFd = -1;
    }
  }
  if (FPid <= 0) return;
  // It ends as soon as it sees the stream closed; a helper stuck elsewhere is killed.
  for (int i = 0; i < 100 && EndText().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (EndText().empty()) {
    kill(FPid, SIGKILL);
    int status = 0;
    if (waitpid(FPid, &status, 0) == FPid) FExitStatus = status;
  }
  FPid = -1;
}

// Empty while the process still runs. The status is checked without blocking and cached in
// FExitStatus, and -1 there means not yet known.
std::string TCaptureHelper::EndText() {
  if (FExitStatus < 0 && FPid > 0) {
    int status = 0;
    const pid_t r = waitpid(FPid, &status, WNOHANG);
    if (r == FPid) {
      FExitStatus = status;
    } else if (r < 0 && errno == ECHILD) {
      // A status of 0 reads as "exit status 0".
      FExitStatus = 0;  // reaped elsewhere (SIGCHLD ignored)
    }
  }
  if (FExitStatus < 0) return {};
  if (WIFEXITED(FExitStatus)) return "exit status " + std::to_string(WEXITSTATUS(FExitStatus));
  if (WIFSIGNALED(FExitStatus)) return "killed by signal " + std::to_string(WTERMSIG(FExitStatus));
  return "ended";
}

}  // namespace tw
