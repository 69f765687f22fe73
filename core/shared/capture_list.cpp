/*
 * Keeps the program's single list of captured frames: records in FItems, their bytes copied into
 * the arena, and an optional process per frame, keyed by the address of its bytes. The function
 * set with SetFrameSummary fills each appended record's summary fields. StorePacket checks the
 * policy's frame limit first; on overflow it resets the list, saves it to a file and resets it, or
 * stops the capture, before appending. A TRecordRef pairs a byte address with the generation it
 * was taken in, and Clear and Compact raise the generation so that older refs are refused.
 */
#include "core/shared/capture_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/shared/settings.h"

namespace fs = std::filesystem;

namespace tw {

namespace {

// Until a function is set, frames get no summary fields.
std::atomic<TFrameSummaryFn> gFrameSummary{nullptr};

// A frame that cannot be classified keeps the fields set so far; nothing escapes.
void Summarise(TCaptureItem& item) {
  TFrameSummaryFn summarise = gFrameSummary.load(std::memory_order_relaxed);
  if (!summarise) return;
  try {
    summarise(item);
  } catch (...) {
  }
}

}  // namespace

void SetFrameSummary(TFrameSummaryFn summarise) {
  gFrameSummary.store(summarise);
}

TBufferPolicy TBufferPolicy::FromSettings(const TSettings& s) {
  TBufferPolicy p;
  p.MemAllocated = s.MemAllocated;
  p.MemOverflowAction = s.MemOverflowAction;
  p.FolderSaveBuffer = s.FolderSaveBuffer;
  p.RemoveOldFiles = s.RemoveOldFiles;
  p.KeepFiles = s.KeepFiles;
  return p;
}

size_t TCaptureList::Append(const uint8_t* data, uint16_t length, TDateTime time, TRecordRef* ref,
                            TLinkOrigin origin) {
  TListLock<TCaptureList> lock(*this);
  TCaptureItem& item = FItems.emplace_back();
  // N is the position at append time; Insert and Delete move records without renumbering them.
  item.FN = static_cast<uint32_t>(FItems.size() - 1);
  item.FTimeStamp = time;
  item.FBytes = FArena.Store(data, length);
  item.FLength = length;
  item.FLinkOrigin = origin.Value & 0x7F;
  Summarise(item);
  // An empty frame's Store returns the cursor, the same address the next frame's bytes start at; a
  // null pointer in its ref keeps a process from landing on that other frame.
  if (ref) *ref = {length ? item.FBytes : nullptr, FGeneration};
  return FItems.size() - 1;
}

void TCaptureList::SetBytes(size_t index, const uint8_t* data, uint16_t length) {
  TCaptureItem& item = FItems.at(index);
  // The old bytes stay in the arena until Compact; only the process entry moves to the new
  // address.
  const uint8_t* before = item.FBytes;
  item.FBytes = FArena.Store(data, length);
  item.FLength = length;
  // An edited frame keeps its process.
  if (auto it = FProcessOf.find(before); it != FProcessOf.end()) {
    const uint32_t process = it->second;
    FProcessOf.erase(it);
    if (length) FProcessOf[item.FBytes] = process;
  }
}

const TFrameProcess* TCaptureList::ProcessOf(const TCaptureItem& item) const {
  // Empty frames never enter the map (their address may be another frame's), so they are not
  // looked up.
  if (FProcessOf.empty() || item.FLength == 0) return nullptr;
  auto it = FProcessOf.find(item.FBytes);
  return it == FProcessOf.end() ? nullptr : &FProcesses[it->second];
}

void TCaptureList::SetProcessOf(const uint8_t* bytes, const TFrameProcess& process) {
  // Processes are interned under "pid name": frames of the same process share one FProcesses entry
  // and store only its index. Example: pid 412 named worker gives the key "412 worker".
  std::string key = std::to_string(process.Pid);
  key += ' ';
  key += process.Name;
  auto [it, added] = FProcessIndex.try_emplace(std::move(key), FProcesses.size());
  if (added) FProcesses.push_back(process);
  FProcessOf[bytes] = it->second;
}

void TCaptureList::SetProcess(const TCaptureItem& item, const TFrameProcess& process) {
  if (item.FLength) SetProcessOf(item.FBytes, process);
}

bool TCaptureList::SetProcess(const TRecordRef& ref, const TFrameProcess& process) {
  TListLock<TCaptureList> lock(*this);
  // A ref taken before the last Clear or Compact points at bytes freed or moved since; the
  // generation check refuses it, and a null pointer marks an empty frame.
  if (ref.Generation != FGeneration || !ref.Bytes) return false;
  SetProcessOf(ref.Bytes, process);
  return true;
}

TCaptureItem& TCaptureList::Insert(size_t index, const uint8_t* data, uint16_t length,
                                   TDateTime time) {
  // Stored as Append stores it (the lock is re-entrant), then moved to its place.
  const size_t last = Append(data, length, time);
  // Append returned the new last index, so an index past the end leaves the frame last. Example:
  // with 5 frames, inserting at 2 appends at 5, and the rotation moves records 2 to 4 up to 3 to 5
  // and the new one to 2.
  if (index > last) index = last;
  std::rotate(FItems.begin() + static_cast<ptrdiff_t>(index),
              FItems.begin() + static_cast<ptrdiff_t>(last), FItems.end());
  return FItems[index];
}

void TCaptureList::Delete(size_t index) {
  // Out-of-range indexes are ignored. The frame's bytes and process entry stay until Compact drops
  // them.
  if (index < FItems.size()) FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(index));
}

