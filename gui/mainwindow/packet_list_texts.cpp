/*
 * Wraps the engine's cell text as a QString; a std::exception it throws becomes the cell's text.
 */
#include "mainwindow/packet_list_texts.h"

#include <exception>

#include "decoders/packet_list_text.h"

namespace tw::gui {

QString PacketListCellText(const TCaptureItem& item, int column) {
  try {
    return QString::fromStdString(tw::PacketListCellText(item, column));
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

}  // namespace tw::gui
