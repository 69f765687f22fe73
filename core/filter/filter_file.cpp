// The filter file: one XML document, root "filters-xml-document", with the sections
// filter-modes, ethernet-layer, ip-layer, mac-addresses, ip-addresses, ip-ports, content and
// script. Names inside the root are matched without regard to letter case.
//
// The file is outside input: it is read whole with a size limit, a document type declaration
// (where entities would be declared) refuses the file, pugixml expands nothing but the five
// predefined entities and character references and never fetches anything, and the document
// goes into a new filter that replaces the current one only when the whole file was read.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "core/filter/filter.h"
#include "core/filter/filter_ip.h"
#include "core/filter/filter_mac.h"
#include "core/filter/filter_text.h"
#include "core/shared/atomic_file.h"
#include "core/shared/codepage.h"
#include "core/shared/errors.h"

namespace tw {

namespace {

constexpr const char* kRoot = "filters-xml-document";
// Filter files are a few kilobytes; anything near this is not one.
constexpr size_t kMaxFilterFileSize = 8 << 20;

// The member names of "ethernet-layer", with the member each one stands for.
struct TFrameName {
  const char* Name;
  TFilterFrame Member;
};
constexpr TFrameName kFrameNames[] = {{"arp", pfARP},    {"ip", pfIP},           {"ip6", pfIPv6},
                                      {"p8023", pf8023}, {"netware", pfNetware}, {"sna", pfSNA},
                                      {"snmp", pfSNMP},  {"vlan", pfVLAN}};
// The member names of "ip-layer", in member order.
constexpr const char* kIPLayerNames[kFilterIPLayerCount] = {
    "tcp", "udp", "icmp", "ah",  "ax25", "comp",  "egp",  "encap", "esp",  "ggp",
    "gre", "idp", "igmp", "igp", "ipx",  "isotp", "l2tp", "mtp",   "ospf", "pgm",
    "pim", "ptp", "pup",  "rdp", "rsvp", "sctp",  "st",   "raw"};

pugi::xml_node Child(pugi::xml_node node, const char* name) {
  for (pugi::xml_node c : node.children())
    if (c.type() == pugi::node_element && strcasecmp(c.name(), name) == 0) return c;
  return {};
}

pugi::xml_attribute Attribute(pugi::xml_node node, const char* name) {
  for (pugi::xml_attribute a : node.attributes())
    if (strcasecmp(a.name(), name) == 0) return a;
  return {};
}

// An integer attribute; 0 when it is missing or not a number.
int64_t IntAttribute(pugi::xml_node node, const char* name) {
  int64_t v = 0;
  return FilterParseInt(Attribute(node, name).value(), v) ? v : 0;
}

// "true"/"false" in any letter case, or a number (0 false); anything else false.
bool BoolText(std::string_view text) {
  text = FilterTrimmed(text);
  if (strncasecmp(text.data(), "true", 4) == 0 && text.size() == 4) return true;
  int64_t v = 0;
  return FilterParseInt(text, v) && v != 0;
}

pugi::xml_node Section(pugi::xml_node root, const char* name) {
  pugi::xml_node s = Child(root, name);
  if (!s) throw TError(Format("the section \"%s\" is missing", name));
  return s;
}

// Line and column (from 1) of a byte offset, for parser messages.
void LineColumn(std::string_view text, size_t offset, int& line, int& column) {
  line = 1;
  column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

// Where a node stands in the document: "<item> of <content> at line 12".
std::string Where(std::string_view xml, pugi::xml_node node) {
  int line = 0, column = 0;
  const ptrdiff_t offset = node.offset_debug();
  std::string where = std::string("<") + node.name() + ">";
  if (node.parent() && node.parent().type() == pugi::node_element)
    where += std::string(" of <") + node.parent().name() + ">";
  if (offset >= 0) {
    LineColumn(xml, static_cast<size_t>(offset), line, column);
    where += " at line " + std::to_string(line);
  }
  return where;
}

// A number of a field `max` wide (modes, directions, offsets); 0 when it is missing or not a
// number, as the format reads those. A number out of range refuses the file, naming the element
// and its line: it used to be cut to the field's width (an offset of 70000 read as 4464).
int64_t RangedValue(std::string_view xml, pugi::xml_node node, const char* what, const char* text,
                    int64_t max) {
  const std::string trimmed(FilterTrimmed(text));
  const size_t digits = trimmed.find_first_not_of("+-") == 1 ? 1 : 0;
  const bool number = trimmed.size() > digits &&
                      trimmed.find_first_not_of("0123456789", digits) == std::string::npos;
  int64_t v = 0;
  if (!number) return 0;
  if (!FilterParseInt(trimmed, v) || v < 0 || v > max)
    throw TError(Format("'%s' is not a valid %s (0 to %lld) in %s", trimmed.c_str(), what,
                        static_cast<long long>(max), Where(xml, node).c_str()));
  return v;
}

int64_t RangedAttribute(std::string_view xml, pugi::xml_node node, const char* name, int64_t max) {
  return RangedValue(xml, node, (std::string("\"") + name + "\" value").c_str(),
                     Attribute(node, name).value(), max);
}

std::string ReadWholeFile(const std::string& fileName) {
  std::error_code ec;
  if (std::filesystem::is_directory(fileName, ec)) throw TError(std::strerror(EISDIR));
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw TError(std::strerror(errno ? errno : ENOENT));
  std::string text;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFilterFileSize) throw TError("the file is too large");
  }
  if (in.bad()) throw TError(std::strerror(errno ? errno : EIO));
  return text;
}

}  // namespace

