// The command line of tarnwick-capture. It takes only what opening an interface needs; anything
// else is refused. Every value is checked here, before the program uses any of its rights.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/capture/capture_stream.h"

namespace tw::helper {

struct TOptions {
  std::string Interface;           // --interface NAME (-i)
  int Fd = -1;                     // --fd N: where the stream goes (and requests come from)
  uint32_t SnapLength = 65535;     // --snaplen N
  uint32_t BufferSize = 2u << 20;  // --buffer-size BYTES: the kernel's capture buffer
  int TimeoutMs = 50;              // --timeout MS: the longest a frame waits in the kernel
  bool Promiscuous = false;        // --promiscuous
  bool HaveFilter = false;         // --filter PROGRAM given
  std::vector<capstream::TFilterInstruction> Filter;
  int LinkType = -1;      // --link-type DLT: ask libpcap for this link type
  bool SendOnly = false;  // --send-only: take no frames in, only send
  bool Control = false;   // --control: the descriptor is a socket that also takes requests
  // --processes sent|all: report which processes own the sockets that send (and, with all,
  // that receive) packets, in place of capturing an interface.
  enum class TProcesses { None, Sent, All } Processes = TProcesses::None;
  bool Help = false;
  bool Version = false;
};

// Parses argv[1..]. Returns false with `error` set on any unknown, repeated or bad argument.
bool ParseOptions(int argc, const char* const* argv, TOptions& options, std::string& error);

// A classic BPF program in the form "tcpdump -ddd" prints: the instruction count, then four
// numbers an instruction (code jt jf k), separated by commas, blanks or line breaks.
bool ParseFilterProgram(const std::string& text, std::vector<capstream::TFilterInstruction>& out,
                        std::string& error);

const char* UsageText();

}  // namespace tw::helper
