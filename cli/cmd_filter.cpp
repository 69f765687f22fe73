// tarnwick-cli filter show F.xml [--json]: the filter a filter file holds, as the program reads
// it (the same reader as the window's "Load Filter" and `list --filter`): hardware mode, the
// protocols, the address rules, the ports, the content items and whether the script compiles,
// with every assembler report.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "core/filter/filter.h"
#include "core/filter/filter_editor.h"
#include "core/filter/filter_protocols.h"

namespace tw::cli {
namespace {

// The table is indexed by THardwareMode values 0 to 3, in this order.
const char* const kHardwareNames[] = {"Promiscuous", "Owner All", "Owner Received", "Broadcast"};

std::string HardwareName(THardwareMode mode) {
  // A mode of 4 or more is printed with its number instead of indexing past the table.
  return mode < 4 ? kHardwareNames[mode] : "unknown (" + std::to_string(int(mode)) + ")";
}

// Any value other than the two known modes is printed with its number, so an odd value in the file
// still shows.
std::string ModeName(TFilterMode mode) {
  return mode == fmInclusive   ? "inclusive"
         : mode == fmExclusive ? "exclusive"
                               : "unknown (" + std::to_string(int(mode)) + ")";
}

std::string DataModeName(TDataFilterMode mode) {
  return mode == dmAnyWord    ? "any of them"
         : mode == dmAllWords ? "all of them"
                              : "unknown (" + std::to_string(int(mode)) + ")";
}

// What the file holds, read through a filter.
struct TShownFilter {
  // These are the same values FilterEditorValues gives for the editor, taken from the loaded
  // filter.
  TFilterEditorValues Values;
  std::vector<std::string> Frames;   // captions of the selected frame-level protocols
  std::vector<std::string> IPLayer;  // and of the IP-level ones
  bool ScriptEnabled = false;        // as the file says, also when it did not compile
  // This stays false when Read compiles nothing.
  bool ScriptCompiles = false;
  size_t Instructions = 0;
  std::vector<TBpfAsmMessage> Messages;
  TFilterWarnings Warnings;
};

// Loads the file into a fresh TFilter and keeps its warnings. It turns the two protocol bit masks
// into caption lists and compiles the script again to get its messages and instruction count.
TShownFilter Read(const std::string& file) {
  TFilter filter;
  TShownFilter shown;
  shown.Warnings = filter.LoadFromFile(file);
  shown.Values = FilterEditorValues(filter);
  for (const TFilterFrameEntry& e : FilterFrameEntries())
    if (shown.Values.ProtoFrame >> e.Member & 1) shown.Frames.push_back(e.Caption);
  for (int k = 0; k < kFilterIPLayerCount; ++k)
    if (shown.Values.ProtoIPLayer >> k & 1) shown.IPLayer.push_back(FilterIPLayerCaption(k));
  // A script that did not compile was switched off while loading, with the warning.
  bool switchedOff = false;
  // The warning is matched by its exact text, and any one match is enough.
  for (const std::string& w : shown.Warnings) switchedOff |= w == kFilterRecompileWarning;
  shown.ScriptEnabled = shown.Values.EnableScript || switchedOff;
  // An empty script that is off is no script at all: nothing to compile.
  if (shown.ScriptEnabled || !shown.Values.ScriptText.empty()) {
    // Compiling here gives the instruction count and the assembler messages for the report.
    TBpfAsmResult compiled = CompileScript(shown.Values.ScriptText);
    shown.ScriptCompiles = compiled.Ok();
    shown.Instructions = compiled.Program.size();
    shown.Messages = std::move(compiled.Messages);
  }
  return shown;
}

// Counts newlines plus one, so "a\nb" gives 2 and "a\n" also gives 2. An empty text gives 0.
size_t LineCount(const std::string& text) {
  if (text.empty()) return 0;
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Joins the items with ", ", or returns `none` when there are no items, e.g. {"80","443"} gives
// "80, 443".
std::string Joined(const std::vector<std::string>& items, const char* none) {
  if (items.empty()) return none;
  std::string s;
  for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
  return s;
}

std::string MessageText(const TBpfAsmMessage& m) {
  return std::to_string(m.Line + 1) + ":" + std::to_string(m.Column + 1) + ": " +
         BpfAsmMessageText(m);
}

void PrintText(const std::string& file, const TShownFilter& f, std::string& out) {
  const TFilterEditorValues& v = f.Values;
  out += "Filter file: " + EscapedText(file) + "\n";
  out += "Hardware filter: " + HardwareName(v.HardwareMode) + "\n";
  out += "Protocols (" + ModeName(v.FilterModeProto) + ")\n";
  out += "  Ethernet frames: " + Joined(f.Frames, "any") + "\n";
  out += "  IP protocol layer frames: " + Joined(f.IPLayer, "any") + "\n";
  auto rules = [&](const char* title, TFilterMode mode, const std::vector<TFilterAddrRow>& rows) {
    // When a rule list is empty, ": any" goes on the title line and no rows follow.
    out += std::string(title) + " (" + ModeName(mode) + ")" + (rows.empty() ? ": any\n" : "\n");
    for (const TFilterAddrRow& r : rows)
      out += "  " + r.Address1 + " " + r.Direction + " " + r.Address2 + "\n";
  };
  rules("MAC addresses", v.FilterModeMAC, v.MacRows);
  rules("IP addresses", v.FilterModeIP, v.IpRows);
  out += "Ports (" + ModeName(v.FilterModePorts) + "): " + Joined(v.Ports, "any") + "\n";
  out +=
      "Content (" + DataModeName(v.DataFilterMode) + ")" + (v.DataRows.empty() ? ": any\n" : "\n");
  for (const TFilterDataRow& d : v.DataRows) {
    out += "  " + d.Type + " ";
    // HEX data is printed as it stands. Other data is quoted, with each quote and backslash
    // escaped first, so a"b prints as "a\"b".
    if (d.Type == "HEX") {
      out += d.Data;
    } else {
      std::string quoted;
      for (char c : d.Data) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
      }
      out += '"';
      AppendText(out, quoted);  // control characters of the pattern escaped too
      out += '"';
    }
    out += " from offset " + d.Offset + "\n";
  }
  out += "Script: ";
  if (v.ScriptText.empty()) {
    // An enabled script with no text is reported as not compiling; a disabled empty one prints
    // "none".
    out += f.ScriptEnabled ? "enabled, empty: does not compile\n" : "none\n";
  } else {
    out += f.ScriptEnabled ? "enabled" : "off";
    const size_t lines = LineCount(v.ScriptText);
    out += ", " + std::to_string(lines) + (lines == 1 ? " line, " : " lines, ");
    out += f.ScriptCompiles ? "compiles (" + std::to_string(f.Instructions) + " instructions)\n"
                            : "does not compile\n";
  }
  // Messages are escaped because they can quote script text.
  for (const TBpfAsmMessage& m : f.Messages) out += "  " + EscapedText(MessageText(m)) + "\n";
}

// Prints the whole filter as one JSON object on a single line, in a fixed key order.
void PrintJson(const std::string& file, const TShownFilter& f, std::string& out) {
  const TFilterEditorValues& v = f.Values;
  auto key = [&](const char* name) {
    // A comma goes before every key except the first in an object. Each object is therefore opened
    // with '{' just before its first key, which is also why out is never empty here.
    if (out.back() != '{') out += ',';
    AppendJsonString(out, name);
    out += ':';
  };
  auto str = [&](const char* name, const std::string& value) {
    key(name);
    AppendJsonString(out, value);
  };
  auto list = [&](const char* name, const std::vector<std::string>& items, bool numbers) {
    key(name);
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out += ',';
      if (numbers)
        out += items[i];
      else
        AppendJsonString(out, items[i]);
    }
    out += ']';
  };
  auto rules = [&](const char* name, const std::vector<TFilterAddrRow>& rows) {
    key(name);
    out += '[';
    for (size_t i = 0; i < rows.size(); ++i) {
      // Each row object opens with its own '{' so that key() adds no comma before the first field.
      out += i ? ",{" : "{";
      str("address1", rows[i].Address1);
      str("direction", rows[i].Direction);
      str("address2", rows[i].Address2);
      out += '}';
    }
    out += ']';
  };
  out += '{';
  str("file", file);
  str("hardwareFilter", HardwareName(v.HardwareMode));
  str("protocolMode", ModeName(v.FilterModeProto));
  list("ethernetFrames", f.Frames, false);
  list("ipProtocols", f.IPLayer, false);
  str("macMode", ModeName(v.FilterModeMAC));
  rules("macAddresses", v.MacRows);
  str("ipMode", ModeName(v.FilterModeIP));
  rules("ipAddresses", v.IpRows);
  str("portMode", ModeName(v.FilterModePorts));
  // Ports are written unquoted, as JSON numbers.
  list("ports", v.Ports, true);
  str("contentMode", DataModeName(v.DataFilterMode));
  key("content");
  out += '[';
  for (size_t i = 0; i < v.DataRows.size(); ++i) {
    out += i ? ",{" : "{";
    str("type", v.DataRows[i].Type);
    str("data", v.DataRows[i].Data);
    key("offset");
    // The offset text goes out unquoted, as a number.
    out += v.DataRows[i].Offset;
    out += '}';
  }
  out += ']';
  key("script");
  out += '{';
  key("enabled");
  out += f.ScriptEnabled ? "true" : "false";
  key("compiles");
  out += f.ScriptCompiles ? "true" : "false";
  str("text", v.ScriptText);
  key("messages");
  out += '[';
  for (size_t i = 0; i < f.Messages.size(); ++i) {
    const TBpfAsmMessage& m = f.Messages[i];
    out += i ? ",{" : "{";
    key("line");
    out += std::to_string(m.Line + 1);
    key("column");
    out += std::to_string(m.Column + 1);
    str("text", BpfAsmMessageText(m));
    out += '}';
  }
  // This closes the messages array, the script object and the top-level object.
  out += "]}}\n";
}

// Warnings go to the error stream before the report is built. Read's exception passes out of this
// function.
int RunShow(const std::string& file, bool json) {
  TShownFilter shown = Read(file);  // throws "Unable to load the filter (...)"
  for (const std::string& warning : shown.Warnings) PrintError(warning);
  TOutput output;
  if (json)
    PrintJson(file, shown, output.Buffer());
  else
    PrintText(file, shown, output.Buffer());
  return kExitOk;
}

const TCommandRegistrar kRegistrar({
    "filter",
    "Show the filter a filter file holds: modes, protocols, address rules, ports, content items "
    "and whether its script compiles",
    [](CLI::App& sub) -> std::function<int()> {
      // The filter command has no action of its own, so exactly one subcommand, "show", is
      // required.
      sub.require_subcommand(1);
      CLI::App* show = sub.add_subcommand("show", "Print the filter a filter file (XML) holds");
      auto file = std::make_shared<std::string>();
      auto json = std::make_shared<bool>(false);
      show->add_option("FILE", *file, "Filter file (XML)")->required();
      show->add_flag("--json", *json, "One JSON object");
      // The options belong to "show", but the closure is returned from the "filter" factory.
      return [file, json] { return RunShow(*file, *json); };
    },
    85,
});

}  // namespace
}  // namespace tw::cli
