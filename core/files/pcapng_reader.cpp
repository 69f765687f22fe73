// pcapng files, read block by block. A file is one or more sections; each starts with a Section
// Header Block whose byte-order magic sets the byte order of the section, and numbers its own
// interfaces (Interface Description Blocks) from 0. Frames come in Enhanced Packet Blocks (with
// an interface and a time stamp in the interface's resolution), Simple Packet Blocks (interface
// 0, no time) and the obsolete Packet Blocks. Every block is type, total length, body, total
// length again; blocks and options we do not use are passed over by their lengths.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/files/capture_input.h"
#include "core/files/capture_reader.h"
#include "core/shared/byte_reader.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "core/shared/link_header.h"

namespace tw {

namespace {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterfaceDescription = 1;
constexpr uint32_t kObsoletePacket = 2;
constexpr uint32_t kSimplePacket = 3;
constexpr uint32_t kEnhancedPacket = 6;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionComment = 1;
constexpr uint16_t kOptionTsResol = 9;
constexpr uint16_t kOptionTsOffset = 14;
constexpr size_t kMaxFrame = 65535;

std::string BlockName(uint32_t type) {
  switch (type) {
    case kSectionHeader:
      return "Section Header Block";
    case kInterfaceDescription:
      return "Interface Description Block";
    case kObsoletePacket:
      return "Packet Block";
    case kSimplePacket:
      return "Simple Packet Block";
    case 4:
      return "Name Resolution Block";
    case 5:
      return "Interface Statistics Block";
    case kEnhancedPacket:
      return "Enhanced Packet Block";
    case 0x0A:
      return "Decryption Secrets Block";
    case 0x00000BAD:
    case 0x40000BAD:
      return "Custom Block";
    default:
      return Format("block of type 0x%08X", type);
  }
}

struct TInterface {
  uint32_t LinkType = 0;
  TMediumType Medium = TMediumType::Other;
  uint32_t SnapLength = 0;
  // Time stamps count units of 10^-Exponent seconds (Binary false) or 2^-Exponent seconds.
  bool Binary = false;
  uint32_t Exponent = 6;
  int64_t Offset = 0;  // seconds added to every time stamp
};

class TPcapNgReader : public TCaptureReader {
 public:
  explicit TPcapNgReader(std::unique_ptr<TCaptureInput> input)
      : TCaptureReader(TCaptureFormat::PcapNg), FInput(std::move(input)) {
    // The first block must be a section header; a bad one is a bad file, not a damaged one.
    if (FInput->Size() < 28) throw TError(kMsgUnsupportedFormat);
  }

  bool Next(TFrameView& frame) override {
    while (FInput->Remaining() > 0) {
      if (ReadBlock(frame)) return true;
    }
    if (FLoaded == 0 && FSkipped > 0) {
      std::string types;
      for (const TLinkTypeCount& c : FTally.Counts()) {
        if (!types.empty()) types += ", ";
        types += LinkTypeName(c.LinkType);
      }
      throw TError(UnmappedLinkMessage(types));
    }
    return false;
  }

  uint64_t Position() const override { return FInput->Position(); }
  uint64_t Size() const override { return FInput->Size(); }
  uint64_t Skipped() const override { return FSkipped; }
  std::vector<TLinkTypeCount> LinkTypes() const override { return FTally.Counts(); }

 private:
  std::unique_ptr<TCaptureInput> FInput;
  bool FBigEndian = false;
  bool FInSection = false;
  std::vector<TInterface> FInterfaces;
  std::vector<uint8_t> FFrame;  // the Ethernet form of a frame of another link type
  TLinkTypeTally FTally;
  uint64_t FLoaded = 0, FSkipped = 0, FFrameNumber = 0;
  uint64_t FBlockStart = 0;
  uint32_t FBlockType = 0;
  TDateTime FLastTime = kUnixEpochDateTime;

