/*
 * Saves a list of captured packets as a compact binary file and loads such files back into a list.
 * Writing picks version 2 when every address is IPv4 and version 3 when any is IPv6, then emits an
 * 8-byte header followed by one little-endian record per packet. The records go out through
 * TAtomicFile in pieces of about 1 MiB. Reading goes through a TLcapSource, from memory or from a
 * file, that always knows how many bytes remain, so each length field is checked against the rest
 * of the input before anything is allocated. Records are appended to the list under its lock, and
 * the first bad record stops the load with a message while those before it stay loaded.
 */
#include "core/tools/lcap_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/shared/atomic_file.h"
#include "core/shared/byte_reader.h"
#include "core/shared/errors.h"

namespace tw {

// The error for a header that is short, has other magic letters, an unknown version or a record
// count of zero.
const char* const kLcapUnsupportedText = "Unsupported format or the file is corrupted";

namespace {

// Version 2 holds IPv4 packets only; version 3, written only for lists with IPv6 packets, puts
// the family (4 or 6) before the two addresses, which then take 4 or 16 bytes.
constexpr uint8_t kVersion = 2;
constexpr uint8_t kVersionIPv6 = 3;
// The header is three magic letters, the version byte and a 32-bit record count.
constexpr size_t kHeaderSize = 8;
// Dates the program can show: years 1 to 9999.
constexpr double kFirstDate = -693593.0;
constexpr double kPastLastDate = 2958466.0;

// Bytes are written one at a time in little-endian order, so the layout does not depend on the
// host.
void PutLE16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}
void PutLE32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
// An IPv4 address as the IPv4-mapped IPv6 address (::ffff:a.b.c.d); an IPv6 one as it is.
TIPAddr AsIPv6(const TIPAddr& address) {
  // Called only when either end of a record is IPv6, so a mixed record stores both ends as 16
  // bytes.
  if (address.Ver == atIPv6) return address;
  uint8_t bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  std::memcpy(bytes + 12, address.V4Addr, 4);
  return TIPAddr::FromV6(bytes);
}

void PutAddress(std::string& out, const TIPAddr& address) {
  // Writes 4 bytes of the address storage for IPv4 and 16 for IPv6, the sizes the reader takes for
  // each family.
  out.append(reinterpret_cast<const char*>(address.V6Addr), address.Ver == atIPv6 ? 16 : 4);
}

// A single IPv6 address anywhere makes the whole file version 3; an all-IPv4 list stays version 2,
// which has no per-record family byte.
uint8_t VersionFor(const TLBSessionList& packets) {
  for (const TLBSessionItem& item : packets)
    if (item.FLocalAddr.Ver == atIPv6 || item.FRemoteAddr.Ver == atIPv6) return kVersionIPv6;
  return kVersion;
}

// Layout: the double's 8 raw bytes (low half first), process ID, name length and name, direction
// byte, protocol, a family byte in version 3, both addresses, two 16-bit ports, then payload
// length and payload. An IPv4 record with a 4-byte name and a 10-byte payload takes 51 bytes in
// version 2 and 52 in version 3.
void AppendRecord(std::string& out, const TLBSessionItem& item, uint8_t version) {
  uint64_t bits;
  std::memcpy(&bits, &item.FTimeStamp, 8);
  PutLE32(out, static_cast<uint32_t>(bits));
  PutLE32(out, static_cast<uint32_t>(bits >> 32));
  PutLE32(out, item.FProcessID);
  PutLE32(out, static_cast<uint32_t>(item.FProcessName.size()));
  out += item.FProcessName;
  // The reader maps 1 back to fdSTOC and any other value to fdCTOS.
  out += static_cast<char>(item.FDirection == fdSTOC ? 1 : 0);
  PutLE32(out, static_cast<uint32_t>(item.FProtocol));
  if (version == kVersionIPv6) {
    // Both ends of a packet have one family.
    const bool v6 = item.FLocalAddr.Ver == atIPv6 || item.FRemoteAddr.Ver == atIPv6;
    out += static_cast<char>(v6 ? 6 : 4);
    if (v6) {
      PutAddress(out, AsIPv6(item.FLocalAddr));
      PutAddress(out, AsIPv6(item.FRemoteAddr));
    } else {
      PutAddress(out, item.FLocalAddr);
      PutAddress(out, item.FRemoteAddr);
    }
  } else {
    PutAddress(out, item.FLocalAddr);
    PutAddress(out, item.FRemoteAddr);
  }
  PutLE16(out, item.FLocalPort);
  PutLE16(out, item.FRemotePort);
  PutLE32(out, static_cast<uint32_t>(item.FBytes.size()));
  out.append(reinterpret_cast<const char*>(item.FBytes.data()), item.FBytes.size());
}

void AppendHeader(std::string& out, uint32_t count, uint8_t version) {
  out += "LCP";
  out += static_cast<char>(version);
  PutLE32(out, count);
}

// Where records are read from: a file read in large pieces, or bytes in memory. Both know how
// many bytes are left, so that no length field can make the reader allocate more.
class TLcapSource {
 public:
  virtual ~TLcapSource() = default;
  virtual bool Read(uint8_t* to, size_t count) = 0;
  virtual uint64_t Left() const = 0;
};

class TMemorySource : public TLcapSource {
 public:
  explicit TMemorySource(std::span<const uint8_t> bytes) : FBytes(bytes) {}
  bool Read(uint8_t* to, size_t count) override {
    // Compares against the bytes left instead of adding to FAt, so a huge count cannot overflow
    // the check; a refused read leaves the position where it was.
    if (count > FBytes.size() - FAt) return false;
    if (count) std::memcpy(to, FBytes.data() + FAt, count);
    FAt += count;
    return true;
  }
  uint64_t Left() const override { return FBytes.size() - FAt; }

