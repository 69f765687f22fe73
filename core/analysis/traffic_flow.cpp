/*
 * Classifies each frame by comparing its Ethernet destination and source address with the
 * adapter's, then adds it to per-category atomic counters for the current second. CountFrame adds
 * frame by frame, while CountFrames sums a batch by category set before adding. Tick, run once a
 * second, drains those counters into maxima, totals and a 30-entry history, which Average and
 * TableRows read. Start must run before counting so that the address and every figure begin fresh;
 * the plain arrays are touched only by Start, Tick and the readers on one thread.
 */
#include "core/analysis/traffic_flow.h"

#include <algorithm>

#include "core/shared/byte_reader.h"
#include "core/shared/formatting.h"

namespace tw {

namespace {

uint64_t Mac48(const uint8_t* bytes) {
  // The adapter's address and each frame's addresses are read the same way, so equal addresses
  // give equal values.
  return LoadLE48(bytes);
}

// Every byte of the broadcast address is FF, so its value is the same in any byte order.
constexpr uint64_t kBroadcast = 0xFFFFFFFFFFFFull;

}  // namespace

void TTrafficFlow::Start(const THWAddr& adapterAddress) {
  FAddress.store(Mac48(adapterAddress.FValue), std::memory_order_relaxed);
  for (TCurrent& c : FCurrent) {
    c.Frames.store(0);
    c.Bytes.store(0);
  }
  FMax = {};
  FSum = {};
  FHistory = {};
  FSeconds = 0;
}

unsigned TTrafficFlow::Categories(const uint8_t* bytes, uint16_t length) const {
  // The 14-byte minimum covers the two 6-byte addresses read at offsets 0 and 6.
  if (length < 14 || !FFilter.Passes(bytes, length)) return 0;
  return Categories(bytes, FAddress.load(std::memory_order_relaxed));
}

unsigned TTrafficFlow::Categories(const uint8_t* bytes, uint64_t own) {
  const uint64_t destination = Mac48(bytes);
  unsigned categories = 0;
  // Bits combine: a frame the adapter sends to itself counts as both incoming and outgoing, and a
  // broadcast it sends counts as outgoing and broadcast; through is set only when no other bit is,
  // so it never combines.
  categories |= unsigned(destination == own) << fcIncoming;
  categories |= unsigned(Mac48(bytes + 6) == own) << fcOutgoing;
  categories |= unsigned(destination == kBroadcast) << fcBroadcast;
  return categories != 0 ? categories : 1u << fcThrough;
}

void TTrafficFlow::CountFrame(const uint8_t* bytes, uint16_t length, TLinkOrigin origin) {
  const unsigned categories = Categories(bytes, length);
  const uint32_t captured = origin.CapturedLength(length);
  for (int c = 0; c < kFlowCategories; ++c)
    if (categories & (1u << c)) Add(static_cast<TFlowCategory>(c), 1, captured);
}

void TTrafficFlow::CountFrames(TAnalysisFrames frames) {
  // Frames and bytes by the set of categories a frame counts in, then by category.
  std::array<TFlowSecond, 1u << kFlowCategories> bySet{};
  const bool filtered = FFilter.Get() != nullptr;
  const uint64_t own = FAddress.load(std::memory_order_relaxed);
  for (const TAnalysisFrame& f : frames) {
    if (f.Length < 14 || (filtered && !FFilter.Passes(f.Bytes, f.Length))) continue;
    TFlowSecond& s = bySet[Categories(f.Bytes, own)];
    ++s.Frames;
    s.Bytes += f.CapturedLength();
  }
  std::array<TFlowSecond, kFlowCategories> sum{};
  // Starts at set 1 because a counted frame always falls in at least one category, so entry 0
  // stays empty.
  for (unsigned set = 1; set < bySet.size(); ++set)
    for (int c = 0; c < kFlowCategories; ++c)
      if (set & (1u << c)) {
        sum[c].Frames += bySet[set].Frames;
        sum[c].Bytes += bySet[set].Bytes;
      }
  for (int c = 0; c < kFlowCategories; ++c)
    if (sum[c].Frames != 0) Add(static_cast<TFlowCategory>(c), sum[c].Frames, sum[c].Bytes);
}

std::array<TFlowSecond, kFlowCategories> TTrafficFlow::Tick() {
  std::array<TFlowSecond, kFlowCategories> second{};
  for (int c = 0; c < kFlowCategories; ++c) {
    // Frames first, then bytes: a frame counted in between shows its bytes a second later, and
    // nothing is lost.
    second[c].Frames = FCurrent[c].Frames.exchange(0, std::memory_order_relaxed);
    second[c].Bytes = FCurrent[c].Bytes.exchange(0, std::memory_order_relaxed);
    FMax[c].Frames = std::max(FMax[c].Frames, second[c].Frames);
    FMax[c].Bytes = std::max(FMax[c].Bytes, second[c].Bytes);
    FSum[c].Frames += second[c].Frames;
    FSum[c].Bytes += second[c].Bytes;
    auto& history = FHistory[c];
    // Shifts entries 0..28 to 1..29, dropping the oldest, before the newest second goes in at
    // entry 0.
    for (int i = kFlowHistory - 1; i > 0; --i) history[i] = history[i - 1];
    history[0] = second[c];
  }
  // Capped at the history's length, so Average divides by the entries filled: 5 after five ticks,
  // 30 from the thirtieth on.
  FSeconds = std::min(FSeconds + 1, kFlowHistory);
  return second;
}

TFlowSecond TTrafficFlow::Average(TFlowCategory c) const {
  TFlowSecond sum;
  for (const TFlowSecond& s : FHistory[c]) {
    sum.Frames += s.Frames;
    sum.Bytes += s.Bytes;
  }
  // Before the first tick the history is all zero, so the zero sum returns without a division by
  // zero.
  if (FSeconds == 0) return sum;
  const auto seconds = static_cast<uint64_t>(FSeconds);
  // Whole-number division: 7 frames over 2 seconds gives 3.
  return {sum.Frames / seconds, sum.Bytes / seconds};
}

const std::vector<std::string>& TTrafficFlow::Columns() {
  static const std::vector<std::string> kColumns = {"",        "Incoming",  "Outgoing",
                                                    "Through", "Broadcast", "Total"};
  return kColumns;
}

std::vector<std::vector<std::string>> TTrafficFlow::InitialTableRows() {
  const char* captions[6] = {"Maximum flow (frames/s)",  "Average flow (frames/s)",
                             "Total frames transferred", "Maximum transfer rate",
                             "Average transfer rate",    "Total data transferred"};
  // Rows 3 to 5 hold byte figures; the five cells of each row are the four categories and Total.
  const char* cells[6] = {"0", "0", "0", "0 bytes/s", "0 bytes/s", "0 bytes"};
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < 6; ++r) {
    std::vector<std::string> row = {captions[r]};
    for (int c = 0; c < 5; ++c) row.push_back(cells[r]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::vector<std::string>> TTrafficFlow::TableRows() const {
  std::vector<std::vector<std::string>> rows = InitialTableRows();
  // `value` gives a category's figure, and `bytes` picks FormatByteSize plus the suffix over a
  // plain number. The Total cell adds the four categories' values, for maxima and averages too, so
  // a frame counted in two categories counts twice there.
  auto fill = [&rows](int r, auto value, bool bytes, const char* suffix) {
    uint64_t total = 0;
    for (int c = 0; c < kFlowCategories; ++c) {
      const uint64_t v = value(static_cast<TFlowCategory>(c));
      total += v;
      rows[r][c + 1] = bytes ? FormatByteSize(static_cast<int64_t>(v)) + suffix : std::to_string(v);
    }
    rows[r][5] =
        bytes ? FormatByteSize(static_cast<int64_t>(total)) + suffix : std::to_string(total);
  };
  fill(
      0, [this](TFlowCategory c) { return FMax[c].Frames; }, false, "");
  fill(
      1, [this](TFlowCategory c) { return Average(c).Frames; }, false, "");
  fill(
      2, [this](TFlowCategory c) { return FSum[c].Frames; }, false, "");
  fill(
      3, [this](TFlowCategory c) { return FMax[c].Bytes; }, true, "/s");
  fill(
      4, [this](TFlowCategory c) { return Average(c).Bytes; }, true, "/s");
  fill(
      5, [this](TFlowCategory c) { return FSum[c].Bytes; }, true, "");
  return rows;
}

}  // namespace tw
