// Sorting the capture list by a packet-list column, in place.
#pragma once

#include "shared/capture_list.h"

namespace tw::gui {

// Sorts the whole list (the caller holds its lock) by `column`; the "Payload" column cannot be
// sorted and fails with "Cannot sort the column (13)".
void SortCaptureList(TCaptureList& list, int column, bool ascending);

}  // namespace tw::gui
