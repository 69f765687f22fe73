// Capture files for tarnwick-cli, frame by frame: the bytes, length and time stamp of each
// frame, in file order. The commands store each frame through StorePacket, as the program does
// when it loads a capture, so they show exactly what the packet list would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/shared/capture_list.h"
#include "core/shared/date_time.h"

namespace tw::cli {

// Called for each frame; the bytes are valid during the call. Returning false stops the read.
using TFrameHandler = std::function<bool(const uint8_t* data, uint16_t length, TDateTime time)>;

// Reads the file's frames in order (progress on a terminal). Returns the message for the user,
// naming the file, or an empty text when the file was read to its end (or the handler stopped
// it). Files of other link types than Ethernet are refused, not read as Ethernet.
std::string ForEachFrame(const std::string& fileName, const TFrameHandler& handler);

// The same, with the process the file names for each frame (a pcapng packet comment "PID 1234
// curl", as the program writes them); null for a frame without one.
using TFrameProcessHandler = std::function<bool(const uint8_t* data, uint16_t length,
                                                TDateTime time, const TFrameProcess* process)>;
std::string ForEachFrameWithProcess(const std::string& fileName,
                                    const TFrameProcessHandler& handler);

// Empties the capture list and lifts its memory-buffer limit, so that no frame is dropped.
void PrepareCaptureList();

// Stores frames through StorePacket and hands them on in batches: whenever the list holds
// enough frames (and at the end), `flush` gets the list (locked) and the number of frames that
// were stored before this batch, and the list is emptied afterwards. Memory stays bounded while
// the records' numbers go on counting across batches (N = base + record's number).
class TStoreBatches {
 public:
  using TFlush = std::function<void(uint64_t base)>;
  explicit TStoreBatches(TFlush flush);
  // Stores one frame (with its process, when known); flushes when the batch is full.
  void Store(const uint8_t* data, uint16_t length, TDateTime time,
             const TFrameProcess* process = nullptr);
  // Flushes what is left.
  void Finish();

 private:
  TFlush FFlush;
  uint64_t FBase = 0;
};

}  // namespace tw::cli
