// The packet list's cell texts for the window, from the engine's row texts.
#pragma once

#include <QString>

#include "shared/capture_item.h"

namespace tw::gui {

// The text of column `column` (0..13) for a record; the caller holds the capture list's lock.
// A frame that cannot be classified shows the reason in place of the value.
QString PacketListCellText(const TCaptureItem& item, int column);

}  // namespace tw::gui
