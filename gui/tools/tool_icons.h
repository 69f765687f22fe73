// The pictures of the network tools' windows and actions (built into the program).
#pragma once

#include <QIcon>

namespace tw::gui {

// "refresh", "netstat", "adapter_stats", "merge_split", "terminate", "application", "system".
QIcon ToolIcon(const char* name);

}  // namespace tw::gui
