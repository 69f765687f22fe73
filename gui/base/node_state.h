// Remembers which decode-tree nodes the user opened, by caption name and depth, so that the next
// frame opens the same way. One store for the whole run, shared by every decode tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw::gui {

struct TNodeStateStorageItem {
  std::string Name;  // the caption up to its first ':'
  int Level = 0;     // 0 for top-level nodes
  bool Expanded = false;
};

class TNodeStateStorage {
 public:
  // `name` is a node caption; it is cut before its first ':' ("Flags: 0x02" -> "Flags").
  void NodeStateSet(std::string_view name, int level, bool expanded);
  bool NodeStateGet(std::string_view name, int level) const;
  const std::vector<TNodeStateStorageItem>& Items() const { return FNodeState; }

  static std::string_view NodeName(std::string_view caption);

 private:
  // Items are only added, never removed.
  std::vector<TNodeStateStorageItem> FNodeState;
};

TNodeStateStorage& NodeStateStorage();

}  // namespace tw::gui
