/*
 * Writes the packet list as three text reports: column-aligned text, a block per packet with a hex
 * dump, and CSV. Each line is built as UTF-8 and converted to Windows-1252 by TReportOutput, which
 * turns failed writes and flushes into TFileError. The two text reports hold the list lock for
 * their whole run and report progress through TPacer, spaced at least 50 ms apart. The CSV report
 * takes the lock for one row at a time, so the list may change between rows. SaveReport writes
 * into a TAtomicFile and commits it only when WriteReport returned without throwing.
 */
#include "core/files/reports.h"
#include "core/decoders/payload_text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "core/decoders/frame_summary.h"
#include "core/files/file_error.h"
#include "core/shared/atomic_file.h"
#include "core/shared/capture_list.h"
#include "core/shared/codepage.h"
#include "core/shared/formatting.h"
#include "core/shared/reference_db.h"

namespace tw {

namespace {

// Writes UTF-8 lines as Windows-1252; a write failure surfaces as TFileError.
class TReportOutput {
 public:
  TReportOutput(std::FILE* file, std::string name) : FFile(file), FName(std::move(name)) {}
  void Write(const std::string& utf8) {
    std::string ansi = Utf8ToAnsi(utf8);
    if (std::fwrite(ansi.data(), 1, ansi.size(), FFile) != ansi.size()) Fail();
  }
  // Buffered data may fail only at the flush, so Finish must run after the last Write.
  void Finish() {
    if (std::fflush(FFile) != 0 || std::ferror(FFile)) Fail();
  }
  [[noreturn]] void Fail() {
    // EIO stands in when the failing call left errno at zero.
    int error = errno ? errno : EIO;
    throw TFileError("Cannot write file \"" + FName + "\": " + std::strerror(error),
                     std::strerror(error));
  }

 private:
  std::FILE* FFile;
  std::string FName;
};

class TPacer {
 public:
  TPacer(const TProgressCallback& callback, const char* pattern, size_t count)
      : FCallback(callback), FPattern(pattern), FCount(count) {}
  // FLast starts at the clock's epoch, so the first call always reports; later calls within 50 ms
  // of the last report are dropped.
  void Report(size_t index) {
    if (!FCallback) return;
    auto now = std::chrono::steady_clock::now();
    if (now - FLast <= std::chrono::milliseconds(50)) return;
    FLast = now;
    FCallback({index, FCount,
               Format(FPattern, static_cast<unsigned>(index), static_cast<unsigned>(FCount))});
  }

