/*
 * Encodes and decodes the blocks exchanged with the capture helper in a pcapng-shaped layout:
 * type, total length, a body padded to four bytes, then the total length again. The Append
 * functions build blocks onto a caller's byte vector through TBlockWriter; SplitBlock cuts one
 * complete block off a received buffer, and the Decode functions parse its body through
 * TBodyReader, which turns any overrun into a failed result instead of reading past the body.
 * Section header, interface description and statistics follow pcapng; the other block types carry
 * requests, statuses and socket reports. Fields are written in host byte order, and
 * DecodeSectionHeader rejects a section whose magic or major version differ.
 */
#include "core/capture/capture_stream.h"

#include <pcap/dlt.h>

#include <algorithm>

namespace tw::capstream {

namespace {

// The pcapng link type for raw IP; DLT_RAW can have another value, so LinkTypeOfDlt and
// DltOfLinkType translate it and pass every other value unchanged.
constexpr uint32_t kLinkTypeRaw = 101;

uint32_t Padded(size_t size) {
  // Rounds up to a multiple of four: 5 gives 8, 8 stays 8, 0 stays 0.
  return static_cast<uint32_t>((size + 3u) & ~size_t(3));
}

// Builds one block: Begin writes the type and room for the length, End pads the body to a
// multiple of four and writes both length fields.
class TBlockWriter {
 public:
  // FStart marks where this block begins, so many blocks can share one vector; the zero length is
  // a placeholder that End overwrites.
  TBlockWriter(std::vector<uint8_t>& out, uint32_t type) : FOut(out), FStart(out.size()) {
    U32(type);
    U32(0);
  }
  void U8(uint8_t v) { FOut.push_back(v); }
  void U16(uint16_t v) { Bytes(&v, 2); }
  void U32(uint32_t v) { Bytes(&v, 4); }
  void U64(uint64_t v) { Bytes(&v, 8); }
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    FOut.insert(FOut.end(), p, p + size);
  }
  // resize zero-fills up to the next multiple of four counted from the block start: 10 bytes
  // written gives 12.
  void Pad() { FOut.resize(FStart + Padded(FOut.size() - FStart)); }
  // A pcapng option: code, length, value, padding.
  void Option(uint16_t code, const void* data, size_t size) {
    U16(code);
    // The length field holds the unpadded size; Pad adds the fill after the value.
    U16(static_cast<uint16_t>(size));
    Bytes(data, size);
    Pad();
  }
  void EndOfOptions() { U32(0); }
  void End() {
    Pad();
    // The total includes the 4-byte trailer written next: an 8-byte head plus a 12-byte body gives
    // 24, stored at offset 4 and as the trailer.
    const uint32_t total = static_cast<uint32_t>(FOut.size() - FStart + 4);
    std::memcpy(FOut.data() + FStart + 4, &total, 4);
    U32(total);
  }

 private:
  std::vector<uint8_t>& FOut;
  size_t FStart;
};

// Reads a body front to back; every read fails once one would leave it.
class TBodyReader {
 public:
  explicit TBodyReader(std::span<const uint8_t> body) : FBody(body) {}
  bool Ok() const { return FOk; }
  size_t Left() const { return FBody.size() - FAt; }
  template <typename T>
  T Get() {
    T v{};
    if (!Need(sizeof v)) return v;
    std::memcpy(&v, FBody.data() + FAt, sizeof v);
    FAt += sizeof v;
    return v;
  }
  std::span<const uint8_t> Take(size_t size) {
    // A failed take returns an empty span.
    if (!Need(size)) return {};
    auto part = FBody.subspan(FAt, size);
    FAt += size;
    return part;
  }
  void Skip(size_t size) { Take(size); }

 private:
  bool Need(size_t size) {
    // Failure is sticky: once set, FOk never returns to true.
    if (!FOk || size > Left()) FOk = false;
    return FOk;
  }
  std::span<const uint8_t> FBody;
  size_t FAt = 0;
  bool FOk = true;
};

}  // namespace

