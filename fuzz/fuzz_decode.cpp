// DecodeFrame and the frame summary over arbitrary frames, seeded with frames that reach every
// decoder (link layer to IPX, DNS and DHCP). Besides memory errors it stops on a node whose byte
// range leaves the frame, on a tree that does not end where the decode ended (one error node
// last, or none at all), and on a frame whose bytes changed during the decode.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/decoders/decoders.h"
#include "core/decoders/frame_summary.h"
#include "core/decoders/packet_list_text.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint16_t length = static_cast<uint16_t>(size > 65535 ? 65535 : size);
  // An exact-size copy, so that the sanitizer sees any read past the frame.
  std::vector<uint8_t> frame(data, data + length);
  const std::vector<uint8_t> before = frame;

  static tw::TDecodeTree tree;
  tw::DecodeFrame(tree, frame.data(), length);
  if (tree.Empty()) std::abort();
  size_t errors = 0;
  tree.ForEach([&](const tw::TDecodeNode& node) {
    if (node.HasRange() && size_t(node.RangeOffset()) + node.RangeLength() > length) std::abort();
    if (node.ImageIndex() == tw::niError) ++errors;
  });
  if (errors > 1 || (errors == 1 && tree.TopLevel().back()->ImageIndex() != tw::niError))
    std::abort();
  (void)tw::DecodeTreeText(tree);
  if (length && std::memcmp(frame.data(), before.data(), length) != 0) std::abort();

  static tw::TCaptureList list;
  if (list.Count() > 4096) list.Clear();
  list.Append(frame.data(), length, 45000.0);  // runs FrameSummary
  tw::TListLock<tw::TCaptureList> lock(list);
  const tw::TCaptureItem& item = list[list.Count() - 1];
  tw::TListTextOptions options;
  options.DisplayPayloadMode = length & 1;
  std::string row;
  for (int column = 0; column < tw::kPacketListColumnCount; ++column)
    tw::AppendPacketListCell(row, item, column, options);
  try {
    (void)tw::GetUniversalPacketType(frame.data(), length);
  } catch (const tw::TError&) {
  }
  return 0;
}
