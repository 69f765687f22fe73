// Output files that appear whole or not at all. The data is written under a temporary name in
// the target's own folder, created exclusively (never through a symbolic link), and renamed over
// the target only when complete: a failure leaves an existing file as it was and no partial file.
// A symbolic link, a folder or any other non-regular file standing at the target's name is an
// error naming it; it is never followed or replaced. Where nothing stands at the name yet, the
// data goes into an unnamed file of the target's folder that is linked in under the name when
// complete: one entry made in the folder, and nothing left behind even if the program dies.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/shared/errors.h"

namespace tw {

class TAtomicFile {
 public:
  // Creates the temporary file. Throws TFileError ("Cannot create file \"NAME\": reason") when
  // it cannot be made or something other than a regular file stands at `fileName`.
  explicit TAtomicFile(std::string fileName);
  // Removes the temporary file unless Commit succeeded.
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  const std::string& FileName() const { return FFileName; }
  // The open temporary file (valid until Commit).
  int Descriptor() const { return FFile; }
  // A buffered stream over the temporary file, made on the first call and owned here.
  std::FILE* Stream(size_t bufferSize = size_t(1) << 20);
  // Writes all of `size` bytes (unbuffered unless Stream is in use); TFileError on failure.
  void Write(const void* data, size_t size);
  // Writes what is buffered and waits until the system has the data on disk (before Commit, for
  // files whose loss after a crash would hurt: the address book, a loopback capture).
  void Sync();
  // Flushes and closes the temporary file and renames it over the target. TFileError ("Cannot
  // write file" for a failed flush or close, "Cannot create file" when the rename fails or a
  // link has appeared at the target meanwhile).
  void Commit();

 private:
  std::string FFileName;
  std::string FTemp;
  bool FUnnamed = false;  // FFile has no name yet (O_TMPFILE); Commit links it in place
  int FFile = -1;
  std::FILE* FStream = nullptr;

  void CloseFile() noexcept;
  void CommitUnnamed();
};

// Throws TFileError naming `fileName` when something other than a regular file, or nothing,
// stands there (a symbolic link, a folder, a device...).
void CheckReplaceable(const std::string& fileName);

}  // namespace tw
