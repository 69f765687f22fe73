// The filter as the filter editor shows it: plain values (texts as the dialog's lists hold
// them), read from a filter and applied back to it. The dialog itself lives in the GUI.
#pragma once

#include <string>
#include <vector>

#include "core/filter/bpf_asm.h"
#include "core/filter/filter.h"

namespace tw {

// One MAC or IPv4 rule row: Address 1, direction text ("=>", "<=", "<=>"), Address 2.
struct TFilterAddrRow {
  std::string Address1;
  std::string Direction;
  std::string Address2;
  bool operator==(const TFilterAddrRow&) const = default;
};

// One content row: the pattern (text as typed, or hex digits), "TXT", "STR" or "HEX", and the
// offset in decimal.
struct TFilterDataRow {
  std::string Data;
  std::string Type;
  std::string Offset;
  bool operator==(const TFilterDataRow&) const = default;
};

struct TFilterEditorValues {
  THardwareMode HardwareMode = hmPromisc;
  TFilterMode FilterModeProto = fmInclusive;
  TFilterMode FilterModeMAC = fmInclusive;
  TFilterMode FilterModeIP = fmInclusive;
  TFilterMode FilterModePorts = fmInclusive;
  TFilterFrameSet ProtoFrame = 0;
  TFilterIPLayerSet ProtoIPLayer = 0;
  std::vector<TFilterAddrRow> MacRows;
  std::vector<TFilterAddrRow> IpRows;
  std::vector<std::string> Ports;  // decimal texts
  std::vector<TFilterDataRow> DataRows;
  TDataFilterMode DataFilterMode = dmAnyWord;
  bool EnableScript = false;
  std::string ScriptText;  // UTF-8, lines separated by CR LF
  bool operator==(const TFilterEditorValues&) const = default;
};

// "=>", "<=" or "<=>" for a rule direction (any other value shows as "<=>").
std::string DirectionText(TAddrDirection direction);
// "=>" gives adSrcToDst, "<=" adDstToSrc, anything else adBoth.
TAddrDirection DirectionFromText(const std::string& text);

// The editor's content for a filter, read under its lock.
TFilterEditorValues FilterEditorValues(TFilter& filter);

extern const char* const kApplyFilterError;  // "Error while applying options (%s)"

// Rebuilds the filter from the editor's values: MAC texts through HWAddrFromText, IPv4 texts
// through InetAddr, ports and offsets as decimal (kept to 16 bits), HEX rows that do not
// convert skipped. The new content is built aside and replaces the filter's in one step under
// its lock, and its hardware mode goes to the adapter; on an error (a port or offset that is not
// a number) TError carries "Error while applying options (...)" and the filter is unchanged.
// A script that does not compile is switched off and reported as a warning; its compiler
// reports go to `onAsmError` when given.
TFilterWarnings ApplyFilterEditor(TFilter& filter, const TFilterEditorValues& values,
                                  THNUserFilter::TAsmErrorEvent onAsmError = {});

// The editor's "Compile": assembles the script text (UTF-8, compiled as Windows-1252) without
// touching any filter. Ok() when it compiled; Messages hold every report.
TBpfAsmResult CompileScript(const std::string& scriptText);

}  // namespace tw
