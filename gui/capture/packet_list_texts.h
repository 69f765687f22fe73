// The packet list's cell texts for the window, from the engine's row texts.
#pragma once

#include <QString>

#include "core/decoders/packet_list_text.h"
#include "core/shared/capture_item.h"

namespace tw::gui {

// The text of column `column` (0..13) for a record; the caller holds the capture list's lock.
// An error while working out a text shows its message in the cell.
QString ListCellText(const TCaptureItem& item, int column, const TListTextOptions& options);

}  // namespace tw::gui
