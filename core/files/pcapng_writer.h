// pcapng files as the program writes them: one section in the machine's byte order, one Ethernet
// interface with nanosecond time stamps, one Enhanced Packet Block a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tw {

class TCaptureList;
struct TFrameProcess;

// The comment of a frame whose process is known, as other tools show it: "PID 1234 curl".
std::string FrameProcessComment(const TFrameProcess& process);
// The process such a comment names; false for any other comment.
bool FrameProcessOfComment(std::string_view comment, TFrameProcess& process);

// Writes every record of the list (the caller holds its lock), each with its own time stamp and,
// for a record whose process is known, the process as the packet's comment.
// `progress` is called for every record index that is a multiple of 500. The file appears under
// its name only once it is complete. Throws TFileError for system failures.
void WritePcapNgFile(const std::string& fileName, const TCaptureList& list,
                     const std::function<void(size_t index)>& progress);

}  // namespace tw
