#include "core/builder/raw_packet.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/files/file_error.h"
#include "core/shared/atomic_file.h"

namespace tw {

namespace {

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

[[noreturn]] void Fail(const std::string& what, const std::string& fileName, int error) {
  const std::string reason = std::strerror(error);
  throw TFileError(what + " " + fileName + " (" + reason + ")", reason);
}

}  // namespace

TBytes LoadRawPacket(const std::string& fileName) {
  TFilePtr file(std::fopen(fileName.c_str(), "rb"));
  if (!file) Fail("Unable to load the packet from", fileName, errno);
  // One byte more than a frame can hold tells an oversized file apart without reading it all.
  TBytes bytes(kMaxPacketSize + 1);
  const size_t read = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (std::ferror(file.get()))
    Fail("Unable to load the packet from", fileName, errno ? errno : EIO);
  if (read > kMaxPacketSize) {
    throw TFileError("The file " + fileName +
                         " is larger than a packet can be (at most 65535 bytes); it is not a "
                         "raw packet file",
                     "too large");
  }
  bytes.resize(read);
  return bytes;
}

void SaveRawPacket(const std::string& fileName, TByteSpan bytes) {
  // Written whole under a temporary name and put in place only when complete; a link or anything
  // but a regular file at the name is refused, never followed or replaced.
  try {
    TAtomicFile file(fileName);
    if (!bytes.empty()) file.Write(bytes.data(), bytes.size());
    file.Commit();
  } catch (const TFileError& e) {
    throw TFileError("Unable to save the packet to " + fileName + " (" + e.Reason() + ")",
                     e.Reason());
  }
}

}  // namespace tw
