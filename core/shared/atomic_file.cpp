#include "core/shared/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

// The mode of the regular file at `fileName`, or kNoFile when there is none; throws for anything
// else. A file of mode 0 is a file too.
constexpr mode_t kNoFile = ~mode_t(0);
mode_t ReplaceableMode(const std::string& fileName) {
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) != 0) {
    if (errno == ENOENT) return kNoFile;
    Fail("Cannot create file", fileName, errno);
  }
  if (S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const std::string reason = S_ISLNK(st.st_mode)    ? "it is a symbolic link"
                             : S_ISDIR(st.st_mode)  ? "it is a folder"
                             : S_ISFIFO(st.st_mode) ? "it is a named pipe"
                             : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)
                                 ? "it is a device"
                                 : "it is not a regular file";
  throw TFileError("Cannot create file \"" + fileName + "\": " + reason, reason);
}

}  // namespace

void CheckReplaceable(const std::string& fileName) {
  ReplaceableMode(fileName);
}

namespace {

// An unnamed file can be given a name through /proc/self/fd (linkat with AT_EMPTY_PATH needs a
// capability ordinary users lack).
bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// "/proc/self/fd/N": the path that names the open file N.
struct TProcFdPath {
  char Text[32];
  explicit TProcFdPath(int file) { std::snprintf(Text, sizeof Text, "/proc/self/fd/%d", file); }
};

}  // namespace

TAtomicFile::TAtomicFile(std::string fileName) : FFileName(std::move(fileName)) {
  const mode_t mode = ReplaceableMode(FFileName);
  if (mode == kNoFile && CanNameUnnamedFiles()) {
    const std::filesystem::path folder = std::filesystem::path(FFileName).parent_path();
    FFile = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (FFile >= 0) {
      FUnnamed = true;
      return;
    }
    // A file system without unnamed files, or a folder that is not there: the named way below
    // works or says why not.
  }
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
  if (mode != kNoFile) ::fchmod(FFile, mode);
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

void TAtomicFile::Sync() {
  if (FStream && std::fflush(FStream) != 0)
    Fail("Cannot write file", FFileName, errno ? errno : EIO);
  if (FFile < 0) Fail("Cannot write file", FFileName, EBADF);
  if (::fsync(FFile) != 0) Fail("Cannot write file", FFileName, errno);
}

void TAtomicFile::CommitUnnamed() {
  FUnnamed = false;
  if (FStream && (std::fflush(FStream) != 0 || std::ferror(FStream) != 0)) {
    const int error = errno ? errno : EIO;
    CloseFile();
    Fail("Cannot write file", FFileName, error);
  }
  const TProcFdPath self(FFile);
  if (::linkat(AT_FDCWD, self.Text, AT_FDCWD, FFileName.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno != EEXIST) {
      const int error = errno;
      CloseFile();
      Fail("Cannot create file", FFileName, error);
    }
    // Something has appeared at the name meanwhile: a link or a folder is an error naming it
    // (CheckReplaceable throws; the destructor drops the data); a regular file is replaced the
    // named way, through a temporary name and a rename.
    CheckReplaceable(FFileName);
    for (int attempt = 0; FTemp.empty(); ++attempt) {
      std::string temp = FFileName + RandomSuffix();
      if (::linkat(AT_FDCWD, self.Text, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
        FTemp = temp;
      else if (errno != EEXIST || attempt >= 100) {
        const int error = errno;
        CloseFile();
        Fail("Cannot create file", FFileName, error);
      }
    }
  }
  const bool buffered = FStream != nullptr;
  std::FILE* stream = FStream;
  const int file = FFile;
  FStream = nullptr;
  FFile = -1;
  if ((buffered ? std::fclose(stream) : ::close(file)) != 0) {
    const int error = errno ? errno : EIO;
    ::unlink(FTemp.empty() ? FFileName.c_str() : FTemp.c_str());
    FTemp.clear();
    Fail("Cannot write file", FFileName, error);
  }
  if (FTemp.empty()) return;
  if (::rename(FTemp.c_str(), FFileName.c_str()) != 0) Fail("Cannot create file", FFileName, errno);
  FTemp.clear();
}

void TAtomicFile::Commit() {
  if (FUnnamed) return CommitUnnamed();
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
