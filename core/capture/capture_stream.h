// The stream between the capture helper (tarnwick-capture) and the program that started it.
//
// Helper to program: pcapng in the machine's byte order. A section header, one interface
// description (link type, snap length, the interface's name, nanosecond time stamps), then an
// Enhanced Packet Block a frame (time, captured and original length, bytes) and now and then an
// Interface Statistics Block (frames received and dropped by the kernel). Read from its start,
// the stream is a pcapng file: any reader takes it and it may be saved as it is. Besides those,
// status blocks of a local block type (pcapng keeps types from 0x80000000 on for local use, and
// readers skip them) answer the program's requests and say why capture ended.
//
// Program to helper: requests in blocks of the same shape (type, total length, body, total
// length), each with a sequence number that its status block repeats: set the kernel filter
// (promiscuous or not, and a classic BPF program compiled for the interface's link type), send
// a frame.
//
// A helper started to report processes (--processes) opens no interface: after the section
// header, a status block answers the opening (Ok, or why the kernel programs could not be
// loaded), then blocks of socket reports (which process owns which socket, see
// core/platform/socket_events.h) follow as the kernel makes them. A poll request asks for every
// report made so far: the helper sends them, then the request's status.
//
// Everything read here comes from another process: every length is checked before it is used.
// A new kind of block takes the next free local type below, an Append function and a Decode
// function; readers of older builds skip a type they do not know.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/platform/socket_events.h"

