/*
 * Keeps decode-tree expansion state as a flat list searched linearly by name and level. Setting an
 * existing pair updates it, a new pair is appended, and an unknown pair reads as collapsed.
 */
#include "gui/base/node_state.h"

namespace tw::gui {

std::string_view TNodeStateStorage::NodeName(std::string_view caption) {
  size_t colon = caption.find(':');
  // A caption without a colon is its own name.
  return colon == std::string_view::npos ? caption : caption.substr(0, colon);
}

void TNodeStateStorage::NodeStateSet(std::string_view name, int level, bool expanded) {
  name = NodeName(name);
  for (TNodeStateStorageItem& item : FNodeState) {
    if (item.Level == level && item.Name == name) {
      item.Expanded = expanded;
      return;
    }
  }
  FNodeState.push_back({std::string(name), level, expanded});
}

bool TNodeStateStorage::NodeStateGet(std::string_view name, int level) const {
  name = NodeName(name);
  for (const TNodeStateStorageItem& item : FNodeState)
    if (item.Level == level && item.Name == name) return item.Expanded;
  return false;
}

TNodeStateStorage& NodeStateStorage() {
  static TNodeStateStorage storage;
  return storage;
}

}  // namespace tw::gui
