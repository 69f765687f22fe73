/*
 * Turns capture records into the packet list's column texts and sorts the capture list by a
 * column. AppendPacketListCell picks a writer by column, and small appenders write digits, time
 * stamps, MAC and IP addresses straight into the caller's string; PacketListCellText and
 * FormatTimeStamp wrap them to return a new string. ComparePacketListColumn orders two records
 * directly. SortCaptureList works under the list's lock instead: it turns every record into a flat
 * key (a number, a 128-bit IP key or the rank of a text), sorts the keys with the record index as
 * tie-breaker, then rewrites the list in that order. Text columns sort by rank, so the sort itself
 * never compares strings.
 */
#include "core/decoders/packet_list_text.h"
#include "core/decoders/payload_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/decoders/decoders.h"
#include "core/decoders/frame_summary.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/shared/reference_db.h"

namespace tw {

namespace {

// Writes value in decimal, left-padded with zeros to width digits; a longer value is never cut.
// Digits are collected lowest first and copied out in reverse: value 7 with width 3 fills buf with
// "700" and appends "007". The do-loop makes value 0 write "0". buf fits the up to 20 digits of a
// uint64_t and the widths used here.
void AppendDigits(std::string& out, uint64_t value, int width) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n < width) buf[n++] = '0';
  while (n) out += buf[--n];
}

void AppendDate(std::string& out, const TDateTimeParts& p) {
  // Negative years are clamped to 0 so the cast to unsigned cannot wrap into a huge number.
  AppendDigits(out, static_cast<uint64_t>(std::max(p.Year, 0)), 4);
  out += '-';
  AppendDigits(out, static_cast<uint64_t>(p.Month), 2);
  out += '-';
  AppendDigits(out, static_cast<uint64_t>(p.Day), 2);
}

void AppendTime(std::string& out, const TDateTimeParts& p) {
  AppendDigits(out, static_cast<uint64_t>(p.Hour), 2);
  out += ':';
  AppendDigits(out, static_cast<uint64_t>(p.Minute), 2);
  out += ':';
  AppendDigits(out, static_cast<uint64_t>(p.Second), 2);
  out += '.';
  AppendDigits(out, static_cast<uint64_t>(p.Millisecond), 3);
}

// Format 0 writes the time only, 1 the date, a space and the time (yyyy-mm-dd hh:nn:ss.zzz), 2 the
// date only. The index is checked before decoding, so a bad index writes nothing.
void AppendTimeStamp(std::string& out, TDateTime value, int format) {
  if (format < 0 || format > 2) throw TError("Wrong time stamp format index");
  TDateTimeParts p = DecodeDateTime(value);
  if (format != 0) AppendDate(out, p);
  if (format == 1) out += ' ';
  if (format != 2) AppendTime(out, p);
}

// Zero means absent for ports, SEQ and ACK, so it shows as "---" rather than "0".
void AppendNumberOrDashes(std::string& out, uint64_t value) {
  if (value == 0)
    out += "---";
  else
    AppendDigits(out, value, 1);
}

// Empty addresses show "---"; IPv4 is written byte by byte in dotted decimal, and every other
// version goes through the address's own Text().
void AppendAddress(std::string& out, const TIPAddr& address) {
  if (address.IsEmpty()) {
    out += "---";
  } else if (address.Ver == atIPv4) {
    for (int i = 0; i < 4; ++i) {
      if (i) out += '.';
      AppendDigits(out, address.V4Addr[i], 1);
    }
  } else {
    out += address.Text();
  }
}

// MacAddressText, without a formatted print for the plain form.
void AppendMac(std::string& out, const THWAddr& mac, bool resolveVendor) {
  if (resolveVendor) {
    out += MacAddressText(mac.FValue, true);
    return;
  }
  // Each byte becomes two uppercase hex digits, with dashes between bytes: six pairs and five
  // dashes fill exactly 17 chars. text has no terminator, so it is appended by length.
  static const char kDigits[] = "0123456789ABCDEF";
  char text[17];
  for (int i = 0; i < 6; ++i) {
    text[i * 3] = kDigits[mac.FValue[i] >> 4];
    text[i * 3 + 1] = kDigits[mac.FValue[i] & 15];
    if (i < 5) text[i * 3 + 2] = '-';
  }
  out.append(text, 17);
}