void TFilter::ReadDocument(std::string_view xml, TFilterWarnings& warnings) {
  if (xml.size() > kMaxFilterFileSize) throw TError("the file is too large");
  pugi::xml_document doc;
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), options);
  if (parsed.status == pugi::status_no_document_element) throw TError("wrong format");
  if (!parsed) {
    int line, column;
    LineColumn(xml, static_cast<size_t>(parsed.offset), line, column);
    throw TError(Format("%s at line %d, column %d", parsed.description(), line, column));
  }
  // Filter files never declare a document type; one that does is not taken for a filter.
  for (pugi::xml_node node : doc.children())
    if (node.type() == pugi::node_doctype)
      throw TError("the file declares a document type, which filter files never do");
  pugi::xml_node root = doc.document_element();
  if (std::strcmp(root.name(), kRoot) != 0) throw TError("wrong format");

  pugi::xml_node modes = Section(root, "filter-modes");
  auto mode = [&](const char* name, int64_t max) { return RangedAttribute(xml, modes, name, max); };
  FHardwareMode = static_cast<THardwareMode>(mode("hardware-filter", hmBroadcast));
  FDataFilterMode = static_cast<TDataFilterMode>(mode("data-filter-mode", dmAllWords));
  FFilterModeProto = static_cast<TFilterMode>(mode("protocol", fmExclusive));
  FFilterModeMac = static_cast<TFilterMode>(mode("mac", fmExclusive));
  FFilterModeIp = static_cast<TFilterMode>(mode("ip", fmExclusive));
  FFilterModePorts = static_cast<TFilterMode>(mode("port", fmExclusive));

  pugi::xml_node ethernet = Section(root, "ethernet-layer");
  TFilterFrameSet frames = 0;
  for (const TFrameName& f : kFrameNames)
    if (BoolText(Child(ethernet, f.Name).text().get())) frames |= uint8_t(1u << f.Member);
  SetProtoFrame(frames);

  pugi::xml_node ipLayer = Section(root, "ip-layer");
  TFilterIPLayerSet protocols = 0;
  for (int i = 0; i < kFilterIPLayerCount; ++i)
    if (BoolText(Child(ipLayer, kIPLayerNames[i]).text().get())) protocols |= 1u << i;
  SetProtoIPLayer(protocols);

  // Every element of a list section is one entry, whatever its name; text and comments between
  // them are not entries.
  for (pugi::xml_node item : Section(root, "mac-addresses").children()) {
    if (item.type() != pugi::node_element) continue;
    FMACAddrList.Add(HWAddrFromText(Attribute(item, "src").value()),
                     HWAddrFromText(Attribute(item, "dst").value()),
                     static_cast<TAddrDirection>(RangedAttribute(xml, item, "direction", adBoth)));
  }
  for (pugi::xml_node item : Section(root, "ip-addresses").children()) {
    if (item.type() != pugi::node_element) continue;
    FIPAddrList.Add(InetAddr(Attribute(item, "src").value()),
                    InetAddr(Attribute(item, "dst").value()),
                    static_cast<TAddrDirection>(RangedAttribute(xml, item, "direction", adBoth)));
  }
  for (pugi::xml_node item : Section(root, "ip-ports").children()) {
    if (item.type() != pugi::node_element) continue;
    const int64_t port = FilterStrToInt(item.text().get());
    if (port < 0 || port > 65535)
      throw TError(Format("'%s' is not a valid port number (0 to 65535) in %s",
                          std::string(FilterTrimmed(item.text().get())).c_str(),
                          Where(xml, item).c_str()));
    FPorts.Add(static_cast<uint16_t>(port));
  }
  for (pugi::xml_node item : Section(root, "content").children()) {
    if (item.type() != pugi::node_element) continue;
    const int64_t type = IntAttribute(item, "type");
    const auto offset = static_cast<uint16_t>(RangedAttribute(xml, item, "offset", 65535));
    const char* text = item.text().get();
    if (type == vtTXT || type == vtSTR) {
      std::string ansi = Utf8ToAnsi(text);
      FDataFilter.Add(TBytes(ansi.begin(), ansi.end()), static_cast<TDataFilterValType>(type),
                      offset);
    } else if (type == vtHEX) {
      TBytes bytes;
      if (HexToBytes(text, bytes)) FDataFilter.Add(std::move(bytes), vtHEX, offset);
    }
  }

  if (pugi::xml_node script = Child(root, "script")) {
    const bool enabled = BoolText(Attribute(script, "enabled").value());
    if (!SetScript(enabled, HexToText(FilterTrimmed(script.text().get()))))
      warnings.push_back(kFilterRecompileWarning);
  }
}

