/*
 * Loads a capture file frame by frame through a TCaptureReader and either stores each frame in the
 * capture list or hands it to a window's DeliverFrame; it also saves the whole capture list as a
 * native, pcap or pcapng file. During a load, TProgressPacer limits progress calls to one every 50
 * ms and uses the file's declared frame count when there is one, or else the reader's byte
 * position. Load and save catch exceptions derived from std::exception and return them in
 * TLoadResult or TSaveResult. InstallBufferSaver makes SaveCaptureBuffer the list's SaveBuffer
 * callback, so a full buffer is saved natively.
 */
#include "core/files/session_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>

#include "core/files/cap_format.h"
#include "core/files/capture_reader.h"
#include "core/files/file_error.h"
#include "core/files/pcap_file.h"
#include "core/files/pcapng_writer.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"

namespace tw {

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kLoadProgressInterval = std::chrono::milliseconds(50);

// Holds references to the callback and the reader, so both must outlive the pacer, as they do
// inside SessionLoad.
class TProgressPacer {
 public:
  TProgressPacer(const TProgressCallback& callback, const TCaptureReader& reader)
      : FCallback(callback), FReader(reader) {}

  void Report(uint64_t frames, bool force = false) {
    if (!FCallback) return;
    auto now = TClock::now();
    // FLast starts at the clock's epoch, so the first call that is not forced gets through;
    // `force` is for the opening and closing reports.
    if (!force && now - FLast <= kLoadProgressInterval) return;
    FLast = now;
    TProgressInfo info;
    int64_t declared = FReader.DeclaredCount();
    if (declared > 0) {
      // The position is clamped to the declared count so the bar never runs past its end when a
      // file holds more frames than it declares. For example, 1200 frames against 1000 declared
      // gives position 1000 and the label "1200 of 1000".
      info.Position = std::min<uint64_t>(frames, static_cast<uint64_t>(declared));
      info.Max = static_cast<uint64_t>(declared);
      info.Label =
          Format("Processing, %llu of %lld packets loaded", static_cast<unsigned long long>(frames),
                 static_cast<long long>(declared));
    } else {
      // With no declared count the bar follows the bytes read, so it still ends at the file's
      // size.
      info.Position = FReader.Position();
      info.Max = FReader.Size();
      info.Label =
          Format("Processing, %llu packets loaded", static_cast<unsigned long long>(frames));
    }
    FCallback(info);
  }

 private:
  const TProgressCallback& FCallback;
  const TCaptureReader& FReader;
  TClock::time_point FLast{};
};

}  // namespace

TLoadResult SessionLoad(const std::string& fileName, TStoreTarget target,
                        const TLoadCallbacks& callbacks) {
  TLoadResult result;
  try {
    std::unique_ptr<TCaptureReader> reader = OpenCaptureReader(fileName);
    result.Format = CaptureFormatName(reader->FileFormat());
    TProgressPacer pacer(callbacks.Progress, *reader);

    // Only the main session is stored in the capture list; every other target goes to
    // DeliverFrame, and nothing is stored when that callback is empty.
    const bool toList = target == stMainSession;
    pacer.Report(0, true);
    TFrameView frame;
    TRecordRef stored;
    TFrameProcess process;
    uint64_t empty = 0;
    try {
      while (reader->Next(frame)) {
        // `++empty` runs only for a frame with no bytes being loaded into the list. At that moment
        // result.Frames counts the frames already taken, and the throw goes to the handlers below,
        // so the earlier frames stay loaded.
        if (toList && frame.Length == 0 && ++empty > kMaxEmptyFrames)
          throw TError(
              Format("more than %llu frames hold no bytes (frame %llu is one more): the "
                     "file is taken for a damaged one",
                     static_cast<unsigned long long>(kMaxEmptyFrames),
                     static_cast<unsigned long long>(result.Frames)));
        if (toList) {
          // The pointer `stored` receives the new record, so that a process recovered from the
          // frame's comment can be attached to it.
          StoreLoadedPacket(frame.Data, frame.Length, frame.Time, &stored, frame.Origin);
          // A frame the file names a process for (a pcapng file of ours) gets it back.
          if (!frame.Comment.empty() && FrameProcessOfComment(frame.Comment, process))
            CaptureList().SetProcess(stored, process);
        } else if (callbacks.DeliverFrame) {
          callbacks.DeliverFrame(frame.Data, frame.Length, frame.Origin);
        }
        // The first frame sets FirstTime; every frame overwrites LastTime, which ends up holding
        // the last frame's time.
        if (result.Frames == 0) result.FirstTime = frame.Time;
        result.LastTime = frame.Time;
        ++result.Frames;
        result.Bytes += frame.Length;
        // The pacer is consulted only every 256 frames, which keeps clock reads out of the loop;
        // the pacer then applies its own 50 ms limit.
        if ((result.Frames & 255) == 0) pacer.Report(result.Frames);
      }
    } catch (...) {
      result.Skipped = reader->Skipped();
      result.LinkTypes = reader->LinkTypes();
      throw;
    }
    result.Skipped = reader->Skipped();
    result.LinkTypes = reader->LinkTypes();
    // A forced final report, so the window always shows the final count even when the last 50 ms
    // were skipped.
    pacer.Report(result.Frames, true);
  } catch (const std::bad_alloc&) {
    result.Ok = false;
    result.Error = "Unable to load the file (Out of memory)";
  } catch (const std::exception& e) {
    result.Ok = false;
    result.Error = std::string("Unable to load the file (") + e.what() + ")";
  }
  return result;
}