// A classification error becomes "---", so one frame that cannot be classified breaks neither its
// row nor a sort.
std::string_view FrameText(const TCaptureItem& item) {
  try {
    return GetUniversalPacketType(item.BytesPointer(), item.BytesLength());
  } catch (const TError&) {
    return "---";
  }
}

// Marked noreturn so that switch defaults calling it need no return value after it.
[[noreturn]] void CannotSort(int column) {
  throw TError(Format("Cannot sort the column (%u)", static_cast<unsigned>(column)));
}

template <class T>
int Compare(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// Packs the address bytes with the first byte highest, so comparing keys as numbers orders
// addresses byte by byte, as their text reads.
uint64_t MacKey(const THWAddr& mac) {
  uint64_t key = 0;
  for (uint8_t b : mac.FValue) key = key << 8 | b;
  return key;
}

// A key whose unsigned order is the order of the double (time stamps).
uint64_t DoubleKey(double value) {
  // Positive doubles get the sign bit set and negative ones have every bit flipped, so larger
  // values get larger keys: -1.0 gives 0x400F..., 0.0 gives 0x8000... and 1.0 gives 0xBFF0...;
  // -0.0 gives 0x7FFF..., just below 0.0.
  uint64_t bits = std::bit_cast<uint64_t>(value);
  return bits >> 63 ? ~bits : bits | (uint64_t(1) << 63);
}

// IPv4 before IPv6, then the address as a number.
struct TIPKey {
  // Ver is 0 for IPv4 and 1 for anything else; an IPv4 key keeps its number in Lo, with Hi zero.
  uint64_t Ver, Hi, Lo;
  friend bool operator<(const TIPKey& a, const TIPKey& b) {
    if (a.Ver != b.Ver) return a.Ver < b.Ver;
    return a.Hi != b.Hi ? a.Hi < b.Hi : a.Lo < b.Lo;
  }
};

TIPKey IPKey(const TIPAddr& a) {
  if (a.Ver == atIPv4) return {0, 0, a.V4HostOrder()};
  uint64_t hi = 0, lo = 0;
  // The 16 bytes are split into two big-endian halves, so comparing Hi and then Lo orders keys
  // like the whole 128-bit address.
  for (int i = 0; i < 8; ++i) hi = hi << 8 | a.V6Addr[i];
  for (int i = 8; i < 16; ++i) lo = lo << 8 | a.V6Addr[i];
  return {1, hi, lo};
}

// Ranks of texts by ordinal order: equal texts get equal ranks.
template <class Text>
std::vector<uint32_t> RankTexts(const std::vector<Text>& distinct) {
  // Sorts indices by text, then hands out dense ranks in that order: {"UDP", "ARP", "UDP"} sorts
  // to indices 1, 0, 2 and yields ranks {1, 0, 1}.
  std::vector<uint32_t> order(distinct.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::string_view(distinct[a]) < std::string_view(distinct[b]);
  });
  std::vector<uint32_t> rank(distinct.size());
  uint32_t r = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    // The rank rises only when a text differs from the one before it in sorted order, so
    // duplicates share one rank.
    if (i && std::string_view(distinct[order[i]]) != std::string_view(distinct[order[i - 1]])) ++r;
    rank[order[i]] = r;
  }
  return rank;
}

