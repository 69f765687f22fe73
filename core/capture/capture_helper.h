// The program's side of the capture helper (tarnwick-capture): starts it on a socket pair,
// reads its answer to the opening, sends it requests and reads its stream. The adapter uses this
// when the process lacks the capture rights; nothing else needs to know.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/capture/capture_stream.h"

namespace tw {

class TCaptureHelper {
 public:
  struct TOpenParams {
    std::string Interface;
    uint32_t SnapLength = 65535;
    size_t BufferSize = 2u << 20;
    int TimeoutMs = 50;
    int LinkType = -1;  // DLT to ask for; -1: the interface's own
    bool SendOnly = false;
  };

  // What the stream delivers, on the reading thread.
  class TVisitor {
   public:
    virtual ~TVisitor() = default;
    virtual void OnPacket(const capstream::TPacket& packet) = 0;
    virtual void OnStatus(const capstream::TStatus& status) = 0;
    virtual void OnStatistics(const capstream::TStatistics& stats) = 0;
    // A block of another type (a local type of a newer helper, for instance).
    virtual void OnBlock(const capstream::TBlock&) {}
  };

  TCaptureHelper() = default;
  ~TCaptureHelper();
  TCaptureHelper(const TCaptureHelper&) = delete;
  TCaptureHelper& operator=(const TCaptureHelper&) = delete;

  struct TOpenResult {
    int Code = 0;  // HNERR_OK or the capture layer's result code
    // The helper's own answer (Ok when it never answered).
    capstream::TStatusCode HelperCode = capstream::TStatusCode::Ok;
    std::string Reason;  // why it failed
    std::string Advice;  // what the user can do about missing rights; empty otherwise
  };
  // Starts the helper at `helperPath` and waits for its answer. Code HNERR_OK: Interface() is
  // set and the helper waits for its first filter (or, send-only, for frames to send).
  TOpenResult Open(const std::string& helperPath, const TOpenParams& params);
  // Starts the helper to report which processes own the sockets that send (and, `received`,
  // that receive) packets, and waits for its answer. Code HNERR_OK: the kernel programs are
  // loaded and reports flow (kSocketEvents blocks, handed to TVisitor::OnBlock); otherwise
  // Reason says why they could not be loaded.
  TOpenResult OpenProcesses(const std::string& helperPath, bool received);
  const capstream::TInterface& Interface() const { return FInterface; }

  // Requests; false when the helper is gone. Their answers come through Read, or through
  // WaitStatus while nobody reads.
  bool SetFilter(bool promiscuous, const std::vector<capstream::TFilterInstruction>& program,
                 uint32_t& sequence);
  bool SendFrame(const uint8_t* data, uint32_t size, uint32_t& sequence);
  // Asks a helper that reports processes for every report made so far; they come before the
  // status of `sequence`.
  bool PollEvents(uint32_t& sequence);
  // Reads the stream until the status of `sequence` comes. The blocks before it go to `others`
  // when given, else they are dropped (this is for the time before capture starts and for
  // send-only helpers).
  bool WaitStatus(uint32_t sequence, capstream::TStatus& status, std::string& error,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10),
                  TVisitor* others = nullptr);

  enum class TReadResult { Data, End, Broken };
  // Reads once (waits for data) and hands every complete block to `visitor`.
  TReadResult Read(TVisitor& visitor);

  // Ends the helper: closes our side of the stream (a Read under way returns End), waits a
  // moment for it to exit and kills it otherwise. Safe to call twice.
  void Close();
  // Closes the stream for reading and writing without waiting: wakes a Read under way.
  void Shutdown();
  // How the helper ended, for messages ("exit status 1", "killed by signal 9"); empty while it
  // runs.
  std::string EndText();

  pid_t Pid() const { return FPid; }

 private:
  TOpenResult Start(const std::string& helperPath, const std::vector<std::string>& arguments,
                    const std::string& subject, bool processes);
  bool Write(const std::vector<uint8_t>& block);
  // Parses the buffered bytes: Broken when the stream is damaged.
  TReadResult Parse(TVisitor& visitor);
  bool FillForOpen(std::chrono::steady_clock::time_point until, std::string& error);

  int FFd = -1;
  pid_t FPid = -1;
  int FExitStatus = -1;
  capstream::TInterface FInterface;
  std::mutex FWriteLock;
  uint32_t FSequence = 0;
  std::vector<uint8_t> FBuffer;
  size_t FStart = 0;  // first unparsed byte of FBuffer
  size_t FEnd = 0;    // end of the bytes read into FBuffer
};

}  // namespace tw
