#include "core/decoders/frame_summary.h"

#include "core/decoders/frame_locator.h"
#include "core/decoders/summary_paths.h"
#include "core/decoders/summary_walk.h"
#include "core/shared/byte_reader.h"

namespace tw {

namespace {

using namespace summary;

// The two outputs of the walk: a record's fields, or the protocol path alone.
struct TRecordOut {
  TCaptureItem& Item;
  void IPv4(uint32_t src, uint32_t dst) { Item.SetIPv4(src, dst); }
  void IPv6() { Item.SetIPv6(); }
  void Proto(uint16_t id) { Item.SetProtoId(id); }
  void Ports(uint16_t s, uint16_t d) { Item.SetPorts(s, d); }
  void SeqAck(uint32_t s, uint32_t a) { Item.SetSeqAck(s, a); }
};

struct TPathOut {
  uint16_t Id = 0;
  void IPv4(uint32_t, uint32_t) {}
  void IPv6() {}
  void Proto(uint16_t id) { Id = id; }
  void Ports(uint16_t, uint16_t) {}
  void SeqAck(uint32_t, uint32_t) {}
};

}  // namespace

// Runs for every frame stored. Flattened: every step of the walk is inlined into this one function
// (only the first use of a path builds its text, out of line), where the compiler's own limits
// would leave some steps as calls that cost as much as the steps themselves.
[[gnu::flatten]] void FrameSummary(TCaptureItem& item) {
  item.ResetSummary();
  const uint8_t* p = item.BytesPointer();
  const uint32_t len = item.BytesLength();
  if (len < 14) return;
  item.SetFrame(LoadBE16(p + 12));
  TRecordOut out{item};
  SummariseFrame(p, len, out);
}

std::string_view FrameProtoText(const uint8_t* bytes, uint16_t length) {
  TPathOut out;
  SummariseFrame(bytes, length, out);
  return ProtoTexts().Text(out.Id);
}

}  // namespace tw
