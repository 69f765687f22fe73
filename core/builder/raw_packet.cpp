#include "core/builder/raw_packet.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/files/file_error.h"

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
  TFilePtr file(std::fopen(fileName.c_str(), "wb"));
  if (!file) Fail("Unable to save the packet to", fileName, errno);
  // Only a regular file of ours is taken away after a failed write, never a device or a pipe.
  struct stat status {};
  const bool regular = fstat(fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode);
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  int error = ok ? 0 : (errno ? errno : EIO);
  if (std::fclose(file.release()) != 0 && ok) {
    ok = false;
    error = errno ? errno : EIO;
  }
  if (!ok) {
    if (regular) std::remove(fileName.c_str());
    Fail("Unable to save the packet to", fileName, error);
  }
}

}  // namespace tw
