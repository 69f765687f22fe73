// The process-wide capture list: every kept frame, in the packet list's order, appended only
// through StorePacket, which also applies the memory-buffer limit and its buffer-full policy.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/shared/byte_arena.h"
#include "core/shared/capture_item.h"
#include "core/shared/lockable_list.h"
#include "core/shared/record_vector.h"

namespace tw {

struct TSettings;

// Works out a stored frame's list values (type word, protocol path, addresses, ports). The
// capture list sits below the decoders, so the one that reads protocols (the decoders'
// FrameSummary) is installed by the engine at start-up; without one a record keeps its defaults.
using TFrameSummaryFn = void (*)(TCaptureItem& item);
void SetFrameSummary(TFrameSummaryFn summarise);

// What StorePacket does when the list holds MemAllocated frames.
struct TBufferPolicy {
  int MemAllocated = 1000;    // frames
  int MemOverflowAction = 0;  // 0 stop capture, 1 reset the buffer, 2 save to a file
  std::string FolderSaveBuffer;
  bool RemoveOldFiles = false;
  int KeepFiles = 100;

  static TBufferPolicy FromSettings(const TSettings& settings);
};

// What the engine cannot do itself: the program installs these. They may be called on the
// capture thread, so whatever touches a window must be carried to the user-interface thread.
struct TStoreCallbacks {
  // Policy "stop capture" (and a failed buffer save): detach the capture's frame handler and
  // have the main window switch capture off.
  std::function<void()> StopCapture;
  // The user-interface side of ClearCaptureBuffer: empty the hex view, the decode tree and the
  // buffer meter (unless output is suspended).
  std::function<void()> BufferCleared;
  // Policy "save to a file": write the whole list to `path` in the native format, without a
  // progress window or message; on failure delete the partial file and return the system's
  // reason. Empty means success.
  std::function<std::string(const std::string& path)> SaveBuffer;
  // A message for the user ("Unable to save the file (...)").
  std::function<void(const std::string& message)> ShowError;
};

// Names a stored record across later changes of the list (sorting, inserting and removing
// others) until the list is emptied or compacted.
struct TRecordRef {
  const uint8_t* Bytes = nullptr;
  uint64_t Generation = 0;
};

// The local process that sent or received a stored frame (a live capture with process
// attribution, a pcapng file that names it): its identifier and its name (the executable's
// file name, or its command name).
struct TFrameProcess {
  uint32_t Pid = 0;
  std::string Name;
};

// Counters of the live capture: frames seen and frames the filter kept.
struct TCaptureCounters {
  std::atomic<uint64_t> Captured{0};
  std::atomic<uint64_t> Filtered{0};
};

class TCaptureList : public TLockableList<TCaptureItem, TRecordVector<TCaptureItem>> {
 public:
  TCaptureList() = default;

  // Appends a copy of the frame (under the lock) and runs the installed frame summary (see
  // SetFrameSummary); returns the record's
  // index. The buffer limit is not checked here: that is StorePacket's job.
  size_t Append(const uint8_t* data, uint16_t length, TDateTime time, TRecordRef* ref = nullptr,
                TLinkOrigin origin = {});
  // Replaces a record's bytes (packet editor); the caller re-runs FrameSummary. Needs the lock.
  void SetBytes(size_t index, const uint8_t* data, uint16_t length);
  // Inserts a new record at `index` (paste); needs the lock. Returns a reference to it.
  TCaptureItem& Insert(size_t index, const uint8_t* data, uint16_t length, TDateTime time);
  // Removes records (cut, refilter); their bytes stay in the arena until Compact or Clear.
  void Delete(size_t index);
  // Keeps only the records for which keep(item) is true, in one pass. Needs the lock.
  template <class Keep>
  size_t RemoveIf(Keep&& keep);
  // Copies the bytes of the remaining records into fresh blocks, freeing the space of removed
  // or replaced frames. Needs the lock.
  void Compact();
  // Empties the list (frees every record). Takes the lock.
  void Clear();

