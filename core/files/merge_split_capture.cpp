#include "core/files/merge_split_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/files/cap_format.h"
#include "core/files/capture_input.h"
#include "core/files/capture_reader.h"
#include "core/shared/byte_reader.h"
#include "core/shared/formatting.h"

namespace fs = std::filesystem;

namespace tw {

namespace {

std::string CorruptMessage(const std::string& file) {
  return "Unsupported format or the file '" + file + "' is corrupt";
}

// Opens a native input and checks its header; throws the corrupt-file message otherwise.
std::unique_ptr<TCaptureInput> OpenNativeInput(const std::string& file) {
  std::unique_ptr<TCaptureInput> input;
  try {
    input = std::make_unique<TCaptureInput>(file);
  } catch (const TError& e) {
    throw TError("Cannot open file \"" + file + "\": " + e.what());
  }
  if (input->Size() < kCapHeaderSize) throw TError(CorruptMessage(file));
  const uint8_t* h = input->Take(kCapHeaderSize, "");
  if (std::memcmp(h, "CAP", 3) != 0 || h[3] != 1 || LoadLE32(h + 4) == 0)
    throw TError(CorruptMessage(file));
  return input;
}

// The next record of a native input: its 10-byte header copied to `header`, the frame bytes
// returned (valid until the next read). False at the end of the file.
const uint8_t* NextRecord(TCaptureInput& input, const std::string& file, uint64_t number,
                          uint8_t (&header)[kCapRecordHeaderSize], uint16_t& length) {
  if (input.Remaining() == 0) return nullptr;
  std::string cut = Format("The file '%s' ends in the middle of record %llu", file.c_str(),
                           static_cast<unsigned long long>(number));
  if (input.Remaining() < kCapRecordHeaderSize) throw TError(cut);
  std::memcpy(header, input.Take(kCapRecordHeaderSize, ""), kCapRecordHeaderSize);
  length = LoadLE16(header + 8);
  if (input.Remaining() < length) throw TError(cut);
  static const uint8_t kEmpty = 0;
  return length ? input.Take(length, "") : &kEmpty;
}

// The format of a file by its first bytes (native when it cannot be read: the native checks then
// give the message).
TCaptureFormat FormatOfFile(const std::string& file) {
  try {
    TCaptureInput input(file);
    uint8_t head[8] = {};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(input.Size(), sizeof head));
    if (n) std::memcpy(head, input.Take(n, ""), n);
    return DetectCaptureFormat(std::span(head, n), input.Size());
  } catch (const TError&) {
    return TCaptureFormat::Native;
  }
}

// The records of an input file, whatever its format, as native records: a native file's records
// are copied byte for byte, the frames of other formats are written with their time stamps.
class TRecordSource {
 public:
  explicit TRecordSource(const std::string& file) : FFile(file) {
    if (FormatOfFile(file) == TCaptureFormat::Native) {
      FNative = OpenNativeInput(file);
      return;
    }
    try {
      FReader = OpenCaptureReader(file);
    } catch (const TError& e) {
      throw TError(CorruptMessage(file) + " (" + e.what() + ")");
    }
  }
  // The next record; false at the end. Its bytes stay valid until the next call.
  struct TRecord {
    uint8_t Header[kCapRecordHeaderSize];  // a native file's own record header
    TDateTime Time = 0;                    // the time stamp of a frame of another format
    const uint8_t* Data = nullptr;
    uint16_t Length = 0;
    uint64_t Size() const { return uint64_t(Length) + kCapRecordHeaderSize; }
  };
  bool Next(TRecord& record) {
    ++FNumber;
    if (FNative) {
      record.Data = NextRecord(*FNative, FFile, FNumber, record.Header, record.Length);
      return record.Data != nullptr;
    }
    TFrameView frame;
    try {
      if (!FReader->Next(frame)) return false;
    } catch (const TError& e) {
      throw TError(Format("The file '%s' is damaged at frame %llu: %s", FFile.c_str(),
                          static_cast<unsigned long long>(FNumber), e.what()));
    }
    record.Time = frame.Time;
    record.Data = frame.Data;
    record.Length = frame.Length;
    return true;
  }
  void Write(TCapFileWriter& writer, const TRecord& record) const {
    if (FNative) {
      writer.WriteRaw(record.Header, sizeof record.Header);
      writer.WriteRaw(record.Data, record.Length);
    } else {
      writer.WriteRecord(record.Time, record.Data, record.Length);
    }
  }
  bool Native() const { return FNative != nullptr; }
  uint64_t Position() const { return FNative ? FNative->Position() : FReader->Position(); }
  uint64_t Size() const { return FNative ? FNative->Size() : FReader->Size(); }

