// The loopback monitor's capture file (".lcap"): the signature "LCP", the version byte 2, the
// number of records (never 0), then the records back to back up to the end of the file, all
// little-endian:
//   time stamp (double, days since 1899-12-30, local time), process identifier (u32),
//   name length N (i32) and N bytes of UTF-8 name, direction (u8: 0 local to remote, 1 remote to
//   local), protocol (i32), local and remote IPv4 address (4 bytes each, network order), local
//   and remote port (u16), payload length M (i32) and M payload bytes.
// A length of 0 or less means no bytes follow. The header's count does not limit the reading.
// A list that holds IPv6 packets is written as version 3, which differs in one place: the
// addresses are preceded by their family (u8, 4 or 6) and take 4 or 16 bytes each. Lists of
// IPv4 packets stay version 2, which every reader of the format takes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/tools/loopback_session.h"

namespace tw {

// A payload longer than this is refused: no IPv4 packet carries more.
constexpr int32_t kLcapMaxPayload = 65535;

// "Unsupported format or the file is corrupted".
extern const char* const kLcapUnsupportedText;

// Progress: records done so far and the total (for reading, the header's count).
using TLcapProgress = std::function<void(uint32_t done, uint32_t total)>;

// "Saving, %u of %u packets stored" and "Processing, %u of %u packets loaded".
std::string LcapSaveProgressText(uint32_t done, uint32_t total);
std::string LcapLoadProgressText(uint32_t done, uint32_t total);

// Writes every packet of the list (in list order, under its lock). The file is written under a
// temporary name beside the target and renamed over it once complete, so a failed save leaves
// any previous file as it was and no partial file behind. An empty list is refused. Throws
// TError naming the file and the reason.
void WriteLcapFile(const std::string& fileName, TLBSessionList& packets,
                   const TLcapProgress& progress = {});
// The file's bytes (what WriteLcapFile writes).
std::string LcapBytes(TLBSessionList& packets);

struct TLcapLoad {
  bool Ok = true;
  std::string Error;  // why the reading stopped; records read before stay in the list
  uint32_t HeaderCount = 0;
  size_t Loaded = 0;
};

// Appends the file's records to the list, numbered from the list's count + 1, under its lock.
// Wrong signature, version or a zero count: Error is kLcapUnsupportedText and nothing is added.
// A record cut short, or whose name or payload length runs past the end of the file (or a
// payload above kLcapMaxPayload), ends the reading with an error; the records before it stay.
TLcapLoad ReadLcapFile(const std::string& fileName, TLBSessionList& packets,
                       const TLcapProgress& progress = {});
TLcapLoad ReadLcapBytes(std::span<const uint8_t> bytes, TLBSessionList& packets,
                        const TLcapProgress& progress = {});

}  // namespace tw