TFilterWarnings TFilter::LoadFromString(std::string_view xml) {
  TFilter loaded;
  TFilterWarnings warnings;
  try {
    loaded.ReadDocument(xml, warnings);
  } catch (const std::bad_alloc&) {
    throw TError("Unable to load the filter (out of memory)");
  } catch (const std::exception& e) {
    throw TError(Format("Unable to load the filter (%s)", e.what()));
  }
  Assign(loaded);
  return warnings;
}

TFilterWarnings TFilter::LoadFromFile(const std::string& fileName) {
  std::string text;
  try {
    text = ReadWholeFile(fileName);
  } catch (const std::exception& e) {
    throw TError(Format("Unable to load the filter (%s)", e.what()));
  }
  TFilterWarnings warnings = LoadFromString(text);
  TFilterLock lock(*this);
  FFileName = fileName;
  return warnings;
}

std::string TFilter::SaveToString() {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  pugi::xml_node root = doc.append_child(kRoot);
  auto add = [](pugi::xml_node parent, const char* name) { return parent.append_child(name); };
  auto addText = [&](pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node n = add(parent, name);
    if (!text.empty()) n.append_child(pugi::node_pcdata).set_value(text.c_str());
    return n;
  };
  auto boolText = [](bool b) { return std::string(b ? "true" : "false"); };
  auto num = [](int64_t v) { return std::to_string(v); };
  {
    TFilterLock lock(*this);
    pugi::xml_node modes = add(root, "filter-modes");
    modes.append_attribute("protocol") = num(FFilterModeProto).c_str();
    modes.append_attribute("mac") = num(FFilterModeMac).c_str();
    modes.append_attribute("ip") = num(FFilterModeIp).c_str();
    modes.append_attribute("port") = num(FFilterModePorts).c_str();
    modes.append_attribute("hardware-filter") = num(FHardwareMode).c_str();
    modes.append_attribute("data-filter-mode") = num(FDataFilterMode).c_str();

    pugi::xml_node ethernet = add(root, "ethernet-layer");
    for (const TFrameName& f : kFrameNames)
      addText(ethernet, f.Name, boolText(FProtoFrame >> f.Member & 1));
    pugi::xml_node ipLayer = add(root, "ip-layer");
    for (int i = 0; i < kFilterIPLayerCount; ++i)
      addText(ipLayer, kIPLayerNames[i], boolText(FProtoIPLayer >> i & 1));

    pugi::xml_node macs = add(root, "mac-addresses");
    for (const TMACFilterItem& r : FMACAddrList) {
      pugi::xml_node item = add(macs, "item");
      item.append_attribute("src") = HWAddrToText(r.MACSrc).c_str();
      item.append_attribute("dst") = HWAddrToText(r.MACDst).c_str();
      item.append_attribute("direction") = num(r.MACDirection).c_str();
    }
    pugi::xml_node ips = add(root, "ip-addresses");
    for (const TIPFilterItem& r : FIPAddrList) {
      pugi::xml_node item = add(ips, "item");
      item.append_attribute("src") = InetNtoa(r.IPSrc).c_str();
      item.append_attribute("dst") = InetNtoa(r.IPDst).c_str();
      item.append_attribute("direction") = num(r.IPDirection).c_str();
    }
    pugi::xml_node ports = add(root, "ip-ports");
    for (uint16_t port : FPorts) addText(ports, "item", num(port));
    pugi::xml_node content = add(root, "content");
    for (const TDataFilterItem& d : FDataFilter) {
      const TBytes& b = d.Bytes();
      std::string text =
          d.ValType() == vtHEX
              ? BytesToHex(b)
              : AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
      pugi::xml_node item = addText(content, "item", text);
      item.append_attribute("type") = num(d.ValType()).c_str();
      item.append_attribute("offset") = num(d.Offset()).c_str();
    }
    pugi::xml_node script = addText(root, "script", TextToHex(FScriptLines));
    script.append_attribute("enabled") = FEnableScript ? "true" : "false";
  }
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

void TFilter::SaveToFile(const std::string& fileName) {
  std::string text = SaveToString();
  // Written under a temporary name of its own beside the target and put in place when complete
  // (TAtomicFile): a failed save leaves the old file, and a link or anything but a regular file
  // at the name is refused.
  try {
    TAtomicFile file(fileName);
    file.Write(text.data(), text.size());
    file.Commit();
  } catch (const TFileError& e) {
    throw TError(
        Format("Unable to save the filter (%s: %s)", fileName.c_str(), e.Reason().c_str()));
  }
  TFilterLock lock(*this);
  FFileName = fileName;
}

}  // namespace tw
