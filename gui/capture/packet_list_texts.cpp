/*
 * Wraps the engine's text for one list cell as a QString, showing the message of any
 * std::exception it throws in place of the text.
 */
#include "gui/capture/packet_list_texts.h"

#include <exception>

namespace tw::gui {

QString ListCellText(const TCaptureItem& item, int column, const TListTextOptions& options) {
  try {
    return QString::fromStdString(tw::PacketListCellText(item, column, options));
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

}  // namespace tw::gui