  uint16_t U16(const uint8_t* p) const { return FBigEndian ? LoadBE16(p) : LoadLE16(p); }
  uint32_t U32(const uint8_t* p) const { return FBigEndian ? LoadBE32(p) : LoadLE32(p); }

  [[noreturn]] void Damaged(const std::string& what) const {
    throw TError(Format("The %s at offset %llu %s", BlockName(FBlockType).c_str(),
                        static_cast<unsigned long long>(FBlockStart), what.c_str()));
  }

  // Reads one block; true when it gave a frame.
  bool ReadBlock(TFrameView& frame) {
    FBlockStart = FInput->Position();
    FBlockType = 0;
    if (FInput->Remaining() < 8)
      throw TError(Format("The file ends in the middle of a block at offset %llu",
                          static_cast<unsigned long long>(FBlockStart)));
    uint8_t head[8];
    std::memcpy(head, FInput->Take(8, kMsgUnsupportedFormat), 8);
    uint32_t rawType = LoadLE32(head);  // the section header's type reads the same both ways
    if (rawType == kSectionHeader) {
      FBlockType = kSectionHeader;
      if (FInput->Remaining() < 4) Damaged("is cut short by the end of the file");
      uint32_t magic = LoadLE32(FInput->Take(4, kMsgUnsupportedFormat));
      if (magic == kByteOrderMagic) {
        FBigEndian = false;
      } else if (magic == 0x4D3C2B1A) {
        FBigEndian = true;
      } else {
        if (FBlockStart == 0) throw TError(kMsgUnsupportedFormat);
        Damaged("has an unknown byte-order magic");
      }
    } else if (!FInSection) {
      throw TError(kMsgUnsupportedFormat);
    }
    FBlockType = U32(head);
    uint32_t length = U32(head + 4);
    if (length < 12)
      Damaged(Format("has a length of %u bytes, less than the 12 of any block", length));
    if (length % 4 != 0) Damaged(Format("has a length of %u bytes, not a multiple of 4", length));
    if (length > FInput->Size() - FBlockStart)
      Damaged(Format("runs past the end of the file (%u bytes, %llu left)", length,
                     static_cast<unsigned long long>(FInput->Size() - FBlockStart)));
    const size_t bodyLength = length - 12;

    switch (FBlockType) {
      case kSectionHeader:
      case kInterfaceDescription:
      case kEnhancedPacket:
      case kSimplePacket:
      case kObsoletePacket:
        break;
      default: {
        // Unknown and unused blocks are passed over; their trailing length still has to agree.
        FInput->Seek(FBlockStart + length - 4);
        uint32_t trailer = U32(FInput->Take(4, kMsgUnsupportedFormat));
        if (trailer != length)
          Damaged(Format("ends with a length of %u bytes, not %u", trailer, length));
        return false;
      }
    }
    FInput->Seek(FBlockStart + 8);
    if (length - 8 > TCaptureInput::kMaxTake) {
      // No frame this long can be kept; a frame of a skipped link type is passed over.
      if (FBlockType == kEnhancedPacket || FBlockType == kSimplePacket ||
          FBlockType == kObsoletePacket) {
        if (!KeepsFrames()) {
          FInput->Seek(FBlockStart + length);
          ++FFrameNumber;
          return false;
        }
        throw TError(FrameTooLongMessage(FFrameNumber + 1));
      }
      Damaged(Format("is %u bytes long, more than the program reads in one block", length));
    }
    // The body and the trailing length.
    const uint8_t* body = FInput->Take(length - 8, kMsgUnsupportedFormat);
    if (U32(body + bodyLength) != length)
      Damaged(Format("ends with a length of %u bytes, not %u", U32(body + bodyLength), length));

    switch (FBlockType) {
      case kSectionHeader:
        Section(body, bodyLength);
        return false;
      case kInterfaceDescription:
        Interface(body, bodyLength);
        return false;
      case kEnhancedPacket:
      case kObsoletePacket:
        return Packet(body, bodyLength, frame);
      default:
        return SimplePacket(body, bodyLength, frame);
    }
  }

