/*
 * Interns protocol path texts by copying each new text once into a deque, whose elements never
 * move, so the map's string_view keys and the published pointers stay valid. Writers serialise on
 * one mutex. Readers only load a slot's pointer, which is stored with release before the count
 * grows.
 */
#include "core/shared/proto_text.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace tw {

struct TProtoTextTable::TImpl {
  std::mutex Mutex;
  std::deque<std::string> Storage;  // stable addresses
  std::unordered_map<std::string_view, uint16_t> Index;
};

TProtoTextTable::TProtoTextTable()
    : FImpl(new TImpl),
      FTexts(new std::atomic<const std::string*>[kCapacity]()),
      FCache(new std::atomic<uint32_t>[16 * 65536]()) {
  // Id 0 is the empty text, so FCount starts at 1 and Intern never stores an empty text again.
  FImpl->Storage.emplace_back();
  FTexts[kEmpty].store(&FImpl->Storage.back(), std::memory_order_release);
  FImpl->Index.emplace(std::string_view(FImpl->Storage.back()), kEmpty);
}

TProtoTextTable::~TProtoTextTable() {
  delete[] FCache;
  delete[] FTexts;
  delete FImpl;
}

uint16_t TProtoTextTable::Intern(std::string_view text) {
  if (text.empty()) return kEmpty;
  std::lock_guard<std::mutex> guard(FImpl->Mutex);
  auto it = FImpl->Index.find(text);
  if (it != FImpl->Index.end()) return it->second;
  uint32_t id = FCount.load(std::memory_order_relaxed);
  // Once 65536 ids are in use, every further new text gets the last id.
  if (id >= kCapacity) return static_cast<uint16_t>(kCapacity - 1);
  FImpl->Storage.emplace_back(text);
  const std::string& stored = FImpl->Storage.back();
  FTexts[id].store(&stored, std::memory_order_release);
  FImpl->Index.emplace(std::string_view(stored), static_cast<uint16_t>(id));
  FCount.store(id + 1, std::memory_order_release);
  return static_cast<uint16_t>(id);
}

TProtoTextTable& ProtoTexts() {
  static TProtoTextTable table;
  return table;
}

}  // namespace tw