 private:
  std::string FFile;
  std::unique_ptr<TCaptureInput> FNative;
  std::unique_ptr<TCaptureReader> FReader;
  uint64_t FNumber = 0;
};

// The same file by identity (device and inode), however it is named or linked to; a name that
// does not exist yet is no file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

TCaptureInfo ReadCaptureInfo(const std::string& fileName) {
  TCaptureInfo info;
  if (FormatOfFile(fileName) != TCaptureFormat::Native) {
    // Another format: readable to the end, its frames counted.
    try {
      auto reader = OpenCaptureReader(fileName);
      TFrameView frame;
      uint64_t frames = 0;
      while (reader->Next(frame)) ++frames;
      info.Size = reader->Size();
      info.Count = static_cast<int32_t>(std::min<uint64_t>(frames, INT32_MAX));
      info.Valid = true;
    } catch (const std::exception&) {
      info.Valid = false;
    }
    return info;
  }
  try {
    TCaptureInput input(fileName);
    info.Size = input.Size();
    if (input.Size() < kCapHeaderSize) return info;
    const uint8_t* h = input.Take(kCapHeaderSize, "");
    info.Count = static_cast<int32_t>(LoadLE32(h + 4));
    info.Valid = std::memcmp(h, "CAP", 3) == 0 && h[3] == 1 && info.Count != 0;
  } catch (const std::exception&) {
    info.Valid = false;
  }
  return info;
}

std::string CaptureInfoText(const TCaptureInfo& info) {
  if (!info.Valid) return "File is corrupt or unreadable";
  return Format("Size: %.2f MB\r\nPackets: %d", static_cast<double>(info.Size) / 1048576.0,
                info.Count);
}

uint64_t MergeCaptureFiles(const std::vector<std::string>& files, const std::string& output,
                           const TProgressCallback& progress) {
  if (files.empty()) throw TError("No capture files to merge");
  for (const std::string& file : files)
    if (SameFile(file, output))
      throw TError("You cannot merge a capture file into itself: " + output);

  TCapFileWriter writer(output);
  writer.WriteHeader(0);
  uint64_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    if (progress)
      progress({i + 1, files.size(), Format("Processing file %zu of %zu", i + 1, files.size())});
    TRecordSource input(file);
    TRecordSource::TRecord record;
    while (input.Next(record)) {
      input.Write(writer, record);
      ++total;
    }
  }
  // A file without records would not load again; the writer leaves nothing behind.
  if (total == 0) throw TError(kMsgNoData);
  writer.PatchCount(static_cast<int32_t>(std::min<uint64_t>(total, INT32_MAX)));
  writer.Close();
  return total;
}

uint64_t SplitChunkLimit(uint32_t value, bool megabytes) {
  return uint64_t(value) * (megabytes ? 1048576u : 1024u);
}

std::string SplitPieceName(uint32_t number, const std::string& inputFile) {
  return Format("%.4u.%s", number, fs::path(inputFile).filename().string().c_str());
}

std::vector<std::string> SplitCaptureFile(const std::string& file, const std::string& folder,
                                          uint64_t chunkLimit, const TProgressCallback& progress) {
  using TClock = std::chrono::steady_clock;
  TRecordSource input(file);
  std::vector<std::string> pieces;
  std::unique_ptr<TCapFileWriter> writer;
  std::string pieceName;
  uint64_t sum = 0, inPiece = 0;
  uint32_t piece = 0;
  auto last = TClock::now();

  auto closePiece = [&] {
    writer->PatchCount(static_cast<int32_t>(std::min<uint64_t>(inPiece, INT32_MAX)));
    writer->Close();
    writer.reset();
    pieces.push_back(pieceName);
    sum = inPiece = 0;
    ++piece;
  };
  // Pieces are native files: those of another format's file are named .cap.
  const std::string pieceBase =
      input.Native() ? file : fs::path(file).replace_extension(".cap").string();
  auto openPiece = [&] {
    std::string name = SplitPieceName(piece, pieceBase);
    pieceName = (fs::path(folder) / name).string();
    writer = std::make_unique<TCapFileWriter>(pieceName);
    writer->WriteHeader(0);
    if (progress) progress({input.Position(), input.Size(), "Writing file " + name});
  };

  if (progress) progress({0, input.Size(), ""});
  TRecordSource::TRecord record;
  while (input.Next(record)) {
    if (!writer) openPiece();
    input.Write(*writer, record);
    ++inPiece;
    sum += record.Size();
    if (sum >= chunkLimit) closePiece();
    if (progress && TClock::now() - last > std::chrono::milliseconds(500)) {
      last = TClock::now();
      progress({input.Position(), input.Size(),
                "Writing file " + fs::path(pieceName).filename().string()});
    }
  }
  if (writer) closePiece();
  return pieces;
}

}  // namespace tw