  // Whether the packet block about to be read belongs to an interface whose frames are kept
  // (the interface number is read in place; a block of a skipped one is passed over whole). The
  // frame is counted for its link type when it is skipped.
  bool KeepsFrames() {
    const TInterface* i = nullptr;
    if (FBlockType == kSimplePacket) {
      if (!FInterfaces.empty()) i = &FInterfaces[0];
    } else {
      const uint8_t* id = FInput->Take(4, kMsgUnsupportedFormat);
      uint32_t index = FBlockType == kObsoletePacket ? U16(id) : U32(id);
      if (index < FInterfaces.size()) i = &FInterfaces[index];
    }
    if (!i || i->Medium != TMediumType::Other) return true;
    FTally.Add(i->LinkType, false);
    ++FSkipped;
    return false;
  }

  void Section(const uint8_t* body, size_t size) {
    if (size < 16)
      Damaged(Format("has a length of %zu bytes, less than the 28 it needs", size + 12));
    uint16_t major = U16(body + 4), minor = U16(body + 6);
    if (major != 1)
      throw TError(Format("Unsupported pcapng version %u.%u", static_cast<unsigned>(major),
                          static_cast<unsigned>(minor)));
    FInSection = true;
    FInterfaces.clear();
  }

  void Interface(const uint8_t* body, size_t size) {
    if (size < 8)
      Damaged(Format("has a length of %zu bytes, less than the 20 it needs", size + 12));
    TInterface i;
    i.LinkType = U16(body);
    i.Medium = MediumOfLinkType(i.LinkType);
    i.SnapLength = U32(body + 4);
    // Options: code, length, value padded to 4 bytes; the list ends with code 0 or the body.
    size_t at = 8;
    while (at + 4 <= size) {
      uint16_t code = U16(body + at), length = U16(body + at + 2);
      at += 4;
      if (code == kOptionEnd) break;
      if (length > size - at) Damaged(Format("has an option %u longer than the block", code));
      if (code == kOptionTsResol && length >= 1) {
        uint8_t v = body[at];
        i.Binary = (v & 0x80) != 0;
        i.Exponent = v & 0x7F;
        if ((i.Binary && i.Exponent > 63) || (!i.Binary && i.Exponent > 19))
          Damaged(Format("has a time resolution of %s^-%u seconds, finer than can be read",
                         i.Binary ? "2" : "10", i.Exponent));
      } else if (code == kOptionTsOffset && length >= 8) {
        uint64_t v = FBigEndian ? uint64_t(LoadBE32(body + at)) << 32 | LoadBE32(body + at + 4)
                                : LoadLE64(body + at);
        i.Offset = static_cast<int64_t>(v);
      }
      at += (size_t(length) + 3) & ~size_t(3);
    }
    FInterfaces.push_back(i);
  }

  const TInterface& InterfaceOf(uint32_t index) {
    if (index >= FInterfaces.size())
      Damaged(Format("names interface %u, which its section does not describe", index));
    return FInterfaces[index];
  }

  TDateTime TimeOf(const TInterface& i, uint64_t stamp) const {
    uint64_t seconds, nanos;
    if (i.Binary) {
      seconds = i.Exponent ? stamp >> i.Exponent : stamp;
      uint64_t fraction = i.Exponent ? stamp & ((uint64_t(1) << i.Exponent) - 1) : 0;
      nanos = static_cast<uint64_t>((static_cast<unsigned __int128>(fraction) * 1000000000u) >>
                                    i.Exponent);
    } else {
      uint64_t perSecond = 1;
      for (uint32_t k = 0; k < i.Exponent; ++k) perSecond *= 10;
      seconds = stamp / perSecond;
      uint64_t fraction = stamp % perSecond;
      if (i.Exponent >= 9) {
        uint64_t divisor = 1;
        for (uint32_t k = 9; k < i.Exponent; ++k) divisor *= 10;
        nanos = fraction / divisor;
      } else {
        uint64_t factor = 1;
        for (uint32_t k = i.Exponent; k < 9; ++k) factor *= 10;
        nanos = fraction * factor;
      }
    }
    // Wrapping arithmetic, then a range a date-time can hold (nonsense stamps stay nonsense
    // but harmless).
    int64_t unix = static_cast<int64_t>(seconds + static_cast<uint64_t>(i.Offset));
    constexpr int64_t kLimit = int64_t(1) << 40;
    unix = std::clamp(unix, -kLimit, kLimit);
    return DateTimeFromUnix(unix, static_cast<uint32_t>(nanos));
  }