void AppendSectionHeader(std::vector<uint8_t>& out, const std::string& application) {
  TBlockWriter w(out, kSectionHeader);
  // Magic, version 1.0, then a section length of all ones for unknown.
  w.U32(kByteOrderMagic);
  w.U16(1);
  w.U16(0);
  w.U64(~uint64_t(0));  // section length unknown
  if (!application.empty()) w.Option(4, application.data(), application.size());  // shb_userappl
  w.EndOfOptions();
  w.End();
}

void AppendInterface(std::vector<uint8_t>& out, uint32_t linkType, uint32_t snapLength,
                     const std::string& name) {
  TBlockWriter w(out, kInterfaceDescription);
  // The link type is written as 16 bits, followed by 16 reserved bits.
  w.U16(static_cast<uint16_t>(linkType));
  w.U16(0);
  w.U32(snapLength);
  if (!name.empty()) w.Option(2, name.data(), name.size());  // if_name
  const uint8_t nanoseconds = 9;
  // if_tsresol 9 declares timestamps in nanoseconds.
  w.Option(9, &nanoseconds, 1);  // if_tsresol
  w.EndOfOptions();
  w.End();
}

void AppendStatistics(std::vector<uint8_t>& out, uint64_t timeNs, const TStatistics& stats) {
  TBlockWriter w(out, kInterfaceStatistics);
  // Interface id 0, then the 64-bit time as high word first and low word second.
  w.U32(0);
  w.U32(static_cast<uint32_t>(timeNs >> 32));
  w.U32(static_cast<uint32_t>(timeNs));
  // Both counters are 8-byte options; DecodeStatistics ignores values of any other size.
  w.Option(4, &stats.Received, 8);  // isb_ifrecv
  w.Option(5, &stats.Dropped, 8);   // isb_ifdrop
  w.EndOfOptions();
  w.End();
}

void AppendStatus(std::vector<uint8_t>& out, const TStatus& status) {
  TBlockWriter w(out, kStatus);
  w.U32(status.Sequence);
  w.U32(static_cast<uint32_t>(status.Request));
  w.U32(static_cast<uint32_t>(status.Code));
  // Status text is cut to its first 4096 bytes.
  const size_t length = std::min<size_t>(status.Text.size(), 4096);
  w.U32(static_cast<uint32_t>(length));
  w.Bytes(status.Text.data(), length);
  w.End();
}

void AppendSetFilter(std::vector<uint8_t>& out, const TFilterRequest& request) {
  TBlockWriter w(out, kSetFilter);
  w.U32(request.Sequence);
  w.U32(request.Promiscuous ? 1 : 0);
  w.U32(static_cast<uint32_t>(request.Program.size()));
  // The instructions are copied as their in-memory bytes; DecodeSetFilter copies them back the
  // same way.
  w.Bytes(request.Program.data(), request.Program.size() * sizeof(TFilterInstruction));
  w.End();
}

void AppendSendFrame(std::vector<uint8_t>& out, uint32_t sequence, const uint8_t* data,
                     uint32_t size) {
  TBlockWriter w(out, kSendFrame);
  w.U32(sequence);
  w.U32(size);
  w.Bytes(data, size);
  w.End();
}

// A socket report on the stream: time, cookie, pid, then direction, inherited, family and
// protocol in a byte each, the two ports, the two addresses and the command name.
constexpr size_t kSocketEventSize = 8 + 8 + 4 + 4 + 4 + 16 + 16 + 16;

void AppendSocketEvents(std::vector<uint8_t>& out, uint64_t lost,
                        std::span<const TSocketEvent> events) {
  // Only the first kMaxEventsPerBlock events are written in this block.
  if (events.size() > kMaxEventsPerBlock) events = events.first(kMaxEventsPerBlock);
  TBlockWriter w(out, kSocketEvents);
  w.U64(lost);
  w.U32(static_cast<uint32_t>(events.size()));
  // A reserved zero word that DecodeSocketEvents skips.
  w.U32(0);
  for (const TSocketEvent& e : events) {
    w.U64(e.Time);
    w.U64(e.Cookie);
    w.U32(e.Pid);
    // Four single bytes, two ports and three 16-byte fields keep each event at kSocketEventSize,
    // 76 bytes.
    w.U8(static_cast<uint8_t>(e.Direction));
    w.U8(e.Inherited ? 1 : 0);
    w.U8(e.Family);
    w.U8(e.Protocol);
    w.U16(e.SourcePort);
    w.U16(e.DestinationPort);
    w.Bytes(e.Source, 16);
    w.Bytes(e.Destination, 16);
    w.Bytes(e.Comm, 16);
  }
  w.End();
}