// Sorts the index list by the keys, then permutes the records: comparing keys in a flat array
// is much faster than comparing records through the list.
template <class Key, class Items>
void SortByKeys(Items& items, std::vector<std::pair<Key, uint32_t>>& keys, bool ascending) {
  // Ties fall back to the original index in both directions, so records with equal keys keep their
  // list order even though std::sort is not stable.
  if (ascending)
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
      return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    });
  else
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
      return b.first < a.first || (!(a.first < b.first) && a.second < b.second);
    });
  // The records are copied into a scratch vector in key order before being written back, because
  // writing into items directly would overwrite records not yet read.
  std::vector<TCaptureItem> sorted;
  sorted.reserve(keys.size());
  for (const auto& k : keys) sorted.push_back(items[k.second]);
  for (size_t i = 0; i < sorted.size(); ++i) items[i] = sorted[i];
}

}  // namespace

std::string FormatTimeStamp(TDateTime value, int format) {
  std::string out;
  AppendTimeStamp(out, value, format);
  return out;
}

TListTextOptions TListTextOptions::FromSettings(const TSettings& s) {
  TListTextOptions o;
  o.TimestampFormat = s.TimestampFormat;
  o.DisplayPayloadMode = s.DisplayPayloadMode;
  o.ResolveMacAddr = s.ResolveMacAddr;
  return o;
}

// A column that no case handles appends nothing.
void AppendPacketListCell(std::string& out, const TCaptureItem& item, int column,
                          const TListTextOptions& options) {
  switch (column) {
    case colN:
      AppendDigits(out, item.N(), 1);
      break;
    case colTime:
      AppendTimeStamp(out, item.TimeStamp(), options.TimestampFormat);
      break;
    case colMacSource:
      AppendMac(out, item.MacSrc(), options.ResolveMacAddr);
      break;
    case colMacDestination:
      AppendMac(out, item.MacDst(), options.ResolveMacAddr);
      break;
    case colFrame:
      out += FrameText(item);
      break;
    case colProtocol:
      out += item.ProtoText();
      break;
    case colIPSource:
      AppendAddress(out, item.IPSrc());
      break;
    case colIPDestination:
      AppendAddress(out, item.IPDst());
      break;
    case colPortSource:
      AppendNumberOrDashes(out, item.PortSrc());
      break;
    case colPortDestination:
      AppendNumberOrDashes(out, item.PortDst());
      break;
    case colSEQ:
      AppendNumberOrDashes(out, item.SEQ());
      break;
    case colACK:
      AppendNumberOrDashes(out, item.ACK());
      break;
    case colSize:
      AppendDigits(out, item.BytesLength(), 1);
      break;
    case colPayload:
      AppendPayloadText(out, item.BytesPointer(), item.BytesLength(), options.DisplayPayloadMode);
      break;
    default:
      break;
  }
}

std::string PacketListCellText(const TCaptureItem& item, int column,
                               const TListTextOptions& options) {
  std::string out;
  AppendPacketListCell(out, item, column, options);
  return out;
}

bool IsSortablePacketListColumn(int column) {
  // Depends on the column enum order: every column from colN up to, but not including, colPayload
  // sorts; colPayload and anything past it are rejected.
  return column >= colN && column < colPayload;
}

int ComparePacketListColumn(const TCaptureItem& a, const TCaptureItem& b, int column) {
  switch (column) {
    case colN:
      return Compare(a.N(), b.N());
    case colTime:
      return Compare(a.TimeStamp(), b.TimeStamp());
    case colMacSource:
      return Compare(MacKey(a.MacSrc()), MacKey(b.MacSrc()));
    case colMacDestination:
      return Compare(MacKey(a.MacDst()), MacKey(b.MacDst()));
    case colFrame:
      // Compares the texts themselves, while SortCaptureList compares ranks of the same texts,
      // which gives the same order.
      return FrameText(a).compare(FrameText(b));
    case colProtocol:
      return a.ProtoText().compare(b.ProtoText());
    case colIPSource:
      return Compare(IPKey(a.IPSrc()), IPKey(b.IPSrc()));
    case colIPDestination:
      return Compare(IPKey(a.IPDst()), IPKey(b.IPDst()));
    case colPortSource:
      return Compare(a.PortSrc(), b.PortSrc());
    case colPortDestination:
      return Compare(a.PortDst(), b.PortDst());
    case colSEQ:
      return Compare(a.SEQ(), b.SEQ());
    case colACK:
      return Compare(a.ACK(), b.ACK());
    case colSize:
      return Compare(a.BytesLength(), b.BytesLength());
    // CannotSort throws, so control never leaves the switch without a result.
    default:
      CannotSort(column);
  }
}