 private:
  std::span<const uint8_t> FBytes;
  size_t FAt = 0;
};

class TFileSource : public TLcapSource {
 public:
  TFileSource(std::FILE* file, uint64_t size) : FFile(file), FLeft(size) {}
  bool Read(uint8_t* to, size_t count) override {
    // FLeft starts as the file size from fstat and is reduced only after a full read.
    if (count > FLeft) return false;
    if (count && std::fread(to, 1, count, FFile) != count) return false;
    FLeft -= count;
    return true;
  }
  uint64_t Left() const override { return FLeft; }

 private:
  std::FILE* FFile;
  uint64_t FLeft;
};

// Reads a length and the bytes it announces; throws when the record is cut short or the length
// claims more than the file holds or `limit` allows.
void ReadCounted(TLcapSource& source, std::string& out, uint32_t record, const char* what,
                 int64_t limit) {
  uint8_t raw[4];
  if (!source.Read(raw, 4))
    throw TError(Format("Record %u is cut short (the file ends in it)", record));
  // The length is read as signed: zero or negative yields an empty string and nothing more is
  // read. A positive length must fit both `limit` and the bytes left before the resize, so a
  // length larger than the file cannot force a large allocation.
  const auto length = static_cast<int32_t>(LoadLE32(raw));
  out.clear();
  if (length <= 0) return;
  if (length > limit)
    throw TError(Format("Record %u: the %s length %d is larger than %lld bytes", record, what,
                        length, static_cast<long long>(limit)));
  if (static_cast<uint64_t>(length) > source.Left())
    throw TError(
        Format("Record %u: the %s length %d is larger than the rest of the file (%llu "
               "bytes)",
               record, what, length, static_cast<unsigned long long>(source.Left())));
  out.resize(static_cast<size_t>(length));
  if (!source.Read(reinterpret_cast<uint8_t*>(out.data()), out.size()))
    throw TError(Format("Record %u is cut short (the file ends in it)", record));
}

TLcapLoad ReadRecords(TLcapSource& source, TLBSessionList& packets, const TLcapProgress& progress) {
  TLcapLoad result;
  uint8_t header[kHeaderSize];
  // The header must be complete, carry the magic letters and version 2 or 3, and announce at least
  // one record.
  if (!source.Read(header, kHeaderSize) || std::memcmp(header, "LCP", 3) != 0 ||
      (header[3] != kVersion && header[3] != kVersionIPv6) || LoadLE32(header + 4) == 0) {
    result.Ok = false;
    result.Error = kLcapUnsupportedText;
    return result;
  }
  result.HeaderCount = LoadLE32(header + 4);
  const uint8_t version = header[3];
  // The list stays locked for the whole load, so its other users wait until every record is in.
  TListLock<TLBSessionList> lock(packets);
  std::string name, payload;
  try {
    // Records are read until the input runs out, not up to the header's count; HeaderCount is only
    // passed on for progress and in the result.
    while (source.Left() > 0) {
      const auto record = static_cast<uint32_t>(result.Loaded + 1);
      auto cut = [record] {
        return TError(Format("Record %u is cut short (the file ends in it)", record));
      };
      uint8_t fixed[8 + 4];
      if (!source.Read(fixed, sizeof fixed)) throw cut();
      TLBSessionItem item;
      const uint64_t bits = LoadLE64(fixed);
      std::memcpy(&item.FTimeStamp, &bits, 8);
      // The raw bits are taken as a double; NaN, infinities and values outside [kFirstDate,
      // kPastLastDate) reject the record before its name is read.
      if (!std::isfinite(item.FTimeStamp) || item.FTimeStamp < kFirstDate ||
          item.FTimeStamp >= kPastLastDate)
        throw TError(Format("Record %u: the time stamp is not a date", record));
      item.FProcessID = LoadLE32(fixed + 8);
      ReadCounted(source, name, record, "process name", INT32_MAX);
      item.FProcessName = name;
      uint8_t middle[1 + 4];
      if (!source.Read(middle, sizeof middle)) throw cut();
      item.FDirection = middle[0] == 1 ? fdSTOC : fdCTOS;
      item.FProtocol = static_cast<int32_t>(LoadLE32(middle + 1));
      uint8_t family = 4;
      if (version == kVersionIPv6) {
        if (!source.Read(&family, 1)) throw cut();
        if (family != 4 && family != 6)
          throw TError(Format("Record %u: the address family %u is neither 4 nor 6", record,
                              unsigned(family)));
      }
      const size_t addressSize = family == 6 ? 16 : 4;
      uint8_t ends[16 + 16 + 2 + 2];
      // Both addresses and both ports are read in one call, 12 bytes for family 4 and 36 for
      // family 6; the remote address starts at byte 4 or byte 16.
      if (!source.Read(ends, 2 * addressSize + 4)) throw cut();
      item.FLocalAddr = family == 6 ? TIPAddr::FromV6(ends) : TIPAddr::FromV4(ends);
      item.FRemoteAddr = family == 6 ? TIPAddr::FromV6(ends + 16) : TIPAddr::FromV4(ends + 4);
      item.FLocalPort = LoadLE16(ends + 2 * addressSize);
      item.FRemotePort = LoadLE16(ends + 2 * addressSize + 2);
      ReadCounted(source, payload, record, "payload", kLcapMaxPayload);
      item.FBytes.assign(payload.begin(), payload.end());
      // Record numbers continue after any packets already in the list, counting from 1.
      item.FRecNo = static_cast<uint32_t>(packets.Count() + 1);
      packets.Items().push_back(std::move(item));
      ++result.Loaded;
      if (progress) progress(static_cast<uint32_t>(result.Loaded), result.HeaderCount);
    }
  } catch (const std::bad_alloc&) {
    result.Ok = false;
    result.Error = "Out of memory";
  } catch (const TError& e) {
    result.Ok = false;
    result.Error = e.what();
  }
  return result;
}

std::string Errno(int error) {
  return std::strerror(error);
}

}  // namespace

