// tarnwick-cli list FILE... [--json]: the packet list, one row per frame with the fourteen
// columns as the list shows them.
#include <memory>
#include <string>
#include <vector>

#include "cli_input.h"
#include "cli_output.h"
#include "command.h"
#include "shared/capture_list.h"
#include "shared/packet_list_text.h"
#include "shared/settings.h"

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
// number of frames listed before them.
class TRowWriter {
 public:
  explicit TRowWriter(bool json)
      : FJson(json), FOptions(TListTextOptions::FromSettings(Settings())), FKeys(JsonKeys()) {
    if (FJson) return;
    std::string& out = FOutput.Buffer();
    for (int c = 0; c < kPacketListColumnCount; ++c) {
      if (c) out += '\t';
      out += kPacketListColumnCaptions[static_cast<size_t>(c)];
    }
    out += '\n';
  }

  void Write(uint64_t base) {
    std::string& out = FOutput.Buffer();
    for (const TCaptureItem& item : CaptureList()) {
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
        out += "}\n";
      } else {
        out += std::to_string(n);
        for (int c = 1; c < kPacketListColumnCount; ++c) {
          out += '\t';
          AppendPacketListCell(out, item, c, FOptions);
        }
        out += '\n';
      }
      FOutput.Line();
    }
  }

 private:
  bool FJson;
  TListTextOptions FOptions;
  std::vector<std::string> FKeys;
  TOutput FOutput;
  std::string FCell;
};

int RunList(const std::vector<std::string>& files, bool json) {
  PrepareCaptureList();
  TRowWriter writer(json);
  // Frames go through StorePacket into the capture list; rows are written a batch at a time.
  TStoreBatches batches([&](uint64_t base) { writer.Write(base); });
  int status = kExitOk;
  for (const std::string& file : files) {
    std::string error = ForEachFrame(file, [&](const uint8_t* data, uint16_t length, TDateTime t) {
      batches.Store(data, length, t);
      return true;
    });
    if (!error.empty()) {
      batches.Finish();  // the rows of the frames read before the failure
      PrintError(error);
      status = kExitFailure;
    }
  }
  batches.Finish();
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
       sub.add_option("FILE", *files, "Capture files, listed one after the other")->required();
       sub.add_flag("--json", *json, "One JSON object per frame, keyed by column caption");
       return [files, json] { return RunList(*files, *json); };
     },
     20}};

}  // namespace
}  // namespace tw::cli
