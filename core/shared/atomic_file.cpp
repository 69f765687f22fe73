#include "shared/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace tw {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& fileName, int error) {
  const std::string reason = std::strerror(error);
  throw TFileError(std::string(what) + " \"" + fileName + "\": " + reason, reason);
}

std::string RandomSuffix() {
  static thread_local std::mt19937_64 engine(std::random_device{}());
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix = ".tmp-";
  for (int i = 0; i < 10; ++i) suffix += kDigits[engine() % (sizeof kDigits - 1)];
  return suffix;
}

// The mode of the regular file at `fileName`, 0 when there is none; throws for anything else.
mode_t ReplaceableMode(const std::string& fileName) {
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) != 0) {
    if (errno == ENOENT) return 0;
    Fail("Cannot create file", fileName, errno);
  }
  if (S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const std::string reason = S_ISLNK(st.st_mode)   ? "it is a symbolic link"
                             : S_ISDIR(st.st_mode) ? "it is a folder"
                                                   : "it is not a regular file";
  throw TFileError("Cannot create file \"" + fileName + "\": " + reason, reason);
}

}  // namespace

void CheckReplaceable(const std::string& fileName) {
  ReplaceableMode(fileName);
}

TAtomicFile::TAtomicFile(std::string fileName) : FFileName(std::move(fileName)) {
  const mode_t mode = ReplaceableMode(FFileName);
  // O_EXCL never opens an existing name, a symbolic link included.
  for (int attempt = 0; FFile < 0; ++attempt) {
    FTemp = FFileName + RandomSuffix();
    FFile = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (FFile < 0 && (errno != EEXIST || attempt >= 100)) {
      const int error = errno;
      FTemp.clear();
      Fail("Cannot create file", FFileName, error);
    }
  }
  // A file that is replaced keeps its permissions.
  if (mode != 0) ::fchmod(FFile, mode);
}

TAtomicFile::~TAtomicFile() {
  CloseFile();
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
}

void TAtomicFile::CloseFile() noexcept {
  if (FStream) {
    std::fclose(FStream);  // closes FFile too
    FStream = nullptr;
    FFile = -1;
  }
  if (FFile >= 0) ::close(FFile);
  FFile = -1;
}

std::FILE* TAtomicFile::Stream(size_t bufferSize) {
  if (FStream) return FStream;
  if (FFile < 0) Fail("Cannot write file", FFileName, EBADF);
  FStream = ::fdopen(FFile, "wb");
  if (!FStream) Fail("Cannot write file", FFileName, errno);
  std::setvbuf(FStream, nullptr, _IOFBF, bufferSize);
  return FStream;
}

void TAtomicFile::Write(const void* data, size_t size) {
  if (FStream) {
    if (size && std::fwrite(data, 1, size, FStream) != size)
      Fail("Cannot write file", FFileName, errno ? errno : EIO);
    return;
  }
  if (FFile < 0) Fail("Cannot write file", FFileName, EBADF);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(FFile, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write file", FFileName, errno);
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void TAtomicFile::Commit() {
  if (FTemp.empty()) Fail("Cannot write file", FFileName, EBADF);
  if (FStream) {
    std::FILE* stream = FStream;
    FStream = nullptr;
    FFile = -1;
    const bool failed = std::ferror(stream) != 0;
    int error = 0;
    if (std::fclose(stream) != 0)
      error = errno ? errno : EIO;
    else if (failed)
      error = EIO;
    if (error) Fail("Cannot write file", FFileName, error);
  } else if (FFile >= 0) {
    const int file = FFile;
    FFile = -1;
    if (::close(file) != 0) Fail("Cannot write file", FFileName, errno);
  }
  // The final name is checked again: rename would replace a link planted meanwhile, not follow
  // it, but the user should hear of it.
  CheckReplaceable(FFileName);
  if (::rename(FTemp.c_str(), FFileName.c_str()) != 0) Fail("Cannot create file", FFileName, errno);
  FTemp.clear();
}

}  // namespace tw
