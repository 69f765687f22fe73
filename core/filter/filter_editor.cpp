/*
 * Converts between a filter and the editor's plain texts. FilterEditorValues copies every field
 * under the filter's lock, turning addresses, ports and patterns into display texts.
 * ApplyFilterEditor parses those texts into a separate filter and hands it over with Assign only
 * once every row was read. CompileScript assembles script text without involving any filter.
 */
#include "core/filter/filter_editor.h"

#include "core/filter/filter_ip.h"
#include "core/filter/filter_mac.h"
#include "core/filter/filter_text.h"
#include "core/shared/codepage.h"
#include "core/shared/errors.h"

namespace tw {

const char* const kApplyFilterError = "Error while applying options (%s)";

std::string DirectionText(TAddrDirection direction) {
  switch (direction) {
    case adSrcToDst:
      return "=>";
    case adDstToSrc:
      return "<=";
    default:
      return "<=>";
  }
}

TAddrDirection DirectionFromText(const std::string& text) {
  if (text == "=>") return adSrcToDst;
  if (text == "<=") return adDstToSrc;
  return adBoth;
}

TFilterEditorValues FilterEditorValues(TFilter& filter) {
  // The lock is held for the whole copy so that an Assign on another thread cannot replace the
  // lists while they are being iterated.
  TFilterLock lock(filter);
  TFilterEditorValues v;
  v.HardwareMode = filter.HardwareMode();
  v.FilterModeProto = filter.FilterModeProto();
  v.FilterModeMAC = filter.FilterModeMAC();
  v.FilterModeIP = filter.FilterModeIP();
  v.FilterModePorts = filter.FilterModePorts();
  v.ProtoFrame = filter.ProtoFrame();
  v.ProtoIPLayer = filter.ProtoIPLayer();
  for (const TMACFilterItem& r : filter.MACAddrList())
    v.MacRows.push_back(
        {HWAddrToText(r.MACSrc), DirectionText(r.MACDirection), HWAddrToText(r.MACDst)});
  for (const TIPFilterItem& r : filter.IPAddrList())
    v.IpRows.push_back({InetNtoa(r.IPSrc), DirectionText(r.IPDirection), InetNtoa(r.IPDst)});
  for (uint16_t port : filter.Ports()) v.Ports.push_back(std::to_string(port));
  for (const TDataFilterItem& d : filter.DataFilter()) {
    const TBytes& b = d.Bytes();
    // HEX patterns show as hex digits; TXT and STR bytes are stored in the code page and are
    // turned back into UTF-8 for the dialog.
    std::string text =
        d.ValType() == vtHEX
            ? BytesToHex(b)
            : AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    const char* type = d.ValType() == vtTXT ? "TXT" : d.ValType() == vtSTR ? "STR" : "HEX";
    v.DataRows.push_back({text, type, std::to_string(d.Offset())});
  }
  v.DataFilterMode = filter.DataFilterMode();
  v.EnableScript = filter.EnableScript();
  v.ScriptText = filter.ScriptLines();
  return v;
}

TFilterWarnings ApplyFilterEditor(TFilter& filter, const TFilterEditorValues& v,
                                  THNUserFilter::TAsmErrorEvent onAsmError) {
  // The setters below take built's own lock, not the target's, so capture threads matching with
  // the target are not held up while rows are parsed.
  TFilter built;
  TFilterWarnings warnings;
  try {
    built.SetHardwareMode(v.HardwareMode);
    built.SetFilterModes(v.FilterModeProto, v.FilterModeMAC, v.FilterModeIP, v.FilterModePorts);
    built.SetProtoFrame(v.ProtoFrame);
    built.SetProtoIPLayer(v.ProtoIPLayer);
    for (const TFilterAddrRow& r : v.MacRows)
      built.MACAddrList().Add(HWAddrFromText(r.Address1), HWAddrFromText(r.Address2),
                              DirectionFromText(r.Direction));
    for (const TFilterAddrRow& r : v.IpRows)
      built.IPAddrList().Add(InetAddr(r.Address1), InetAddr(r.Address2),
                             DirectionFromText(r.Direction));
    for (const std::string& port : v.Ports)
      built.Ports().Add(static_cast<uint16_t>(FilterStrToInt(port)));
    for (const TFilterDataRow& r : v.DataRows) {
      const uint16_t offset = static_cast<uint16_t>(FilterStrToInt(r.Offset));
      // A row whose type is none of TXT, STR or HEX adds nothing.
      if (r.Type == "TXT" || r.Type == "STR") {
        std::string ansi = Utf8ToAnsi(r.Data);
        built.DataFilter().Add(TBytes(ansi.begin(), ansi.end()), r.Type == "TXT" ? vtTXT : vtSTR,
                               offset);
      } else if (r.Type == "HEX") {
        TBytes bytes;
        if (HexToBytes(r.Data, bytes)) built.DataFilter().Add(std::move(bytes), vtHEX, offset);
      }
    }
    built.SetDataFilterMode(v.DataFilterMode);
    // A script that fails to compile is switched off only in `built`, and the other rows are still
    // applied.
    if (!built.SetScript(v.EnableScript, v.ScriptText, std::move(onAsmError)))
      warnings.push_back(kFilterRecompileWarning);
  } catch (const std::exception& e) {
    throw TError(Format(kApplyFilterError, e.what()));
  }
  // This call sits outside the try, so errors raised by Assign are not wrapped in
  // kApplyFilterError.
  filter.Assign(built);
  return warnings;
}

TBpfAsmResult CompileScript(const std::string& scriptText) {
  // The text is converted to Windows-1252 first, as SetScript does, so Compile reports what
  // applying the filter would report.
  return BpfAssemble(Utf8ToAnsi(scriptText));
}

}  // namespace tw