void SortCaptureList(TCaptureList& list, int column, bool ascending) {
  // Checked before the lock is taken, so a bad column fails without touching the list.
  if (!IsSortablePacketListColumn(column)) CannotSort(column);
  TListLock<TCaptureList> lock(list);
  auto& items = list.Items();
  const size_t n = items.size();
  // Zero or one record is already in order.
  if (n < 2) return;

  // IP columns need a 128-bit key, so they get their own key vector and return early.
  if (column == colIPSource || column == colIPDestination) {
    std::vector<std::pair<TIPKey, uint32_t>> keys(n);
    for (size_t i = 0; i < n; ++i)
      keys[i] = {IPKey(column == colIPSource ? items[i].IPSrc() : items[i].IPDst()),
                 static_cast<uint32_t>(i)};
    SortByKeys(items, keys, ascending);
    return;
  }

  std::vector<std::pair<uint64_t, uint32_t>> keys(n);
  if (column == colProtocol) {
    // Rank the interned texts once; records compare by rank.
    std::vector<std::string_view> texts(ProtoTexts().Count());
    // Ranks every text in the interned table, not only the ones records use, so this work grows
    // with the table size rather than the record count.
    for (size_t id = 0; id < texts.size(); ++id) texts[id] = ProtoTexts().Text(uint16_t(id));
    std::vector<uint32_t> rank = RankTexts(texts);
    for (size_t i = 0; i < n; ++i) {
      uint16_t id = items[i].ProtoId();
      // An id outside the table gets rank 0 and sorts with the lowest-ranked text.
      keys[i] = {id < rank.size() ? rank[id] : 0, static_cast<uint32_t>(i)};
    }
  } else if (column == colFrame) {
    // The texts come from fixed tables: a few dozen distinct pointers.
    std::unordered_map<const char*, uint32_t> index;
    std::vector<std::string_view> distinct;
    std::vector<uint32_t> textOf(n);
    for (size_t i = 0; i < n; ++i) {
      std::string_view text = FrameText(items[i]);
      // Keyed by pointer, not content. Two pointers to equal texts get separate entries, but
      // RankTexts gives them one rank, so the order still follows the text.
      auto [it, added] = index.emplace(text.data(), static_cast<uint32_t>(distinct.size()));
      if (added) distinct.push_back(text);
      textOf[i] = it->second;
    }
    std::vector<uint32_t> rank = RankTexts(distinct);
    for (size_t i = 0; i < n; ++i) keys[i] = {rank[textOf[i]], static_cast<uint32_t>(i)};
  } else {
    for (size_t i = 0; i < n; ++i) {
      const TCaptureItem& r = items[i];
      // Only numeric columns reach this switch, because the IP, protocol and frame columns are
      // handled above.
      uint64_t key = 0;
      switch (column) {
        case colN:
          key = r.N();
          break;
        case colTime:
          // DoubleKey turns the double's order into a plain unsigned order, so time stamps share
          // the uint64_t key array.
          key = DoubleKey(r.TimeStamp());
          break;
        case colMacSource:
          key = MacKey(r.MacSrc());
          break;
        case colMacDestination:
          key = MacKey(r.MacDst());
          break;
        case colPortSource:
          key = r.PortSrc();
          break;
        case colPortDestination:
          key = r.PortDst();
          break;
        case colSEQ:
          key = r.SEQ();
          break;
        case colACK:
          key = r.ACK();
          break;
        case colSize:
          key = r.BytesLength();
          break;
        default:
          break;
      }
      keys[i] = {key, static_cast<uint32_t>(i)};
    }
  }
  SortByKeys(items, keys, ascending);
}

}  // namespace tw