std::optional<TSaveFormat> SaveFormatOfExtension(const std::string& fileName) {
  std::string lower = fileName;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto endsWith = [&](const char* ext) {
    size_t n = std::strlen(ext);
    // The length test is strict, so a name that is nothing but the extension (".pcap") matches no
    // format.
    return lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0;
  };
  if (endsWith(".pcapng")) return TSaveFormat::PcapNg;
  if (endsWith(".pcap")) return TSaveFormat::Pcap;
  if (endsWith(".cap")) return TSaveFormat::Native;
  return std::nullopt;
}

TSaveFormat SaveFormatOfFileName(const std::string& fileName, TSaveFormat fallback) {
  return SaveFormatOfExtension(fileName).value_or(fallback);
}

TSaveResult SessionSave(const std::string& fileName, bool asPcap,
                        const TProgressCallback& progress) {
  return SessionSave(fileName, asPcap ? TSaveFormat::Pcap : TSaveFormat::Native, progress);
}

TSaveResult SessionSave(const std::string& fileName, TSaveFormat format,
                        const TProgressCallback& progress) {
  TSaveResult result;
  TCaptureList& list = CaptureList();
  try {
    TListLock<TCaptureList> lock(list);
    const size_t count = list.Count();
    // A file without frames would not load again.
    if (count == 0) throw TFileError(kMsgNoData, kMsgNoData);
    // Progress is measured in records; both pcap writers call `report` themselves, and the native
    // loop calls it every 500 records.
    auto report = [&](size_t index) {
      if (progress)
        progress({index, count, Format("Saving, %zu of %zu packets stored", index, count)});
    };
    if (progress) progress({0, count, "Saving packets"});
    if (format == TSaveFormat::Pcap) {
      WritePcapFile(fileName, list, report);
    } else if (format == TSaveFormat::PcapNg) {
      WritePcapNgFile(fileName, list, report);
    } else {
      TCapFileWriter writer(fileName);
      // The native header stores the count as a signed 32-bit value, so larger lists are clamped
      // to INT32_MAX; for example, 3,000,000,000 records write 2,147,483,647.
      writer.WriteHeader(static_cast<int32_t>(std::min<size_t>(count, INT32_MAX)));
      size_t index = 0;
      for (const TCaptureItem& item : list) {
        if (index % 500 == 0) report(index);
        writer.WriteRecord(item.TimeStamp(), item.BytesPointer(), item.BytesLength());
        ++index;
      }
      // Close is called inside the try block, so a failure while finishing the file becomes a
      // failed TSaveResult and not a stray exception.
      writer.Close();
    }
  } catch (const TFileError& e) {
    result = {false, e.what(), e.Reason()};
  } catch (const std::bad_alloc&) {
    result = {false, "Out of memory", "Out of memory"};
  } catch (const std::exception& e) {
    result = {false, e.what(), e.what()};
  }
  return result;
}

std::string SaveCaptureBuffer(const std::string& fileName) {
  // Native format with no progress callback; only the Reason text reaches the buffer-full policy.
  TSaveResult result = SessionSave(fileName, false);
  return result.Ok ? std::string() : result.Reason;
}

void InstallBufferSaver() {
  TCaptureList& list = CaptureList();
  // The callback is replaced while the list's lock is held, so no thread that uses the list sees
  // the swap half done.
  TListLock<TCaptureList> lock(list);
  list.Callbacks().SaveBuffer = SaveCaptureBuffer;
}

}  // namespace tw