void AppendPollEvents(std::vector<uint8_t>& out, uint32_t sequence) {
  TBlockWriter w(out, kPollEvents);
  w.U32(sequence);
  w.End();
}

TSplit SplitBlock(std::span<const uint8_t> data, TBlock& block, size_t& size) {
  // Incomplete until the 8-byte head, and then the whole block, is buffered: a total of 24 with 20
  // bytes buffered is Incomplete.
  if (data.size() < 8) return TSplit::Incomplete;
  uint32_t head[2];
  std::memcpy(head, data.data(), sizeof head);
  const uint32_t total = head[1];
  // 12 is head plus trailer with an empty body; a total of 22, below 12, or above kMaxBlockSize is
  // Broken before waiting for that many bytes.
  if (total < 12 || total % 4 != 0 || total > kMaxBlockSize) return TSplit::Broken;
  if (data.size() < total) return TSplit::Incomplete;
  uint32_t trailer;
  std::memcpy(&trailer, data.data() + total - 4, 4);
  if (trailer != total) return TSplit::Broken;
  block.Type = head[0];
  // Body views into `data`, so it holds only while that buffer is unchanged; `size` tells the
  // caller how many bytes to consume.
  block.Body = data.subspan(8, total - 12);
  size = total;
  return TSplit::Complete;
}

bool DecodeSectionHeader(std::span<const uint8_t> body) {
  TBodyReader r(body);
  const auto magic = r.Get<uint32_t>();
  const auto major = r.Get<uint16_t>();
  // Only magic and major version are checked; minor version, section length and options are
  // ignored.
  return r.Ok() && magic == kByteOrderMagic && major == 1;
}

// Walks the options after `r`'s position, calling `each(code, value)`; false when damaged.
template <typename F>
static bool ForEachOption(TBodyReader& r, F each) {
  // Stops at end-of-options (code 0) or when under 4 bytes remain; a body without end-of-options
  // is still accepted.
  while (r.Ok() && r.Left() >= 4) {
    const auto code = r.Get<uint16_t>();
    const auto length = r.Get<uint16_t>();
    if (code == 0) return true;
    auto value = r.Take(length);
    // Skips the padding: a 5-byte value is followed by 3 bytes of fill.
    r.Skip(Padded(length) - length);
    if (!r.Ok()) return false;
    each(code, value);
  }
  return r.Ok();
}

bool DecodeInterface(std::span<const uint8_t> body, TInterface& interface) {
  TBodyReader r(body);
  interface.LinkType = r.Get<uint16_t>();
  r.Skip(2);
  interface.SnapLength = r.Get<uint32_t>();
  interface.Name.clear();
  // Microseconds apply when no if_tsresol option is present, as in pcapng.
  interface.TimeResolution = 6;
  return r.Ok() && ForEachOption(r, [&](uint16_t code, std::span<const uint8_t> value) {
           if (code == 2) interface.Name.assign(value.begin(), value.end());
           // A resolution option of any size other than one byte is ignored.
           if (code == 9 && value.size() == 1) interface.TimeResolution = value[0];
         });
}

bool DecodeStatistics(std::span<const uint8_t> body, TStatistics& stats) {
  TBodyReader r(body);
  // The interface id and both time words are skipped; the time is not decoded.
  r.Skip(12);  // interface, time
  return r.Ok() && ForEachOption(r, [&](uint16_t code, std::span<const uint8_t> value) {
           // Fields without a valid option keep the caller's values.
           if (value.size() != 8) return;
           if (code == 4) std::memcpy(&stats.Received, value.data(), 8);
           if (code == 5) std::memcpy(&stats.Dropped, value.data(), 8);
         });
}