// Copies only the bytes of frames still listed into a fresh arena, dropping those of deleted or
// edited frames, and keys the process map by the new addresses.
void TCaptureList::Compact() {
  TByteArena fresh;
  std::unordered_map<const uint8_t*, uint32_t> processes;
  for (TCaptureItem& item : FItems) {
    const uint8_t* before = item.FBytes;
    item.FBytes = fresh.Store(item.FBytes, item.FLength);
    if (auto it = FProcessOf.find(before); it != FProcessOf.end() && item.FLength)
      processes[item.FBytes] = it->second;
  }
  FArena = std::move(fresh);
  FProcessOf = std::move(processes);
  // Refs to the old bytes become invalid.
  ++FGeneration;
}

void TCaptureList::Clear() {
  TListLock<TCaptureList> lock(*this);
  // The first chunk of records and of bytes stay mapped for the next capture: a buffer that is
  // reset over and over does not pay for fresh memory each time.
  FItems.clear();
  FItems.Trim(1);
  FArena.Clear();
  FProcessOf.clear();
  FProcesses.clear();
  FProcessIndex.clear();
  ++FGeneration;
}

void TCaptureList::SetBufferPolicy(const TBufferPolicy& policy) {
  TListLock<TCaptureList> lock(*this);
  FPolicy = policy;
}

TBufferPolicy TCaptureList::BufferPolicy() {
  TListLock<TCaptureList> lock(*this);
  return FPolicy;
}

void TCaptureList::SetCallbacks(TStoreCallbacks callbacks) {
  TListLock<TCaptureList> lock(*this);
  FCallbacks = std::move(callbacks);
}

TCaptureList& CaptureList() {
  static TCaptureList list;
  return list;
}

TCaptureCounters& CaptureCounters() {
  static TCaptureCounters counters;
  return counters;
}

size_t CaptureListCount() {
  TCaptureList& list = CaptureList();
  // Count is read under the list lock.
  TListLock<TCaptureList> lock(list);
  return list.Count();
}

void ClearCaptureBuffer() {
  TCaptureList& list = CaptureList();
  list.Clear();
  // The capture counters restart with the buffer.
  CaptureCounters().Captured = 0;
  CaptureCounters().Filtered = 0;
  if (list.Callbacks().BufferCleared) list.Callbacks().BufferCleared();
}

std::string BufferFileName(TDateTime time) {
  return FormatDateTime("mmm-dd-yyyy-hh-nn-ss", time) + ".cap";
}

std::string BufferFilePath(const std::string& folder, TDateTime time) {
  std::string base = FormatDateTime("mmm-dd-yyyy-hh-nn-ss", time);
  std::string dir;
  std::error_code ec;
  // A blank or missing folder leaves the name relative to the working folder; trailing slashes are
  // trimmed, but a bare root is kept.
  bool blank = std::all_of(folder.begin(), folder.end(), [](char c) { return c == ' '; });
  if (!blank && fs::is_directory(folder, ec)) {
    dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir != "/") dir += '/';
  }
  std::string path = dir + base + ".cap";
  // A name already taken gets -2, -3 and so on; after 99998 tries the last name is returned even
  // if it exists.
  for (int n = 2; fs::exists(path, ec) && n < 100000; ++n)
    path = dir + base + "-" + std::to_string(n) + ".cap";
  return path;
}

