// tarnwick-cli list FILE... [--filter F.xml] [--json]: the packet list, one row per frame with
// the fourteen columns as the list shows them. With a filter file, the rows of the frames the
// filter keeps, numbered as after loading the files and refiltering the session.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_input.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "core/decoders/packet_list_text.h"
#include "core/filter/filter.h"
#include "core/shared/capture_list.h"
#include "core/shared/settings.h"

namespace tw::cli {
namespace {

// JSON keys: the column captions without blanks.
std::vector<std::string> JsonKeys() {
  std::vector<std::string> keys;
  for (const char* caption : kPacketListColumnCaptions) {
    std::string key = "\"";
    for (const char* c = caption; *c; ++c)
      if (*c != ' ') key += *c;
    keys.push_back(key + "\":");
  }
  return keys;
}

// Writes the rows of the records in the capture list (locked by the caller); `base` is the
// number of frames listed before them. Frames whose process the file names (a pcapng file the
// program wrote with processes) carry it: the keys "Process" and "PID" in JSON; in text the
// columns "Process" and "PID", there when the file's first frames have processes.
class TRowWriter {
 public:
  TRowWriter(bool json, TFilter* filter)
      : FJson(json),
        FFilter(filter),
        FOptions(TListTextOptions::FromSettings(Settings())),
        FKeys(JsonKeys()) {}

  // The text form's header line, once: before the first rows (the capture list locked), or at
  // the end when there were none.
  void Header() {
    if (FJson || FHeader) return;
    FHeader = true;
    std::string& out = FOutput.Buffer();
    FProcessColumns = CaptureList().HasProcesses();
    for (int c = 0; c < kPacketListColumnCount; ++c) {
      if (c) out += '\t';
      out += kPacketListColumnCaptions[static_cast<size_t>(c)];
    }
    if (FProcessColumns) out += "\tProcess\tPID";
    out += '\n';
    FOutput.Line();
  }

  void Write(uint64_t base) {
    Header();
    std::string& out = FOutput.Buffer();
    const bool processes = CaptureList().HasProcesses();
    for (const TCaptureItem& item : CaptureList()) {
      // The capture list's lock is held; the filter's is taken inside it.
      if (FFilter && !FFilter->Match(item.BytesPointer(), item.BytesLength())) continue;
      const uint64_t n = base + item.N();
      if (FJson) {
        out += '{';
        for (int c = 0; c < kPacketListColumnCount; ++c) {
          if (c) out += ',';
          out += FKeys[static_cast<size_t>(c)];
          FCell.clear();
          if (c == colN)
            FCell = std::to_string(n);
          else
            AppendPacketListCell(FCell, item, c, FOptions);
          AppendJsonString(out, FCell);
        }
        if (const TFrameProcess* p = processes ? CaptureList().ProcessOf(item) : nullptr) {
          out += ",\"Process\":";
          AppendJsonString(out, p->Name);
          out += ",\"PID\":";
          AppendJsonString(out, std::to_string(p->Pid));
        }
        out += "}\n";
      } else {
        out += std::to_string(n);
        for (int c = 1; c < kPacketListColumnCount; ++c) {
          out += '\t';
          AppendPacketListCell(out, item, c, FOptions);
        }
        if (FProcessColumns) {
          if (const TFrameProcess* p = processes ? CaptureList().ProcessOf(item) : nullptr) {
            out += '\t';
            AppendText(out, p->Name);
            out += '\t';
            out += std::to_string(p->Pid);
          } else {
            out += "\t\t";
          }
        }
        out += '\n';
      }
      FOutput.Line();
    }
  }

 private:
  bool FJson;
  TFilter* FFilter;
  TListTextOptions FOptions;
  std::vector<std::string> FKeys;
  TOutput FOutput;
  std::string FCell;
  bool FHeader = false;
  bool FProcessColumns = false;
};

int RunList(const std::vector<std::string>& files, const std::string& filterFile, bool json) {
  TFilter* filter = nullptr;
  if (!filterFile.empty()) {
    // Throws "Unable to load the filter (...)"; a script that does not compile is switched off.
    for (const std::string& warning : GlobalFilter().LoadFromFile(filterFile))
      std::fprintf(stderr, "tarnwick-cli: %s\n", warning.c_str());
    filter = &GlobalFilter();
  }
  PrepareCaptureList();
  TRowWriter writer(json, filter);
  // Frames go through StorePacket into the capture list; rows are written a batch at a time.
  TStoreBatches batches([&](uint64_t base) { writer.Write(base); });
  int status = kExitOk;
  for (const std::string& file : files) {
    std::string error = ForEachFrameWithProcess(
        file, [&](const uint8_t* data, uint16_t length, TDateTime t, const TFrameProcess* p) {
          batches.Store(data, length, t, p);
          return true;
        });
    if (!error.empty()) {
      batches.Finish();  // the rows of the frames read before the failure
      PrintError(error);
      status = kExitFailure;
    }
  }
  batches.Finish();
  {
    TListLock<TCaptureList> lock(CaptureList());
    writer.Header();
  }
  return status;
}

TCommandRegistrar gList{
    {"list",
     "The packet list of capture files: one row per frame with the columns N, Time, MAC Source, "
     "MAC Destination, Frame, Protocol, IP Source, IP Destination, Port Source, Port "
     "Destination, SEQ, ACK, Size and Payload (tab-separated after a header line, or JSON Lines)",
     [](CLI::App& sub) -> std::function<int()> {
       auto files = std::make_shared<std::vector<std::string>>();
       auto json = std::make_shared<bool>(false);
       auto filter = std::make_shared<std::string>();
       sub.add_option("FILE", *files, "Capture files, listed one after the other")->required();
       sub.add_option("--filter", *filter, "Filter file (XML): list only the frames it keeps");
       sub.add_flag("--json", *json, "One JSON object per frame, keyed by column caption");
       return [files, filter, json] { return RunList(*files, *filter, *json); };
     },
     20}};

}  // namespace
}  // namespace tw::cli