bool DecodeStatus(std::span<const uint8_t> body, TStatus& status) {
  TBodyReader r(body);
  status.Sequence = r.Get<uint32_t>();
  status.Request = static_cast<TRequest>(r.Get<uint32_t>());
  // Read as int32 though written as uint32; the bits are the same, and the code is not checked
  // against the enum.
  status.Code = static_cast<TStatusCode>(r.Get<int32_t>());
  const auto length = r.Get<uint32_t>();
  // Unlike AppendStatus, no 4096 cap applies here; only the body's size bounds the text.
  auto text = r.Take(length);
  if (!r.Ok()) return false;
  status.Text.assign(text.begin(), text.end());
  return true;
}

bool DecodeSetFilter(std::span<const uint8_t> body, TFilterRequest& request) {
  TBodyReader r(body);
  request.Sequence = r.Get<uint32_t>();
  request.Promiscuous = (r.Get<uint32_t>() & 1) != 0;
  const auto count = r.Get<uint32_t>();
  // The count is checked before the byte size is computed, so a damaged count cannot request an
  // oversized read.
  if (!r.Ok() || count > kMaxFilterInstructions) return false;
  auto code = r.Take(size_t(count) * sizeof(TFilterInstruction));
  if (!r.Ok()) return false;
  // A count of 0 yields an empty program.
  request.Program.resize(count);
  std::memcpy(request.Program.data(), code.data(), code.size());
  return true;
}

bool DecodeSendFrame(std::span<const uint8_t> body, uint32_t& sequence,
                     std::span<const uint8_t>& frame) {
  TBodyReader r(body);
  sequence = r.Get<uint32_t>();
  const auto size = r.Get<uint32_t>();
  // Frames above kMaxSnapLength are refused; `frame` views into the body.
  if (!r.Ok() || size > kMaxSnapLength) return false;
  frame = r.Take(size);
  return r.Ok();
}

bool DecodeSocketEvents(std::span<const uint8_t> body, uint64_t& lost,
                        std::vector<TSocketEvent>& events) {
  TBodyReader r(body);
  const auto count = r.Get<uint64_t>();
  const auto n = r.Get<uint32_t>();
  r.Skip(4);
  // The space for all n events is checked up front; the loop then only checks each event's values.
  if (!r.Ok() || n > kMaxEventsPerBlock || r.Left() < size_t(n) * kSocketEventSize) return false;
  const size_t start = events.size();
  for (uint32_t i = 0; i < n; ++i) {
    TSocketEvent& e = events.emplace_back();
    e.Time = r.Get<uint64_t>();
    e.Cookie = r.Get<uint64_t>();
    e.Pid = r.Get<uint32_t>();
    const auto direction = r.Get<uint8_t>();
    const auto inherited = r.Get<uint8_t>();
    e.Family = r.Get<uint8_t>();
    e.Protocol = r.Get<uint8_t>();
    e.SourcePort = r.Get<uint16_t>();
    e.DestinationPort = r.Get<uint16_t>();
    const auto source = r.Take(16);
    const auto destination = r.Take(16);
    const auto comm = r.Take(16);
    // Any invalid event discards every event this call added, leaving `events` as it was passed
    // in; only families 4 and 6 are accepted.
    if (!r.Ok() || direction > 1 || inherited > 1 || (e.Family != 4 && e.Family != 6)) {
      events.resize(start);
      return false;
    }
    e.Direction = static_cast<TSocketEventDirection>(direction);
    e.Inherited = inherited != 0;
    std::memcpy(e.Source, source.data(), 16);
    std::memcpy(e.Destination, destination.data(), 16);
    std::memcpy(e.Comm, comm.data(), 16);
  }
  // `lost` is written only on success.
  lost = count;
  return true;
}

bool DecodePollEvents(std::span<const uint8_t> body, uint32_t& sequence) {
  TBodyReader r(body);
  sequence = r.Get<uint32_t>();
  return r.Ok();
}

uint32_t LinkTypeOfDlt(int dlt) {
  return dlt == DLT_RAW ? kLinkTypeRaw : static_cast<uint32_t>(dlt);
}

int DltOfLinkType(uint32_t linkType) {
  return linkType == kLinkTypeRaw ? DLT_RAW : static_cast<int>(linkType);
}

}  // namespace tw::capstream
