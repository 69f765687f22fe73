// The helper's end of the stream to the program that started it: one descriptor, pcapng blocks
// out, request blocks in. The capture loop (main.cpp) and the process reports loop
// (process_reports.cpp) share it.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/capture/capture_stream.h"

namespace tw::helper {

// Makes `fd` the helper's only descriptor besides the standard ones, ignores SIGPIPE (and, with
// `control`, the terminal's signals) and checks `fd`: open, and a socket with `control` (requests
// come back on it). False, with a message on stderr, when it is not.
bool TakeParentDescriptor(int fd, bool control);

// Writes `buffer` whole and empties it. A failed write means the parent went away: the helper
// ends there.
void WriteAllOrExit(int fd, std::vector<uint8_t>& buffer);

enum class TParentInput { Gone, Nothing, More };

// Reads what the parent sent, after poll() reported on `fd`, onto the end of `input` (a stream
// that grows past two blocks without making one is dropped). Gone when the parent closed the
// stream or went away.
TParentInput ReadFromParent(const pollfd& fd, std::vector<uint8_t>& input);

// Hands each whole request block at the front of `input` to `each` and removes it; an incomplete
// block stays for the next read. False when the stream is damaged beyond repair.
bool TakeRequestBlocks(std::vector<uint8_t>& input,
                       const std::function<void(const capstream::TBlock&)>& each);

}  // namespace tw::helper
