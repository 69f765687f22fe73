// Reading capture files frame by frame, whatever their format: the native CAP format, snoop and
// Network Monitor 2.x and pcapng by our own code, pcap (both byte orders, microsecond and
// nanosecond) through libpcap. Frames of links without an Ethernet header (Linux cooked, raw IP,
// BSD loopback, PPP) are given the one live capture gives them; frames of link types that cannot
// be mapped are skipped and counted.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared/date_time.h"
#include "core/shared/link_header.h"

namespace tw {

class TCaptureInput;

enum class TCaptureFormat { Native, Snoop, NetMon, Pcap, PcapNano, PcapNg };

// "CAP", "snoop", "Network Monitor 2.x", "pcap", "pcap (nanosecond)", "pcapng".
const char* CaptureFormatName(TCaptureFormat format);

// Recognises a file by its first bytes (`head`, up to 8 of them; missing bytes count as zeros):
// "snoop\0\0\0" (file longer than 8 bytes), "GMBU" (longer than 4 bytes), the pcap, nanosecond
// pcap and pcapng magic numbers (longer than 4 bytes); anything else is taken for a native file.
TCaptureFormat DetectCaptureFormat(std::span<const uint8_t> head, uint64_t fileSize);

// The messages of damaged files.
inline constexpr const char* kMsgUnsupportedFormat = "Unsupported format or the file is corrupt";
inline constexpr const char* kMsgSnoopVersion = "Unsupported Snoop dump version";
// "Frame %u is longer than 65,535 bytes" and its kin.
std::string FrameTooLongMessage(uint64_t frameNumber);
std::string FrameCutShortMessage(uint64_t frameNumber);
std::string NotEthernetMessage(const std::string& linkType);
// A pcap file of one link type that cannot be shown as Ethernet.
std::string UnmappedLinkMessage(const std::string& linkType);

// The frames of one link type in a file, and whether they were loaded or skipped.
struct TLinkTypeCount {
  uint32_t LinkType = 0;  // libpcap's numbering (LINKTYPE_*)
  uint64_t Frames = 0;
  bool Loaded = true;  // false: the link type cannot be mapped to Ethernet, its frames skipped
};

// Counts frames by link type, in the order the link types are first seen.
class TLinkTypeTally {
 public:
  void Add(uint32_t linkType, bool loaded) {
    if (FLast < FCounts.size() && FCounts[FLast].LinkType == linkType) {
      ++FCounts[FLast].Frames;
      return;
    }
    for (FLast = 0; FLast < FCounts.size(); ++FLast)
      if (FCounts[FLast].LinkType == linkType) {
        ++FCounts[FLast].Frames;
        return;
      }
    FCounts.push_back({linkType, 1, loaded});
  }
  const std::vector<TLinkTypeCount>& Counts() const { return FCounts; }

 private:
  std::vector<TLinkTypeCount> FCounts;
  size_t FLast = 0;
};

// One frame as read; the bytes and the comment stay valid until the next call of Next.
struct TFrameView {
  const uint8_t* Data = nullptr;
  uint16_t Length = 0;
  TDateTime Time = 0;
  std::string_view Comment;  // the frame's comment (pcapng files), empty without one
  TLinkOrigin Origin;        // how the frame's Ethernet header came about
};

class TCaptureReader {
 public:
  virtual ~TCaptureReader() = default;

  // The next frame; false at the end of the file. Throws TError when the file is damaged; the
  // frames returned before stay valid data.
  virtual bool Next(TFrameView& frame) = 0;

  // Bytes of the file read so far and the file's size (for progress).
  virtual uint64_t Position() const = 0;
  virtual uint64_t Size() const = 0;
  // The frame count the file's header states (native files), or -1.
  virtual int64_t DeclaredCount() const { return -1; }
  // Frames passed over because they are not Ethernet frames (Network Monitor files may mix
  // network frames with the monitor's own event and configuration records).
  virtual uint64_t Skipped() const { return 0; }
  // The frames read so far by link type (pcap and pcapng files; empty for the other formats).
  virtual std::vector<TLinkTypeCount> LinkTypes() const { return {}; }

  TCaptureFormat FileFormat() const { return FFormat; }

 protected:
  explicit TCaptureReader(TCaptureFormat format) : FFormat(format) {}

 private:
  TCaptureFormat FFormat;
};

// Opens a capture file of any supported format. Throws TError with the reason.
std::unique_ptr<TCaptureReader> OpenCaptureReader(const std::string& fileName);

// Readers of our own formats over an input (a file or bytes in memory).
std::unique_ptr<TCaptureReader> OpenCapReader(std::unique_ptr<TCaptureInput> input);
std::unique_ptr<TCaptureReader> OpenSnoopReader(std::unique_ptr<TCaptureInput> input);
std::unique_ptr<TCaptureReader> OpenNetMonReader(std::unique_ptr<TCaptureInput> input);
std::unique_ptr<TCaptureReader> OpenPcapNgReader(std::unique_ptr<TCaptureInput> input);
// libpcap's reader (pcap, nanosecond pcap).
std::unique_ptr<TCaptureReader> OpenPcapReader(const std::string& fileName, TCaptureFormat format);

}  // namespace tw
