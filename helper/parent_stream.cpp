/*
 * Carries the helper's side of the descriptor it shares with its parent. TakeParentDescriptor runs
 * once at start. After that, each poll wakeup passes through ReadFromParent and, when that returns
 * More, through TakeRequestBlocks on the same `input` buffer, so a block split across reads is
 * completed by a later call. Writes go through WriteAllOrExit, which ends the process once the
 * parent is gone.
 */
#include "helper/parent_stream.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "helper/privileges.h"

namespace tw::helper {

bool TakeParentDescriptor(int fd, bool control) {
  if (control) IgnoreTerminalSignals();
  // With SIGPIPE ignored, a write to a closed peer fails with an error instead of killing the
  // process, and WriteAllOrExit turns that error into a quiet exit.
  signal(SIGPIPE, SIG_IGN);
  CloseOtherDescriptors(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    std::fprintf(stderr, "tarnwick-capture: descriptor %d is not open\n", fd);
    return false;
  }
  if (control && !S_ISSOCK(st.st_mode)) {
    std::fprintf(stderr, "tarnwick-capture: --control needs a socket as descriptor %d\n", fd);
    return false;
  }
  return true;
}

void WriteAllOrExit(int fd, std::vector<uint8_t>& buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = write(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write or any error other than EINTR means the parent is gone. _exit ends at once
    // with status 0, skipping destructors and stdio flushing.
    if (n <= 0) _exit(0);
    done += static_cast<size_t>(n);
  }
  buffer.clear();
}

TParentInput ReadFromParent(const pollfd& fd, std::vector<uint8_t>& input) {
  if (fd.revents & POLLIN) {
    uint8_t chunk[65536];
    const ssize_t n = read(fd.fd, chunk, sizeof chunk);
    if (n == 0) return TParentInput::Gone;  // the parent closed the stream or went away
    if (n < 0)
      return errno == EINTR || errno == EAGAIN ? TParentInput::Nothing : TParentInput::Gone;
    input.insert(input.end(), chunk, chunk + n);
    // Input that piles up past two maximum-size blocks without being consumed is discarded whole,
    // which bounds memory.
    if (input.size() > 2 * capstream::kMaxBlockSize) input.clear();
    return TParentInput::More;
  }
  return fd.revents & (POLLHUP | POLLERR | POLLNVAL) ? TParentInput::Gone : TParentInput::Nothing;
}

bool TakeRequestBlocks(std::vector<uint8_t>& input,
                       const std::function<void(const capstream::TBlock&)>& each) {
  size_t at = 0;
  bool sound = true;
  while (at < input.size()) {
    capstream::TBlock block;
    size_t size = 0;
    const auto split = capstream::SplitBlock({input.data() + at, input.size() - at}, block, size);
    if (split == capstream::TSplit::Incomplete) break;
    if (split == capstream::TSplit::Broken) {
      sound = false;
      break;
    }
    at += size;
    each(block);
  }
  // Only whole blocks are erased here. An Incomplete tail, or the bytes where a Broken block
  // starts, stay at the front of `input`.
  input.erase(input.begin(), input.begin() + static_cast<ptrdiff_t>(at));
  return sound;
}

}  // namespace tw::helper
