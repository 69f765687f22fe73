// One stored frame: its bytes, time stamp, sequence number, mark and the list values worked
// out once by FrameSummary. Kept small (48 bytes besides the frame's own bytes): the MAC
// addresses and IPv6 addresses are read from the frame's bytes, the protocol path is an id of an
// interned text.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "core/shared/date_time.h"
#include "core/shared/ip_util.h"
#include "core/shared/link_header.h"
#include "core/shared/proto_text.h"

namespace tw {

enum class TIPKind : uint8_t { None = 0, IPv4 = 1, IPv6 = 2 };

class TCaptureItem {
 public:
  TCaptureItem() = default;

  uint32_t N() const { return FN; }
  TDateTime TimeStamp() const { return FTimeStamp; }
  void SetTimeStamp(TDateTime t) { FTimeStamp = t; }
  // Frame bytes 6 to 11 and 0 to 5; all zero for frames shorter than 14 bytes.
  THWAddr MacSrc() const { return FLength >= 14 ? THWAddr::Create(FBytes + 6) : THWAddr(); }
  THWAddr MacDst() const { return FLength >= 14 ? THWAddr::Create(FBytes) : THWAddr(); }
  // The type/length word (bytes 12 and 13) in host order.
  uint16_t Frame() const { return FFrame; }
  std::string_view ProtoText() const { return ProtoTexts().Text(FProto); }
  uint16_t ProtoId() const { return FProto; }
  TIPAddr IPSrc() const;
  TIPAddr IPDst() const;
  TIPKind IPKind() const { return FIPKind; }
  uint16_t PortSrc() const { return FPortSrc; }
  uint16_t PortDst() const { return FPortDst; }
  uint32_t SEQ() const { return FSEQ; }
  uint32_t ACK() const { return FACK; }
  const uint8_t* BytesPointer() const { return FBytes; }
  uint16_t BytesLength() const { return FLength; }
  std::span<const uint8_t> Bytes() const { return {FBytes, FLength}; }
  bool Marked() const { return FMarked; }
  void SetMarked(bool marked) { FMarked = marked; }
  // How the frame's Ethernet header came about (made for a frame of another link: its MAC
  // addresses name no station, and the frame was captured without those 14 bytes).
  TLinkOrigin LinkOrigin() const { return {FLinkOrigin}; }

  // Summary fields; written by FrameSummary only.
  void ResetSummary() {
    FFrame = FPortSrc = FPortDst = FProto = 0;
    FSEQ = FACK = FIPSrc4 = FIPDst4 = 0;
    FIPKind = TIPKind::None;
  }
  void SetFrame(uint16_t frame) { FFrame = frame; }
  void SetProtoId(uint16_t id) { FProto = id; }
  // IPv4 addresses as stored in the frame (network order bytes in memory).
  void SetIPv4(uint32_t srcStored, uint32_t dstStored) {
    FIPKind = TIPKind::IPv4;
    FIPSrc4 = srcStored;
    FIPDst4 = dstStored;
  }
  // IPv6 addresses, which are read from frame bytes 22 to 53 (the frame must hold 54 bytes).
  void SetIPv6() {
    if (FLength >= 54) FIPKind = TIPKind::IPv6;
  }
  void SetPorts(uint16_t src, uint16_t dst) {
    FPortSrc = src;
    FPortDst = dst;
  }
  void SetSeqAck(uint32_t seq, uint32_t ack) {
    FSEQ = seq;
    FACK = ack;
  }

 private:
  friend class TCaptureList;

  const uint8_t* FBytes = nullptr;  // owned by the capture list's arena
  TDateTime FTimeStamp = 0;
  uint32_t FN = 0;
  uint32_t FSEQ = 0;
  uint32_t FACK = 0;
  uint32_t FIPSrc4 = 0;
  uint32_t FIPDst4 = 0;
  uint16_t FLength = 0;
  uint16_t FFrame = 0;
  uint16_t FPortSrc = 0;
  uint16_t FPortDst = 0;
  uint16_t FProto = 0;
  TIPKind FIPKind = TIPKind::None;
  uint8_t FLinkOrigin : 7 = 0;  // TLinkOrigin::Value
  bool FMarked : 1 = false;
};
static_assert(sizeof(TCaptureItem) == 48, "keep the record small: a million frames are common");

inline TIPAddr TCaptureItem::IPSrc() const {
  switch (FIPKind) {
    case TIPKind::IPv4:
      return TIPAddr::FromV4Stored(FIPSrc4);
    case TIPKind::IPv6:
      return TIPAddr::FromV6(FBytes + 22);
    default:
      return TIPAddr();
  }
}

inline TIPAddr TCaptureItem::IPDst() const {
  switch (FIPKind) {
    case TIPKind::IPv4:
      return TIPAddr::FromV4Stored(FIPDst4);
    case TIPKind::IPv6:
      return TIPAddr::FromV6(FBytes + 38);
    default:
      return TIPAddr();
  }
}

}  // namespace tw
