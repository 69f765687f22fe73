// The program's own icons (SVG, built into the program): the actions' pictures, the twelve
// icons of decode trees and the program icon.
#pragma once

#include <QIcon>

namespace tw::gui {

// An action's picture by name ("open", "save", "start", "mark", ...).
QIcon ActionIcon(const char* name);
// Icon `index` (0..11) of the decode-tree icon list; 0 for an index outside it.
QIcon DecodeTreeIcon(int index);
constexpr int kDecodeTreeIconCount = 12;
QIcon AppIcon();

}  // namespace tw::gui