namespace tw::capstream {

enum TBlockType : uint32_t {
  kSectionHeader = 0x0A0D0D0A,
  kInterfaceDescription = 0x00000001,
  kInterfaceStatistics = 0x00000005,
  kEnhancedPacket = 0x00000006,
  // Local types ("TW" in the middle bytes).
  kStatus = 0x80545701,        // helper -> program
  kSetFilter = 0x80545702,     // program -> helper
  kSendFrame = 0x80545703,     // program -> helper
  kSocketEvents = 0x80545704,  // helper -> program
  kPollEvents = 0x80545705,    // program -> helper
  // Next free: 0x80545706.
};

constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
// No block is larger: a frame of the largest snap length with its headers, or a filter program
// of the kernel's largest size.
constexpr uint32_t kMaxBlockSize = 300 * 1024;
// Socket reports in one kSocketEvents block at most.
constexpr uint32_t kMaxEventsPerBlock = 1024;
// The largest snap length and the largest frame the helper sends.
constexpr uint32_t kMaxSnapLength = 262144;
// The kernel's limit for a classic BPF program.
constexpr uint32_t kMaxFilterInstructions = 4096;

// What a status block answers.
enum class TRequest : uint32_t {
  Open = 0,     // opening the interface (sent instead of the interface description on failure)
  Filter = 1,   // a kSetFilter request
  Send = 2,     // a kSendFrame request
  Capture = 3,  // capture ended by itself (the interface went away)
  Events = 4,   // a kPollEvents request
};

enum class TStatusCode : int32_t {
  Ok = 0,
  PermissionDenied = 1,  // the system refused: the helper lacks the capture rights
  NoSuchDevice = 2,
  Failed = 3,      // any other failure; the text says why
  BadRequest = 4,  // a request the helper cannot take (damaged, too large, unknown)
  LinkType = 5,    // the asked-for link type is not offered by the interface
};

struct TStatus {
  uint32_t Sequence = 0;
  TRequest Request = TRequest::Open;
  TStatusCode Code = TStatusCode::Ok;
  std::string Text;
};

// One classic BPF instruction, laid out as the kernel and libpcap take it.
struct TFilterInstruction {
  uint16_t Code;
  uint8_t Jt;
  uint8_t Jf;
  uint32_t K;
};
static_assert(sizeof(TFilterInstruction) == 8);

struct TFilterRequest {
  uint32_t Sequence = 0;
  bool Promiscuous = false;
  // Empty: every frame.
  std::vector<TFilterInstruction> Program;
};

struct TInterface {
  uint32_t LinkType = 0;  // LINKTYPE_* number
  uint32_t SnapLength = 0;
  std::string Name;
  // Time stamp resolution as the if_tsresol option gives it (9: nanoseconds; 6 when absent).
  uint8_t TimeResolution = 6;
};

struct TPacket {
  uint64_t Time = 0;  // in units of the interface's resolution
  uint32_t CapturedLength = 0;
  uint32_t OriginalLength = 0;
  const uint8_t* Data = nullptr;
};

struct TStatistics {
  uint64_t Received = 0;
  uint64_t Dropped = 0;
};

// ---- Writing ----

void AppendSectionHeader(std::vector<uint8_t>& out, const std::string& application);
// An interface with nanosecond time stamps.
void AppendInterface(std::vector<uint8_t>& out, uint32_t linkType, uint32_t snapLength,
                     const std::string& name);
void AppendStatistics(std::vector<uint8_t>& out, uint64_t timeNs, const TStatistics& stats);
void AppendStatus(std::vector<uint8_t>& out, const TStatus& status);
void AppendSetFilter(std::vector<uint8_t>& out, const TFilterRequest& request);
void AppendSendFrame(std::vector<uint8_t>& out, uint32_t sequence, const uint8_t* data,
                     uint32_t size);
// Socket reports (at most kMaxEventsPerBlock of them) and the count of those the kernel could
// not hand over since the helper began.
void AppendSocketEvents(std::vector<uint8_t>& out, uint64_t lost,
                        std::span<const TSocketEvent> events);
void AppendPollEvents(std::vector<uint8_t>& out, uint32_t sequence);

// An Enhanced Packet Block of interface 0, written into `out` at its end (on the hot path of the
// helper: no allocation when `out` has room).
inline void AppendPacket(std::vector<uint8_t>& out, uint64_t timeNs, const uint8_t* data,
                         uint32_t capturedLength, uint32_t originalLength) {
  const uint32_t padded = (capturedLength + 3u) & ~3u;
  const uint32_t total = 32 + padded;
  const size_t at = out.size();
  out.resize(at + total);
  uint8_t* p = out.data() + at;
  const uint32_t head[7] = {kEnhancedPacket,
                            total,
                            0,
                            static_cast<uint32_t>(timeNs >> 32),
                            static_cast<uint32_t>(timeNs),
                            capturedLength,
                            originalLength};
  std::memcpy(p, head, sizeof head);
  std::memcpy(p + 28, data, capturedLength);
  std::memset(p + 28 + capturedLength, 0, padded - capturedLength);
  std::memcpy(p + 28 + padded, &total, 4);
}

// ---- Reading ----

struct TBlock {
  uint32_t Type = 0;
  std::span<const uint8_t> Body;  // between the two length fields
};

enum class TSplit { Complete, Incomplete, Broken };

// Splits the block at the front of `data`. Complete: `block` and `size` (the bytes it takes)
// are set. Incomplete: more bytes are needed. Broken: the lengths make no sense (below 12, not a
// multiple of 4, above kMaxBlockSize, or the two length fields differ).
TSplit SplitBlock(std::span<const uint8_t> data, TBlock& block, size_t& size);

// Decoders of a block's body; false when it is damaged.
bool DecodeSectionHeader(std::span<const uint8_t> body);  // true: our byte order, version 1
bool DecodeInterface(std::span<const uint8_t> body, TInterface& interface);
bool DecodeStatistics(std::span<const uint8_t> body, TStatistics& stats);
bool DecodeStatus(std::span<const uint8_t> body, TStatus& status);
bool DecodeSetFilter(std::span<const uint8_t> body, TFilterRequest& request);
bool DecodeSendFrame(std::span<const uint8_t> body, uint32_t& sequence,
                     std::span<const uint8_t>& frame);
// Appends the block's reports to `events` (nothing when it is damaged).
bool DecodeSocketEvents(std::span<const uint8_t> body, uint64_t& lost,
                        std::vector<TSocketEvent>& events);
bool DecodePollEvents(std::span<const uint8_t> body, uint32_t& sequence);

inline bool DecodePacket(std::span<const uint8_t> body, TPacket& packet) {
  if (body.size() < 20) return false;
  uint32_t head[5];
  std::memcpy(head, body.data(), sizeof head);
  if (head[0] != 0 || head[3] > body.size() - 20) return false;
  packet.Time = uint64_t(head[1]) << 32 | head[2];
  packet.CapturedLength = head[3];
  packet.OriginalLength = head[4];
  packet.Data = body.data() + 20;
  return true;
}

// The pcapng link type of a libpcap link type (DLT_*): the same number but for the few that
// differ between the two numberings on Linux.
uint32_t LinkTypeOfDlt(int dlt);
int DltOfLinkType(uint32_t linkType);

}  // namespace tw::capstream