  // Enhanced Packet Block: interface (32 bits), time stamp (high and low 32 bits), captured and
  // original length, the frame padded to 4 bytes, options. The obsolete Packet Block differs
  // only in a 16-bit interface followed by a 16-bit drop count.
  bool Packet(const uint8_t* body, size_t size, TFrameView& frame) {
    if (size < 20)
      Damaged(Format("has a length of %zu bytes, less than the 32 it needs", size + 12));
    uint32_t index = FBlockType == kObsoletePacket ? U16(body) : U32(body);
    const TInterface& i = InterfaceOf(index);
    uint64_t stamp = uint64_t(U32(body + 4)) << 32 | U32(body + 8);
    uint32_t captured = U32(body + 12);
    if (captured > size - 20)
      Damaged(Format("holds a frame of %u bytes, more than the block", captured));
    FLastTime = TimeOf(i, stamp);
    if (!Deliver(i, body + 20, captured, frame)) return false;
    frame.Comment = PacketComment(body, size, 20 + ((size_t(captured) + 3) & ~size_t(3)));
    return true;
  }

  // The first comment option of a packet block's options from `at` on; empty without one.
  // Options that run past the block end the list (the frame is good all the same).
  std::string_view PacketComment(const uint8_t* body, size_t size, size_t at) const {
    while (at <= size && size - at >= 4) {
      const uint16_t code = U16(body + at), length = U16(body + at + 2);
      at += 4;
      if (code == kOptionEnd || length > size - at) break;
      if (code == kOptionComment) return {reinterpret_cast<const char*>(body + at), length};
      at += (size_t(length) + 3) & ~size_t(3);
    }
    return {};
  }

  // Simple Packet Block: original length, then the frame (cut to interface 0's snapshot length).
  bool SimplePacket(const uint8_t* body, size_t size, TFrameView& frame) {
    if (size < 4)
      Damaged(Format("has a length of %zu bytes, less than the 16 it needs", size + 12));
    const TInterface& i = InterfaceOf(0);
    uint64_t captured = std::min<uint64_t>(U32(body), size - 4);
    if (i.SnapLength) captured = std::min<uint64_t>(captured, i.SnapLength);
    // No time stamp: the frame keeps the time of the frame before it.
    return Deliver(i, body + 4, static_cast<uint32_t>(captured), frame);
  }

  bool Deliver(const TInterface& i, const uint8_t* data, uint32_t captured, TFrameView& frame) {
    ++FFrameNumber;
    FTally.Add(i.LinkType, i.Medium != TMediumType::Other);
    if (i.Medium == TMediumType::Other) {
      ++FSkipped;
      return false;
    }
    if (captured > kMaxFrame) throw TError(FrameTooLongMessage(FFrameNumber));
    if (i.Medium == TMediumType::Ethernet) {
      frame.Data = data;
      frame.Length = static_cast<uint16_t>(captured);
      frame.Origin = {};
    } else {
      frame.Origin = EthernetFrameFromLink(i.Medium, data, captured, FFrame);
      frame.Data = FFrame.data();
      frame.Length = static_cast<uint16_t>(FFrame.size());
    }
    frame.Time = FLastTime;
    frame.Comment = {};
    ++FLoaded;
    return true;
  }
};

}  // namespace

std::unique_ptr<TCaptureReader> OpenPcapNgReader(std::unique_ptr<TCaptureInput> input) {
  return std::make_unique<TPcapNgReader>(std::move(input));
}

}  // namespace tw