  // Bytes of frame data held and reserved.
  size_t BytesUsed() const { return FArena.BytesUsed(); }
  size_t BytesReserved() const { return FArena.BytesReserved(); }

  void SetBufferPolicy(const TBufferPolicy& policy);
  TBufferPolicy BufferPolicy();
  // The policy itself; needs the lock.
  const TBufferPolicy& PolicyLocked() const { return FPolicy; }
  void SetCallbacks(TStoreCallbacks callbacks);
  TStoreCallbacks& Callbacks() { return FCallbacks; }

  // Processes of records, kept beside them (most captures have none): the process of a record,
  // null when it is not known; needs the lock.
  const TFrameProcess* ProcessOf(const TCaptureItem& item) const;
  // Whether any record has a process; needs the lock.
  bool HasProcesses() const { return !FProcessOf.empty(); }
  // Sets the process of a record (a record without bytes has none); needs the lock.
  void SetProcess(const TCaptureItem& item, const TFrameProcess& process);
  // Sets the process of the record `ref` names; false when the list was emptied or compacted
  // since. Takes the lock.
  bool SetProcess(const TRecordRef& ref, const TFrameProcess& process);

 private:
  void SetProcessOf(const uint8_t* bytes, const TFrameProcess& process);

  TByteArena FArena;
  TBufferPolicy FPolicy;
  TStoreCallbacks FCallbacks;
  // Records' processes by the records' bytes (which no other record shares), each process kept
  // once.
  std::unordered_map<const uint8_t*, uint32_t> FProcessOf;
  std::vector<TFrameProcess> FProcesses;
  std::unordered_map<std::string, uint32_t> FProcessIndex;
  uint64_t FGeneration = 0;  // emptied or compacted this often
};

template <class Keep>
size_t TCaptureList::RemoveIf(Keep&& keep) {
  size_t kept = 0;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (keep(FItems[i])) {
      if (kept != i) FItems[kept] = FItems[i];
      ++kept;
    }
  }
  size_t removed = FItems.size() - kept;
  FItems.resize(kept);
  return removed;
}

// The process-wide capture list and counters.
TCaptureList& CaptureList();
TCaptureCounters& CaptureCounters();

// Stores a copy of a frame with its time stamp, applying the buffer-full policy first.
// Returns true when the frame was stored.
// `ref`, when given, names the stored record.
bool StorePacket(const uint8_t* data, uint16_t length, TDateTime time, TRecordRef* ref = nullptr,
                 TLinkOrigin origin = {});
// Stores a frame of a capture file being loaded: a file is loaded whole, past the memory buffer's
// size, and neither the size nor the buffer-full policy changes (a live capture running beside
// the load meets its policy at its next frame).
void StoreLoadedPacket(const uint8_t* data, uint16_t length, TDateTime time,
                       TRecordRef* ref = nullptr, TLinkOrigin origin = {});
// The list's count, read under the lock.
size_t CaptureListCount();
// Empties the list, resets the counters and calls the BufferCleared callback.
void ClearCaptureBuffer();

// Name of a buffer file for the given local time: "mmm-dd-yyyy-hh-nn-ss.cap".
std::string BufferFileName(TDateTime time);
// Where a buffer file goes: into `folder` when it names an existing folder, else the bare name
// (the current directory). When the name is taken (several saves in one second), "-2", "-3" ...
// is added before ".cap".
std::string BufferFilePath(const std::string& folder, TDateTime time);
// True for names of buffer files: "mmm-dd-yyyy-hh-nn-ss.cap" where each letter stands for any one
// character, optionally with "-N" before ".cap".
bool IsBufferFileName(const std::string& name);
// Deletes the oldest buffer files of `folder` (the current directory when empty) until at most
// `keepFiles` remain. Other files are never touched.
void RemoveOldBufferFiles(const std::string& folder, int keepFiles);

}  // namespace tw
