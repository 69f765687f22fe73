// libpcap files, read and written through libpcap.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/shared/date_time.h"

namespace tw {

class TCaptureList;

// Writes every record of the list (the caller holds its lock) as a microsecond pcap file of
// Ethernet frames, each with its own time stamp. `progress` is called for every record index
// that is a multiple of 500. The file is written under a temporary name and put in place when
// complete (TAtomicFile). Throws TError (TFileError for system failures).
void WritePcapFile(const std::string& fileName, const TCaptureList& list,
                   const std::function<void(size_t index)>& progress);

}  // namespace tw
