// tarnwick-cli decode FILE [--frame N]... [--json]: the decode trees of frames, as the detail
// view shows them ("Save as Text": one caption a line, a tab per level).
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/cli_input.h"
#include "cli/cli_output.h"
#include "cli/command.h"
#include "core/decoders/decoders.h"
#include "core/shared/capture_list.h"

namespace tw::cli {
namespace {

void AppendJsonNode(std::string& out, const TDecodeNode& node) {
  out += "{\"caption\":";
  AppendJsonString(out, node.Caption());
  out += ",\"icon\":" + std::to_string(node.ImageIndex());
  out += ",\"offset\":" + std::to_string(node.RangeOffset());
  out += ",\"length\":" + std::to_string(node.RangeLength());
  out += ",\"children\":[";
  for (size_t i = 0; i < node.Count(); ++i) {
    if (i) out += ',';
    AppendJsonNode(out, *node.Child(i));
  }
  out += "]}";
}

void WriteTree(std::string& out, uint64_t n, uint16_t size, const TDecodeTree& tree, bool json) {
  if (json) {
    out += "{\"N\":" + std::to_string(n) + ",\"nodes\":[";
    for (size_t i = 0; i < tree.TopLevel().size(); ++i) {
      if (i) out += ',';
      AppendJsonNode(out, *tree.TopLevel()[i]);
    }
    out += "]}\n";
    return;
  }
  out += "Frame " + std::to_string(n) + " (" + std::to_string(size) + " bytes)\n";
  // The form of DecodeTreeText, with each caption escaped: captions carry texts of the frame
  // (names in DNS messages), which must not break a line or reach the terminal as controls.
  tree.ForEach([&](const TDecodeNode& node) {
    out.append(static_cast<size_t>(node.Level()), '\t');
    AppendText(out, node.Caption());
    out += '\n';
  });
  out += '\n';
}

int RunDecode(const std::string& file, const std::vector<uint32_t>& frames, bool json) {
  PrepareCaptureList();
  TOutput output;
  TDecodeTree tree;
  // The requested frames' texts, printed at the end in the order asked for.
  std::unordered_map<uint64_t, std::string> wanted;
  uint64_t last = 0;
  for (uint32_t n : frames) {
    wanted.emplace(n, std::string());
    last = std::max<uint64_t>(last, n);
  }
  uint64_t stored = 0;
  TStoreBatches batches([&](uint64_t base) {
    for (const TCaptureItem& item : CaptureList()) {
      const uint64_t n = base + item.N();
      std::string* out = &output.Buffer();
      if (!frames.empty()) {
        auto it = wanted.find(n);
        if (it == wanted.end()) continue;
        out = &it->second;
      }
      DecodeFrame(tree, item.BytesPointer(), item.BytesLength());
      WriteTree(*out, n, item.BytesLength(), tree, json);
      output.Line();
    }
  });
  std::string error = ForEachFrame(file, [&](const uint8_t* data, uint16_t length, TDateTime time) {
    batches.Store(data, length, time);
    ++stored;
    return frames.empty() || stored <= last;  // no need to read past the last frame asked for
  });
  batches.Finish();
  if (!error.empty()) {
    PrintError(error);
    return kExitFailure;
  }
  for (uint32_t n : frames) {
    if (n >= stored) {
      output.Flush();
      PrintError(file + ": there is no frame " + std::to_string(n) + " (the file holds " +
                 std::to_string(stored) + " frames, numbered from 0)");
      return kExitFailure;
    }
    output.Buffer() += wanted[n];
    output.Line();
  }
  return kExitOk;
}

TCommandRegistrar gDecode{
    {"decode",
     "Decode trees of the frames of a capture file (every frame without --frame): one caption "
     "a line with a tab per level, or JSON Lines",
     [](CLI::App& sub) -> std::function<int()> {
       auto file = std::make_shared<std::string>();
       auto frames = std::make_shared<std::vector<uint32_t>>();
       auto json = std::make_shared<bool>(false);
       sub.add_option("FILE", *file, "Capture file")->required();
       sub.add_option("--frame", *frames,
                      "Frame to decode, numbered as the list's N column (from 0); repeatable")
           ->transform(WholeNumber())
           ->allow_extra_args(false);
       sub.add_flag("--json", *json,
                    "One JSON object per frame: {\"N\":n,\"nodes\":[{\"caption\",\"icon\","
                    "\"offset\",\"length\",\"children\"}]}");
       return [file, frames, json] { return RunDecode(*file, *frames, *json); };
     },
     30}};

}  // namespace
}  // namespace tw::cli
