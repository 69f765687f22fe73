/*
 * Hands the packet editor and sender copies of capture records and writes edited bytes back. Each
 * function holds the list's lock for its whole body, so an index checked against Count stays valid
 * until the record is read or replaced.
 */
#include "core/builder/packet_editor.h"

#include "core/decoders/frame_summary.h"

namespace tw {

bool UpdateCapturedPacket(TCaptureList& list, size_t index, const uint8_t* data, uint16_t length) {
  TListLock<TCaptureList> lock(list);
  if (index >= list.Count()) return false;
  list.SetBytes(index, data, length);
  TCaptureItem& item = list[index];
  // This runs under the same lock as SetBytes, so no reader sees the new bytes with the old list
  // values.
  FrameSummary(item);
  return true;
}

std::optional<TBytes> CapturedPacketBytes(TCaptureList& list, size_t index) {
  TListLock<TCaptureList> lock(list);
  if (index >= list.Count()) return std::nullopt;
  std::span<const uint8_t> bytes = list[index].Bytes();
  return TBytes(bytes.begin(), bytes.end());
}

std::vector<TBytes> MarkedPackets(TCaptureList& list) {
  std::vector<TBytes> frames;
  TListLock<TCaptureList> lock(list);
  for (const TCaptureItem& item : list)
    if (item.Marked()) frames.emplace_back(item.Bytes().begin(), item.Bytes().end());
  return frames;
}

bool AnyPacketMarked(TCaptureList& list) {
  TListLock<TCaptureList> lock(list);
  for (const TCaptureItem& item : list)
    if (item.Marked()) return true;
  return false;
}

}  // namespace tw
