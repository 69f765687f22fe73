// The native capture format "CAP", version 1 (all integers little-endian):
//   "CAP", version byte 1, record count (signed 32-bit), then one record per frame to the end of
//   the file: time stamp (IEEE-754 double date-time, local time), length L (16-bit), L bytes.
// The count is informative: readers read records until the end of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/files/file_error.h"
#include "core/shared/atomic_file.h"
#include "core/shared/date_time.h"

namespace tw {

constexpr size_t kCapHeaderSize = 8;
constexpr size_t kCapRecordHeaderSize = 10;

// Writes a native file through a large buffer, under a temporary name that Close renames over
// the file's name (TAtomicFile): a writer dropped before Close leaves nothing behind and an
// existing file as it was. Throws TFileError on any failure.
class TCapFileWriter {
 public:
  // Starts the file, which replaces an existing regular file at Close.
  explicit TCapFileWriter(const std::string& fileName);
  ~TCapFileWriter();
  TCapFileWriter(const TCapFileWriter&) = delete;
  TCapFileWriter& operator=(const TCapFileWriter&) = delete;

  void WriteHeader(int32_t count);
  void WriteRecord(TDateTime time, const uint8_t* data, uint16_t length);
  // Bytes copied as they are (a whole record of another native file).
  void WriteRaw(const uint8_t* data, size_t size);
  // Writes the record count at byte 4 (after everything buffered is written).
  void PatchCount(int32_t count);
  // Writes what is buffered, closes the file and puts it in place; errors of the final write
  // surface here.
  void Close();
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  TAtomicFile FFile;
  std::unique_ptr<uint8_t[]> FBuffer;
  size_t FFill = 0;

  void Flush();
  [[noreturn]] void Fail(int error) const;
};

}  // namespace tw
