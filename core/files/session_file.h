// Loading capture files into the capture list (or into an analysis window) and saving the
// capture list, as the Load Capture and Save Capture actions, the recent-file list, the command
// line and the buffer-full policy use them. Runs on the caller's thread; windows come in through
// the callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/files/capture_reader.h"

#include "core/shared/date_time.h"

namespace tw {

// Where SessionLoad delivers frames.
enum TStoreTarget : int {
  stMainSession = 0,   // the capture list, through StorePacket, with the file's time stamps
  stDistrFrames = 1,   // the frame size distribution window
  stHostActivity = 2,  // the host activity window
  stDistrProtos = 3,   // the protocol distribution window
};

// What a progress window shows: a bar from 0 to Max and a label.
struct TProgressInfo {
  uint64_t Position = 0;
  uint64_t Max = 0;
  std::string Label;
};
using TProgressCallback = std::function<void(const TProgressInfo&)>;

struct TLoadCallbacks {
  // Targets other than stMainSession: the window's own frame handler, the one that receives its
  // live frames (bytes, length and how the Ethernet header came about; no time).
  std::function<void(const uint8_t* data, uint16_t length, TLinkOrigin origin)> DeliverFrame;
  // Called once at the start and then whenever more than 50 ms have passed since the last call.
  TProgressCallback Progress;
};

struct TLoadResult {
  bool Ok = true;
  // "Unable to load the file (reason)" when the load failed; frames delivered before the
  // failure stay where they went.
  std::string Error;
  std::string Format;  // CaptureFormatName of the file; empty when it could not be opened
  uint64_t Frames = 0;
  uint64_t Bytes = 0;    // frame bytes delivered
  uint64_t Skipped = 0;  // frames of other network types passed over
  // pcap and pcapng files: the frames of each link type, loaded or skipped.
  std::vector<TLinkTypeCount> LinkTypes;
  TDateTime FirstTime = 0;
  TDateTime LastTime = 0;
};

// Frames without a byte a file may bring into the capture list. Each costs a record (about 50
// bytes) for no byte of the file's but its header: a file of nothing but empty records (16-byte
// pcap records, or a native file of zeros, 10 bytes a record) would take three to five times its
// size in memory. Past this many the file is taken for damaged, as a record cut short is.
constexpr uint64_t kMaxEmptyFrames = 100000;

// Reads every frame of the file and delivers it to the target; only appends (the caller decides
// whether the capture list is emptied first). Loading into the capture list keeps the whole
// file, past the memory buffer's size, which stays as the settings have it; a file with more
// than kMaxEmptyFrames frames of no bytes stops there with an error, the frames before it loaded.
TLoadResult SessionLoad(const std::string& fileName, TStoreTarget target,
                        const TLoadCallbacks& callbacks = {});

struct TSaveResult {
  bool Ok = true;
  std::string Error;   // the failure's message, for the error box
  std::string Reason;  // the system's own text for the failure ("No space left on device")
};

// The formats the capture list is saved in.
enum class TSaveFormat { Native, Pcap, PcapNg };

// The format a file name's extension asks for (".cap", ".pcap", ".pcapng", any letter case);
// nothing for any other name.
std::optional<TSaveFormat> SaveFormatOfExtension(const std::string& fileName);
// The same, or `fallback` for any other name.
TSaveFormat SaveFormatOfFileName(const std::string& fileName, TSaveFormat fallback);

// "There is no data in the current capture": an empty capture list is neither saved nor reported.
inline constexpr const char* kMsgNoData = "There is no data in the current capture";

// Writes the whole capture list in the given format, holding the list's lock for the whole
// write. Progress every 500 records. The file is written under a temporary name and renamed over
// `fileName` when complete: a failed save leaves an existing file as it was and no partial one.
// An empty list fails with kMsgNoData.
TSaveResult SessionSave(const std::string& fileName, TSaveFormat format,
                        const TProgressCallback& progress = {});
// The same, native or (`asPcap`) libpcap.
TSaveResult SessionSave(const std::string& fileName, bool asPcap,
                        const TProgressCallback& progress = {});

// The buffer-full policy "Save to a file": saves the capture list natively without progress;
// returns an empty text on success, else the system's reason.
std::string SaveCaptureBuffer(const std::string& fileName);
// Installs SaveCaptureBuffer as the capture list's SaveBuffer callback (touching nothing else).
void InstallBufferSaver();

}  // namespace tw
