// The three reports of the current capture: a columned text report, the packet list as CSV and
// a report with each frame's data as a hex dump. Text is written in Windows-1252 with CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/decoders/packet_list_text.h"
#include "core/files/session_file.h"
#include "core/shared/settings.h"

namespace tw {

class TCaptureList;

enum class TReportKind { ColumnedText, Csv, PacketData };

struct TReportOptions {
  // The packet list's column choice: a hidden column is left out of the text report and the
  // packet-data report; the CSV report leaves out only a hidden "Payload".
  std::array<bool, kPacketListColumnCount> Shown{};
  TListTextOptions Text;     // time stamp format, payload mode, vendor names in MAC addresses
  char ListSeparator = ',';  // the CSV field separator (the user's list separator)
  size_t Rows = SIZE_MAX;    // CSV: the rows the packet list shows at the moment

  static TReportOptions FromSettings(const TSettings& settings);
};

// Writes a report of the list to `out`. The two text reports hold the list's lock for the whole
// write and report progress at most every 50 ms ("Processing, %u of %u items saved" and
// "Processing, %u of %u packets saved"); the CSV report takes the lock row by row. Throws TError
// (kMsgNoData for an empty list with the text reports; TFileError when writing fails).
void WriteReport(TReportKind kind, std::FILE* out, TCaptureList& list,
                 const TReportOptions& options, const TProgressCallback& progress = {});
// The same into a file, written under a temporary name and renamed over `fileName` when complete
// (TAtomicFile).
void SaveReport(TReportKind kind, const std::string& fileName, TCaptureList& list,
                const TReportOptions& options, const TProgressCallback& progress = {});

}  // namespace tw