bool IsBufferFileName(const std::string& name) {
  // mmm-dd-yyyy-hh-nn-ss.cap (each letter any one character), optionally with -N before .cap
  static const char mask[] = "xxx-xx-xxxx-xx-xx-xx";
  const size_t m = sizeof mask - 1;
  // Only the mask's dashes are checked; its other 16 characters may be anything. Example: the
  // 20-character stamp followed by "-7.cap" passes, while "-.cap" fails because rest is 1.
  if (name.size() < m + 4 || name.compare(name.size() - 4, 4, ".cap") != 0) return false;
  for (size_t i = 0; i < m; ++i) {
    if (mask[i] == '-' && name[i] != '-') return false;
  }
  size_t rest = name.size() - 4 - m;
  if (rest == 0) return true;
  if (name[m] != '-' || rest < 2) return false;
  for (size_t i = m + 1; i < name.size() - 4; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

void RemoveOldBufferFiles(const std::string& folder, int keepFiles) {
  struct TEntry {
    fs::path Path;
    struct timespec Time;
  };
  std::vector<TEntry> files;
  std::error_code ec;
  fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (!IsBufferFileName(name)) continue;
    struct stat st {};
    if (stat(entry.path().c_str(), &st) != 0) continue;
    files.push_back({entry.path(), st.st_mtim});
  }
  // A negative count keeps no files.
  if (keepFiles < 0) keepFiles = 0;
  if (files.size() <= static_cast<size_t>(keepFiles)) return;
  // Oldest first: by modification time, then by name, "-N" saves of one second in the order
  // they were made (the plain name first, then -2, -3 ... -10).
  auto order = [](const fs::path& path) {
    std::string name = path.filename().string();
    const size_t m = 20;  // "mmm-dd-yyyy-hh-nn-ss"
    uint64_t n = 1;
    // A plain name counts as 1, so it sorts before its -2 save; numbers compare as values ("-10"
    // after "-9"), capped at UINT32_MAX.
    if (name.size() > m + 4) {
      n = 0;
      for (size_t i = m + 1; i < name.size() - 4; ++i)
        n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(name[i] - '0'), UINT32_MAX);
    }
    return std::make_pair(name.substr(0, m), n);
  };
  std::sort(files.begin(), files.end(), [&](const TEntry& a, const TEntry& b) {
    if (a.Time.tv_sec != b.Time.tv_sec) return a.Time.tv_sec < b.Time.tv_sec;
    if (a.Time.tv_nsec != b.Time.tv_nsec) return a.Time.tv_nsec < b.Time.tv_nsec;
    return order(a.Path) < order(b.Path);
  });
  // The oldest files beyond keepFiles are removed; files that could not be stat'ed were never
  // counted.
  size_t excess = files.size() - static_cast<size_t>(keepFiles);
  for (size_t i = 0; i < excess; ++i) fs::remove(files[i].Path, ec);  // failures are dropped too
}

bool StorePacket(const uint8_t* data, uint16_t length, TDateTime time, TRecordRef* ref,
                 TLinkOrigin origin) {
  TCaptureList& list = CaptureList();
  TBufferPolicy policy;
  bool full;
  {
    // Step 1 checks the count in a locked step of its own; the append locks again.
    TListLock<TCaptureList> lock(list);
    // A limit below 1 counts as 1. Example: MemAllocated 0 lets one frame in, and the next one
    // triggers the overflow action.
    full = list.Count() >= static_cast<size_t>(std::max(list.PolicyLocked().MemAllocated, 1));
    // The policy is copied under the lock because the actions below run without it.
    if (full) policy = list.PolicyLocked();
  }
  if (full) {
    TStoreCallbacks& cb = list.Callbacks();
    switch (policy.MemOverflowAction) {
      case moResetBuffer:
        ClearCaptureBuffer();
        break;
      case moSaveToFile: {
        std::string path = BufferFilePath(policy.FolderSaveBuffer, NowDateTime());
        // An empty string means the save worked; without a SaveBuffer callback the save counts as
        // failed.
        std::string error = cb.SaveBuffer ? cb.SaveBuffer(path) : std::string("no capture writer");
        // Old files are pruned whether or not this save worked.
        if (policy.RemoveOldFiles) {
          std::error_code ec;
          bool useFolder =
              !policy.FolderSaveBuffer.empty() && fs::is_directory(policy.FolderSaveBuffer, ec);
          RemoveOldBufferFiles(useFolder ? policy.FolderSaveBuffer : std::string(),
                               policy.KeepFiles);
        }
        // On a failed save the buffer is kept, the capture stopped and this frame dropped.
        if (!error.empty()) {
          if (cb.StopCapture) cb.StopCapture();
          if (cb.ShowError) cb.ShowError("Unable to save the file (" + error + ")");
          return false;
        }
        // The buffer is emptied only after a save that worked, so this frame starts the next
        // buffer.
        ClearCaptureBuffer();
        break;
      }
      default:
        // Any other action stops the capture and drops the frame.
        if (cb.StopCapture) cb.StopCapture();
        return false;
    }
  }
  // Append takes the list lock again on its own.
  list.Append(data, length, time, ref, origin);
  return true;
}

void StoreLoadedPacket(const uint8_t* data, uint16_t length, TDateTime time, TRecordRef* ref,
                       TLinkOrigin origin) {
  // Frames loaded from a file bypass the limit and every overflow action.
  CaptureList().Append(data, length, time, ref, origin);
}

}  // namespace tw
