/*
 * Reads a capture file's frames in order and stores them in the capture list in bounded batches.
 * ForEachFrameWithProcess opens a reader, turns each frame's comment into a process when it can,
 * calls the handler, refreshes a progress line now and then, and turns exceptions into a message
 * naming the file. ForEachFrame is the same walk with the process dropped. After
 * PrepareCaptureList, TStoreBatches stores each frame through StorePacket and hands full batches
 * to its flush with a running frame count; Finish must be called to flush the last batch.
 */
#include "cli/cli_input.h"

#include <chrono>
#include <climits>
#include <exception>

#include "cli/cli_progress.h"
#include "core/files/capture_reader.h"
#include "core/files/pcapng_writer.h"
#include "core/shared/capture_list.h"

namespace tw::cli {

std::string ForEachFrame(const std::string& fileName, const TFrameHandler& handler) {
  return ForEachFrameWithProcess(
      fileName, [&handler](const uint8_t* data, uint16_t length, TDateTime time,
                           const TFrameProcess*) { return handler(data, length, time); });
}

std::string ForEachFrameWithProcess(const std::string& fileName,
                                    const TFrameProcessHandler& handler) {
  TProgressLine progress;
  // One TFrameProcess is refilled for every frame whose comment names a process, so the pointer
  // given to the handler is only good until the next frame.
  TFrameProcess process;
  try {
    std::unique_ptr<TCaptureReader> reader = OpenCaptureReader(fileName);
    TFrameView frame;
    auto last = std::chrono::steady_clock::now();
    const std::string label = "Reading " + fileName;
    for (uint64_t n = 1; reader->Next(frame); ++n) {
      // A frame with an empty comment or one that does not parse gets a null process.
      const bool named = !frame.Comment.empty() && FrameProcessOfComment(frame.Comment, process);
      if (!handler(frame.Data, frame.Length, frame.Time, named ? &process : nullptr)) break;
      // The clock is read only on every 4096th frame (n = 4096, 8192, …), and the line is redrawn
      // only if more than 100 ms have passed since the last redraw.
      if ((n & 4095) == 0) {
        auto now = std::chrono::steady_clock::now();
        if (now - last > std::chrono::milliseconds(100)) {
          progress.Show({reader->Position(), reader->Size(), label});
          last = now;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return fileName + ": Unable to load the file (Out of memory)";
  } catch (const std::exception& e) {
    return fileName + ": Unable to load the file (" + e.what() + ")";
  }
  // An empty result means success, whether the file ended or the handler returned false.
  return {};
}

void PrepareCaptureList() {
  ClearCaptureBuffer();
  TBufferPolicy policy;
  policy.MemAllocated = INT_MAX;
  policy.MemOverflowAction = 0;
  CaptureList().SetBufferPolicy(policy);
}

namespace {
// A batch stays within the capture list's first arena block, which is kept when the list is
// emptied, so the same memory serves every batch.
constexpr size_t kBatchFrames = 16384;
// 16 << 20 is 16 MiB, or 16777216 bytes.
constexpr size_t kBatchBytes = size_t(16) << 20;
}  // namespace

TStoreBatches::TStoreBatches(TFlush flush) : FFlush(std::move(flush)) {}

void TStoreBatches::Store(const uint8_t* data, uint16_t length, TDateTime time,
                          const TFrameProcess* process) {
  TRecordRef stored;
  // A record reference is asked for only when there is a process to attach to it.
  const bool kept = StorePacket(data, length, time, process ? &stored : nullptr);
  TCaptureList& list = CaptureList();
  // The lock covers the process, the size check, the flush and the Clear, so flush sees the list
  // locked.
  TListLock<TCaptureList> lock(list);
  if (kept && process) list.SetProcess(stored, *process);
  if (list.Count() >= kBatchFrames || list.BytesUsed() >= kBatchBytes) {
    FFlush(FBase);
    // The base moves on by the flushed count: after a first batch of 16384 frames the next batch
    // starts at base 16384.
    FBase += list.Count();
    list.Clear();
  }
}

void TStoreBatches::Finish() {
  TCaptureList& list = CaptureList();
  TListLock<TCaptureList> lock(list);
  // Flush is skipped for an empty list; adding its count of 0 leaves the base unchanged.
  if (list.Count()) FFlush(FBase);
  FBase += list.Count();
  list.Clear();
}

}  // namespace tw::cli