 private:
  // Only a reference is kept; the callback must outlive the pacer.
  const TProgressCallback& FCallback;
  const char* FPattern;
  size_t FCount;
  std::chrono::steady_clock::time_point FLast{};
};

// The values of the two text reports: like the list, but empty addresses as their text and
// zeros as 0.
std::string TextValue(const TCaptureItem& item, int column, const TReportOptions& options) {
  switch (column) {
    case colIPSource:
      return item.IPSrc().Text();
    case colIPDestination:
      return item.IPDst().Text();
    case colPortSource:
      return std::to_string(item.PortSrc());
    case colPortDestination:
      return std::to_string(item.PortDst());
    case colSEQ:
      return std::to_string(item.SEQ());
    case colACK:
      return std::to_string(item.ACK());
    default:
      return PacketListCellText(item, column, options.Text);
  }
}

void WriteColumnedText(TReportOutput& out, const TCaptureList& list, const TReportOptions& o,
                       const TProgressCallback& progress) {
  // Minimum widths, widened to the longest protocol text and address text in the list.
  size_t protoWidth = 6, addressWidth = 16;
  for (const TCaptureItem& item : list) {
    protoWidth = std::max(protoWidth, Utf8Length(item.ProtoText()));
    addressWidth = std::max({addressWidth, item.IPSrc().Text().size(), item.IPDst().Text().size()});
  }
  // The time column's width is measured from the current time formatted the same way as the
  // records.
  const size_t timeWidth = Utf8Length(FormatTimeStamp(NowDateTime(), o.Text.TimestampFormat));
  // Title, title width and rule width of each column.
  struct TColumn {
    const char* Title;
    size_t Width, Rule;
  };
  const TColumn columns[kPacketListColumnCount] = {
      {"Number", 8, 7},
      {"Time", timeWidth + 1, timeWidth},
      {"Source MAC addr.", 18, 17},
      {"Destin. MAC addr.", 18, 17},
      {"Frame", 6, 5},
      {"Proto", protoWidth + 1, protoWidth},
      {"Source IP", addressWidth + 1, addressWidth},
      {"Destin. IP", addressWidth + 1, addressWidth},
      {"Src port", 9, 8},
      {"Dst port", 9, 8},
      {"Sequence", 11, 10},
      {"Acknowledge", 11, 10},
      {"Size", 5, 4},
      {"Payload", 0, 7},
  };
  // The number column is always written, whatever the settings say.
  auto shown = [&](int c) { return c == colN || o.Shown[c]; };

  std::string line;
  for (int c = 0; c < kPacketListColumnCount; ++c)
    if (shown(c)) line += PadRight(columns[c].Title, columns[c].Width);
  line += "\r\n";
  // Each rule is one narrower than its column and later rules get a leading space, so rules line
  // up under titles.
  line.append(columns[colN].Rule, '=');
  for (int c = 1; c < kPacketListColumnCount; ++c)
    if (shown(c)) {
      line += ' ';
      line.append(columns[c].Rule, '=');
    }
  line += "\r\n";
  out.Write(line);

  TPacer pacer(progress, "Processing, %u of %u items saved", list.Count());
  for (size_t i = 0; i < list.Count(); ++i) {
    const TCaptureItem& item = list[i];
    line = PadRight(std::to_string(item.N()), 8);
    for (int c = 1; c < kPacketListColumnCount; ++c) {
      if (!shown(c)) continue;
      // Time is not padded, only followed by a space, which matches timeWidth + 1.
      if (c == colTime) {
        line += FormatTimeStamp(item.TimeStamp(), o.Text.TimestampFormat);
        line += ' ';
      } else if (c == colPayload) {
        // Payload is the last column and is not padded.
        line += PayloadText(item.BytesPointer(), item.BytesLength(), o.Text.DisplayPayloadMode);
      } else {
        line += PadRight(TextValue(item, c, o), columns[c].Width);
      }
    }
    line += "\r\n";
    out.Write(line);
    pacer.Report(i);
  }
}

void WriteCsv(TReportOutput& out, TCaptureList& list, const TReportOptions& o) {
  const bool payload = o.Shown[colPayload];
  // The columns run from Number through Size, plus Payload when it is shown; no other column is
  // hidden.
  const int last = payload ? colPayload : colSize;
  // Inner quotes are doubled and every field, the last included, is followed by the list
  // separator.
  auto field = [&](std::string& line, std::string_view value) {
    line += '"';
    for (char c : value) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
    line += o.ListSeparator;
  };
  std::string line;
  for (int c = 0; c <= last; ++c) field(line, kPacketListColumnCaptions[c]);
  line += "\r\n";
  out.Write(line);
  std::string cell;
  // o.Rows caps the rows; a list that has shrunk since then ends the loop early.
  for (size_t row = 0; row < o.Rows; ++row) {
    line.clear();
    {
      // Held only while the row is read, so the write below runs without the lock.
      TListLock<TCaptureList> lock(list);
      if (row >= list.Count()) break;
      for (int c = 0; c <= last; ++c) {
        cell.clear();
        AppendPacketListCell(cell, list[row], c, o.Text);
        field(line, cell);
      }
    }
    line += "\r\n";
    out.Write(line);
  }
}

void WritePacketData(TReportOutput& out, const TCaptureList& list, const TReportOptions& o,
                     const TProgressCallback& progress) {
  // The Payload entry is never read, since the loop stops before colPayload.
  static const char* const kLabels[kPacketListColumnCount] = {
      "Packet number: ", "Timestamp: ",
      "MAC Source: ",    "MAC Destination: ",
      "Frame: ",         "Protocol: ",
      "IP Source: ",     "IP Destination: ",
      "Port source: ",   "Port destination: ",
      "Seq: ",           "Ack: ",
      "Packet length: ", nullptr};
  std::string rule(82, '=');
  rule += "\r\n";
  TPacer pacer(progress, "Processing, %u of %u packets saved", list.Count());
  std::string text;
  for (size_t i = 0; i < list.Count(); ++i) {
    const TCaptureItem& item = list[i];
    text.clear();
    for (int c = 0; c < colPayload; ++c) {
      if (c != colN && !o.Shown[c]) continue;
      text += PadRight(kLabels[c], 20);
      text += TextValue(item, c, o);
      text += "\r\n";
    }
    text += "\r\nData:\r\n";
    text += HexDumpText(item.Bytes());
    text += "\r\n";
    text += rule;
    out.Write(text);
    pacer.Report(i);
  }
}

}  // namespace

TReportOptions TReportOptions::FromSettings(const TSettings& settings) {
  TReportOptions o;
  for (int c = 0; c < kPacketListColumnCount; ++c) o.Shown[c] = settings.Columns[c].State;
  o.Text = TListTextOptions::FromSettings(settings);
  return o;
}

void WriteReport(TReportKind kind, std::FILE* file, TCaptureList& list,
                 const TReportOptions& options, const TProgressCallback& progress) {
  // The name is empty here; SaveReport puts the file name back into the message.
  TReportOutput out(file, "");
  if (kind == TReportKind::Csv) {
    WriteCsv(out, list, options);
  } else {
    TListLock<TCaptureList> lock(list);
    // The text reports refuse an empty list; CSV still writes its caption line.
    if (list.Count() == 0) throw TError(kMsgNoData);
    if (kind == TReportKind::ColumnedText)
      WriteColumnedText(out, list, options, progress);
    else
      WritePacketData(out, list, options, progress);
  }
  out.Finish();
}

void SaveReport(TReportKind kind, const std::string& fileName, TCaptureList& list,
                const TReportOptions& options, const TProgressCallback& progress) {
  // Checked before the file is created so an empty list leaves no file behind; WriteReport checks
  // again under its own lock.
  if (kind != TReportKind::Csv) {
    TListLock<TCaptureList> lock(list);
    if (list.Count() == 0) throw TError(kMsgNoData);
  }
  TAtomicFile output(fileName);
  try {
    WriteReport(kind, output.Stream(), list, options, progress);
  } catch (const TFileError& e) {
    // Rebuilt from the reason alone so the message names the real file instead of the empty name
    // from WriteReport.
    throw TFileError("Cannot write file \"" + fileName + "\": " + e.Reason(), e.Reason());
  }
  output.Commit();
}

}  // namespace tw
