// pcapng files as the program writes them: one section in the machine's byte order, one Ethernet
// interface with nanosecond time stamps, one Enhanced Packet Block a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tw {

class TCaptureList;

// Writes every record of the list (the caller holds its lock), each with its own time stamp.
// `progress` is called for every record index that is a multiple of 500. The file appears under
// its name only once it is complete. Throws TFileError for system failures.
void WritePcapNgFile(const std::string& fileName, const TCaptureList& list,
                     const std::function<void(size_t index)>& progress);

}  // namespace tw
