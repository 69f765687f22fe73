/*
 * Names the capture formats, recognises a format by its first eight bytes, builds the messages
 * shown for damaged files, and opens the reader that matches a file. OpenCaptureReader reads the
 * head through a TCaptureInput and rewinds it. It passes that same input to the native, snoop,
 * Network Monitor and pcapng readers, while pcap files are reopened by name for libpcap.
 */
#include "core/files/capture_reader.h"

#include <cstring>

#include "core/files/capture_input.h"
#include "core/shared/byte_reader.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"

namespace tw {

const char* CaptureFormatName(TCaptureFormat format) {
  switch (format) {
    case TCaptureFormat::Native:
      return "CAP";
    case TCaptureFormat::Snoop:
      return "snoop";
    case TCaptureFormat::NetMon:
      return "Network Monitor 2.x";
    case TCaptureFormat::Pcap:
      return "pcap";
    case TCaptureFormat::PcapNano:
      return "pcap (nanosecond)";
    case TCaptureFormat::PcapNg:
      return "pcapng";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

TCaptureFormat DetectCaptureFormat(std::span<const uint8_t> head, uint64_t fileSize) {
  uint8_t probe[8] = {};
  // A head shorter than eight bytes leaves the rest of the probe zero.
  if (!head.empty()) std::memcpy(probe, head.data(), std::min<size_t>(head.size(), sizeof probe));
  if (fileSize > 8 && std::memcmp(probe, "snoop\0\0\0", 8) == 0) return TCaptureFormat::Snoop;
  if (fileSize > 4 && std::memcmp(probe, "GMBU", 4) == 0) return TCaptureFormat::NetMon;
  if (fileSize > 4) {
    // Each pcap magic is listed in both byte orders, so files written on either endianness match.
    // The pcapng value reads the same both ways (0A 0D 0D 0A).
    switch (LoadLE32(probe)) {
      case 0xA1B2C3D4:
      case 0xD4C3B2A1:
        return TCaptureFormat::Pcap;
      case 0xA1B23C4D:
      case 0x4D3CB2A1:
        return TCaptureFormat::PcapNano;
      case 0x0A0D0D0A:
        return TCaptureFormat::PcapNg;
    }
  }
  // Anything unrecognised, an empty file included, goes to the native reader.
  return TCaptureFormat::Native;
}

std::string FrameTooLongMessage(uint64_t frameNumber) {
  return Format("Frame %llu is longer than 65,535 bytes",
                static_cast<unsigned long long>(frameNumber));
}

std::string FrameCutShortMessage(uint64_t frameNumber) {
  return Format("The file ends in the middle of frame %llu",
                static_cast<unsigned long long>(frameNumber));
}

std::string NotEthernetMessage(const std::string& linkType) {
  return "The file holds " + linkType + " frames; only Ethernet captures can be loaded";
}

std::string UnmappedLinkMessage(const std::string& linkType) {
  return "The file holds " + linkType +
         " frames; only Ethernet, Linux cooked, raw IP, BSD loopback and PPP captures can be "
         "loaded";
}

std::unique_ptr<TCaptureReader> OpenCaptureReader(const std::string& fileName) {
  auto input = std::make_unique<TCaptureInput>(fileName);
  uint8_t head[8] = {};
  // At most eight bytes, fewer for a short file; an empty file takes nothing.
  size_t have = static_cast<size_t>(std::min<uint64_t>(input->Size(), sizeof head));
  if (have > 0) std::memcpy(head, input->Take(have, kMsgUnsupportedFormat), have);
  // Take moved the position past the head, and each reader must start at byte 0.
  input->Seek(0);
  TCaptureFormat format = DetectCaptureFormat({head, have}, input->Size());
  switch (format) {
    case TCaptureFormat::Snoop:
      return OpenSnoopReader(std::move(input));
    case TCaptureFormat::NetMon:
      return OpenNetMonReader(std::move(input));
    case TCaptureFormat::Native:
      return OpenCapReader(std::move(input));
    case TCaptureFormat::PcapNg:
      return OpenPcapNgReader(std::move(input));
    // Only Pcap and PcapNano arrive here.
    default:
      // Closes this descriptor before libpcap opens the file itself by name.
      input.reset();
      return OpenPcapReader(fileName, format);
  }
}

}  // namespace tw
