// Joining capture files into one and cutting one into numbered pieces, on files only (the capture
// list is not touched). Inputs may be of any format the program reads (native CAP, pcap, pcapng,
// snoop, Network Monitor); what is written is always native: a native input's records are copied
// byte for byte, the frames of other formats become native records with their time stamps.
// Outputs are written under a temporary name and renamed when complete, so a failure never leaves
// a half-written file that looks like a capture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/files/session_file.h"

namespace tw {

struct TCaptureInfo {
  // Native files: "CAP", version 1 and a non-zero record count; other formats: readable to the end
  bool Valid = false;
  uint64_t Size = 0;  // bytes
  int32_t Count = 0;  // the header's record count; for other formats the frames counted
};

// Examines a file: a native file's header, or every frame of a file of another format; any read
// failure answers not valid.
TCaptureInfo ReadCaptureInfo(const std::string& fileName);
// "Size: %.2f MB\r\nPackets: %d", or "File is corrupt or unreadable".
std::string CaptureInfoText(const TCaptureInfo& info);

// Copies every record of `files`, in order, into `output` and writes the total count into its
// header. Progress: a bar over the files, "Processing file %d of %d". Throws TError with the
// user's message ("No capture files to merge", "You cannot merge a capture file into itself: ",
// "Unsupported format or the file '%s' is corrupt", kMsgNoData when the inputs hold no record,
// read and write failures). An input is the output when both are the same file (device and
// inode), whatever their names. Returns the
// number of records written. An input of another format that cannot be read fails with the
// corrupt-file message followed by the reader's reason in parentheses.
uint64_t MergeCaptureFiles(const std::vector<std::string>& files, const std::string& output,
                           const TProgressCallback& progress = {});

// The chunk limit of the Split page: `value` KB or MB.
uint64_t SplitChunkLimit(uint32_t value, bool megabytes);
// "%.4d.%s": the piece number and the input's file name without its folder (with the extension
// .cap when the input is of another format).
std::string SplitPieceName(uint32_t number, const std::string& inputFile);

// Cuts `file` into pieces in `folder`: each piece takes records until the sum of their sizes
// (frame length + 10 each) reaches `chunkLimit`; a record is never cut. Progress: a bar over the
// input's bytes, at most every 500 ms, "Writing file NAME". Returns the pieces' paths. On a
// failure the pieces completed before stay; the one being written is removed.
std::vector<std::string> SplitCaptureFile(const std::string& file, const std::string& folder,
                                          uint64_t chunkLimit,
                                          const TProgressCallback& progress = {});

}  // namespace tw
