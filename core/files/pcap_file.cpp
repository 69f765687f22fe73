/*
 * Reads and writes classic libpcap capture files through libpcap itself. OpenPcapReader builds a
 * TPcapReader, which opens the file on its own heavily buffered stream with nanosecond time
 * stamps, rejects link types that map to no medium, and on each Next hands out an Ethernet view of
 * the next record, rebuilding frames of other media in its own buffer. WritePcapFile writes a
 * list's records as Ethernet frames with microsecond stamps through a libpcap dumper on a
 * duplicated descriptor of a TAtomicFile. That file is committed only after every record was
 * written and the dumper flushed.
 */
#include "core/files/pcap_file.h"

#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/files/capture_reader.h"
#include "core/files/file_error.h"
#include "core/shared/atomic_file.h"
#include "core/shared/capture_list.h"
#include "core/shared/formatting.h"
#include "core/shared/link_header.h"

namespace tw {

namespace {

class TPcapReader : public TCaptureReader {
 public:
  TPcapReader(const std::string& fileName, TCaptureFormat format) : TCaptureReader(format) {
    char error[PCAP_ERRBUF_SIZE] = {};
    // Our own stream with a large buffer: libpcap reads each record with two small freads.
    FILE* file = std::fopen(fileName.c_str(), "rbe");
    // The stream is opened before libpcap sees it, so a missing or unreadable file reports the
    // system's own error text.
    if (!file) throw TError(std::strerror(errno));
    FBuffer.reset(new char[kStreamBuffer]);
    std::setvbuf(file, FBuffer.get(), _IOFBF, kStreamBuffer);
    FPcap = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, error);
    // No handle was made, so the stream is still ours to close.
    if (!FPcap) {
      std::fclose(file);
      throw TError(error);
    }
    struct stat st {};
    // When stat fails, Size stays 0.
    if (stat(fileName.c_str(), &st) == 0) FSize = static_cast<uint64_t>(st.st_size);
    // pcap_datalink gives the DLT number (DLT_RAW is 12 here for the file's 101).
    FLinkType = static_cast<uint32_t>(pcap_datalink(FPcap));
    FMedium = MediumOfLinkType(FLinkType);
    // A file whose link type maps to no medium is refused whole, naming libpcap's description of
    // it or, failing that, the program's own link type name.
    if (FMedium == TMediumType::Other) {
      const char* name = pcap_datalink_val_to_description(pcap_datalink(FPcap));
      std::string text = name ? name : LinkTypeName(FLinkType);
      // Closing the handle also closes the stream; FPcap is cleared so the destructor does not
      // close it again.
      pcap_close(FPcap);
      FPcap = nullptr;
      throw TError(UnmappedLinkMessage(text));
    }
    if (FLinkType == linktype::kRawDlt) FLinkType = linktype::kRaw;
  }
  ~TPcapReader() override {
    if (FPcap) pcap_close(FPcap);
  }

  bool Next(TFrameView& frame) override {
    struct pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    int rc = pcap_next_ex(FPcap, &header, &data);
    // pcap_next_ex gives PCAP_ERROR_BREAK at the end of a savefile; any result other than 1 is a
    // read error.
    if (rc == PCAP_ERROR_BREAK) return false;
    if (rc != 1) throw TError(pcap_geterr(FPcap));
    ++FRead;
    // Length is 16 bits, so a longer record could not be described.
    if (header->caplen > 65535) throw TError(FrameTooLongMessage(FRead));
    FTally.Add(FLinkType, true);
    if (FMedium == TMediumType::Ethernet) {
      frame.Data = data;
      frame.Length = static_cast<uint16_t>(header->caplen);
      frame.Origin = {};
    } else {
      // The view points into FFrame, which the next call overwrites, so a frame is good only until
      // Next is called again.
      frame.Origin = EthernetFrameFromLink(FMedium, data, header->caplen, FFrame);
      frame.Data = FFrame.data();
      frame.Length = static_cast<uint16_t>(FFrame.size());
    }
    // With nanosecond precision libpcap hands out nanoseconds in tv_usec.
    int64_t seconds = header->ts.tv_sec;
    int64_t nanos = header->ts.tv_usec;
    // Normalizes to 0..999,999,999 nanoseconds: 1,500,000,000 gives one more second and
    // 500,000,000, and -1 becomes 999,999,999 of the second before.
    seconds += nanos / 1000000000;
    nanos %= 1000000000;
    if (nanos < 0) {
      nanos += 1000000000;
      --seconds;
    }
    frame.Time = DateTimeFromUnix(seconds, static_cast<uint32_t>(nanos));
    return true;
  }

