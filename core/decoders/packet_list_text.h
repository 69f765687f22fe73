// The packet list's row texts and sort orders, shared by the list view, the reports and
// tarnwick-cli: one implementation of what each of the fourteen columns shows and how it sorts.
#pragma once

#include <cstdint>
#include <string>

#include "core/shared/capture_item.h"
#include "core/shared/date_time.h"
#include "core/shared/settings.h"

namespace tw {

class TCaptureList;

// A time stamp as the "Time" column shows it: format 0 "hh:nn:ss.zzz", 1 the short date and
// the time, 2 the short date only. Any other format fails with "Wrong time stamp format index".
std::string FormatTimeStamp(TDateTime value, int format);

// The settings that change the row texts: taken from the settings once by the caller, so that
// the row texts read no global.
struct TListTextOptions {
  int TimestampFormat = 0;
  int DisplayPayloadMode = 0;
  bool ResolveMacAddr = false;

  static TListTextOptions FromSettings(const TSettings& settings);
};

// Appends the text of one column of a record to `out`. Empty values show as "---" (IP
// addresses, ports, SEQ, ACK); the "Frame" column of a frame that cannot be classified shows
// "---" too. The record must be read under the capture list's lock.
void AppendPacketListCell(std::string& out, const TCaptureItem& item, int column,
                          const TListTextOptions& options);
std::string PacketListCellText(const TCaptureItem& item, int column,
                               const TListTextOptions& options);

// The column's order of two records: negative, 0 or positive. "Payload" cannot be sorted and
// fails with "Cannot sort the column (13)".
int ComparePacketListColumn(const TCaptureItem& a, const TCaptureItem& b, int column);
// Whether a column can be sorted (every column but "Payload").
bool IsSortablePacketListColumn(int column);

// Sorts the capture list in place by a column, ascending or descending, under its lock.
// Records with equal values keep their order. Fails with "Cannot sort the column (%u)" before
// touching the list when the column cannot be sorted.
void SortCaptureList(TCaptureList& list, int column, bool ascending);

}  // namespace tw