std::string LcapSaveProgressText(uint32_t done, uint32_t total) {
  return Format("Saving, %u of %u packets stored", done, total);
}

std::string LcapLoadProgressText(uint32_t done, uint32_t total) {
  return Format("Processing, %u of %u packets loaded", done, total);
}

// Produces the same bytes as a saved file, built in memory under the list's lock.
std::string LcapBytes(TLBSessionList& packets) {
  TListLock<TLBSessionList> lock(packets);
  std::string out;
  const uint8_t version = VersionFor(packets);
  AppendHeader(out, static_cast<uint32_t>(packets.Count()), version);
  for (const TLBSessionItem& item : packets) AppendRecord(out, item, version);
  return out;
}

void WriteLcapFile(const std::string& fileName, TLBSessionList& packets,
                   const TLcapProgress& progress) {
  // Written beside the target and put in place when complete (TAtomicFile): a failure leaves an
  // old file as it was, a replaced file keeps its mode, and a link, a device or a pipe at the
  // name is refused, never followed or replaced.
  try {
    TAtomicFile file(fileName);
    std::string buffer;
    {
      TListLock<TLBSessionList> lock(packets);
      const auto count = static_cast<uint32_t>(packets.Count());
      // An empty list is refused before anything is written.
      if (count == 0)
        throw TError(Format("Unable to write %s (there are no packets to save)", fileName.c_str()));
      const uint8_t version = VersionFor(packets);
      AppendHeader(buffer, count, version);
      uint32_t index = 0;
      for (const TLBSessionItem& item : packets) {
        AppendRecord(buffer, item, version);
        // The buffer is flushed at every 1 MiB so the whole file is never held in memory; whatever
        // remains is written after the lock is released.
        if (buffer.size() >= (1u << 20)) {
          file.Write(buffer.data(), buffer.size());
          buffer.clear();
        }
        ++index;
        if (progress) progress(index, count);
      }
    }
    file.Write(buffer.data(), buffer.size());
    file.Sync();
    file.Commit();
  } catch (const TFileError& e) {
    // A TFileError from opening, writing, syncing or committing becomes a TError that names the
    // file.
    throw TError(Format("Unable to write %s (%s)", fileName.c_str(), e.Reason().c_str()));
  }
}

TLcapLoad ReadLcapBytes(std::span<const uint8_t> bytes, TLBSessionList& packets,
                        const TLcapProgress& progress) {
  TMemorySource source(bytes);
  return ReadRecords(source, packets, progress);
}

TLcapLoad ReadLcapFile(const std::string& fileName, TLBSessionList& packets,
                       const TLcapProgress& progress) {
  // The unique_ptr closes the file on every return path, including the early error return.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rbe"),
                                                       &std::fclose);
  TLcapLoad result;
  struct stat info {};
  // Directories, devices and other non-regular files are refused; the fstat size becomes the
  // source's byte budget.
  if (!file || ::fstat(::fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    result.Ok = false;
    result.Error = Format("Cannot open %s (%s)", fileName.c_str(),
                          file ? "not a regular file" : Errno(errno).c_str());
    return result;
  }
  // A 64 KiB stdio buffer turns the many small field reads into large reads of the file.
  std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 16);
  TFileSource source(file.get(), static_cast<uint64_t>(info.st_size));
  return ReadRecords(source, packets, progress);
}

}  // namespace tw