  uint64_t Position() const override {
    long at = std::ftell(pcap_file(FPcap));
    // ftell gives -1 on failure; that is reported as position 0.
    return at > 0 ? static_cast<uint64_t>(at) : 0;
  }
  uint64_t Size() const override { return FSize; }
  std::vector<TLinkTypeCount> LinkTypes() const override { return FTally.Counts(); }

 private:
  static constexpr size_t kStreamBuffer = size_t(1) << 20;
  std::unique_ptr<char[]> FBuffer;  // outlives FPcap, which closes the stream
  pcap_t* FPcap = nullptr;
  uint64_t FSize = 0;
  uint64_t FRead = 0;
  uint32_t FLinkType = 0;
  TMediumType FMedium = TMediumType::Ethernet;
  std::vector<uint8_t> FFrame;  // the Ethernet form of a frame of another link type
  TLinkTypeTally FTally;
};

}  // namespace

std::unique_ptr<TCaptureReader> OpenPcapReader(const std::string& fileName, TCaptureFormat format) {
  return std::make_unique<TPcapReader>(fileName, format);
}

void WritePcapFile(const std::string& fileName, const TCaptureList& list,
                   const std::function<void(size_t index)>& progress) {
  TAtomicFile output(fileName);
  // libpcap writes through a stream of its own over a copy of the descriptor.
  const int copy = ::dup(output.Descriptor());
  FILE* stream = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
  if (!stream) {
    // errno is saved first because close may change it.
    const int error = errno;
    if (copy >= 0) ::close(copy);
    throw TFileError("Cannot create file \"" + fileName + "\": " + std::strerror(error),
                     std::strerror(error));
  }
  // A dead handle only carries the header's link type, snapshot length and microsecond precision
  // for the dumper.
  pcap_t* dead =
      pcap_open_dead_with_tstamp_precision(DLT_EN10MB, 65535, PCAP_TSTAMP_PRECISION_MICRO);
  if (!dead) {
    std::fclose(stream);
    throw TError("Cannot prepare a libpcap file");
  }
  // Cleared so that a failure which sets no errno reports libpcap's own message as the reason too.
  errno = 0;
  pcap_dumper_t* dumper = pcap_dump_fopen(dead, stream);
  if (!dumper) {
    int error = errno;
    std::string message = pcap_geterr(dead);
    std::fclose(stream);
    pcap_close(dead);
    throw TFileError(message, error ? std::strerror(error) : message);
  }
  FILE* file = pcap_dump_file(dumper);
  std::setvbuf(file, nullptr, _IOFBF, size_t(1) << 20);
  size_t index = 0;
  int error = 0;
  for (const TCaptureItem& item : list) {
    if (progress && index % 500 == 0) progress(index);
    struct pcap_pkthdr header {};
    int64_t seconds;
    uint32_t nanos;
    TDateTime time = item.TimeStamp();
    // NaN fails both comparisons, so it lands here as well and the record is written at the Unix
    // epoch.
    if (!(time >= -693593.0 && time <= 2958466.0)) time = kUnixEpochDateTime;
    UnixFromDateTime(time, seconds, nanos);
    header.ts.tv_sec = static_cast<time_t>(seconds);
    // Nanoseconds to microseconds, truncating: 123,456,789 ns is written as 123,456 µs.
    header.ts.tv_usec = static_cast<suseconds_t>(nanos / 1000);
    header.caplen = header.len = item.BytesLength();
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, item.BytesPointer());
    // pcap_dump returns nothing, so the stream's error flag is checked after each record; a
    // failure ends the loop.
    if (std::ferror(file)) {
      error = errno ? errno : EIO;
      break;
    }
    ++index;
  }
  if (!error && pcap_dump_flush(dumper) != 0) error = errno ? errno : EIO;
  pcap_dump_close(dumper);  // closes the copy; the file's own close comes with Commit
  pcap_close(dead);
  // Commit is never reached after an error, so the target name is left as it was.
  if (error)
    throw TFileError("Cannot write file \"" + fileName + "\": " + std::strerror(error),
                     std::strerror(error));
  output.Commit();
}

}  // namespace tw
