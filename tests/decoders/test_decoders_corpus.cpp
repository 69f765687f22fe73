// The IPv6, ICMPv6, DNS, DHCP, IPsec and IPX decoders on the real captures: every frame decodes
// without reading outside it, and the values users look at agree with tshark.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <pugixml.hpp>

#include "core/shared/errors.h"
#include "tests/decoders/decode_fixture.h"

using namespace tw;
using namespace tw::test;

namespace {

// LinkType is read once per capture file and copied into each of its frames, so every frame of a
// file carries the same value.
struct TFrame {
  int LinkType;
  std::vector<uint8_t> Bytes;
};

// The frames of a capture file through libpcap. libpcap refuses pcapng files whose interfaces
// differ in snapshot length; those are rewritten as pcap by editcap first.
std::vector<TFrame> ReadFrames(const std::filesystem::path& file) {
  std::vector<TFrame> frames;
  char error[PCAP_ERRBUF_SIZE];
  pcap_t* p = pcap_open_offline(file.c_str(), error);
  if (!p) {
    ADD_FAILURE() << file << ": " << error;
    return frames;
  }
  // A capture read through libpcap has a single link type, so it is read once before the loop.
  const int linkType = pcap_datalink(p);
  pcap_pkthdr* header;
  const u_char* data;
  int result;
  // pcap_next_ex returns 1 for each packet, so the loop ends at end of file or on an error,
  // leaving that code in result. The captured length is capped at 65535 so that the uint16_t
  // length in Decode cannot wrap.
  while ((result = pcap_next_ex(p, &header, &data)) == 1)
    frames.push_back(
        {linkType, std::vector<uint8_t>(data, data + std::min<uint32_t>(header->caplen, 65535))});
  pcap_close(p);
  // The conversion is tried only when reading failed before any frame was read. The recursive call
  // finishes before dir is destroyed, because the return value is built first.
  if (result == -1 && frames.empty() && HaveProgram("editcap")) {
    TTempDir dir;
    const auto copy = dir / "frames.pcap";
    int status = 0;
    RunCommand("editcap -F pcap '" + file.string() + "' '" + copy.string() + "'", &status);
    if (status == 0) return ReadFrames(copy);
  }
  // An error after some frames is still reported, but the frames read before it are returned and
  // tested.
  if (result == -1) ADD_FAILURE() << file << ": " << error;
  return frames;
}

bool IsRawIP(int linkType) {
  // Frames with these link types start at the IP header, and Decode handles them without
  // DecodeFrame.
  return linkType == DLT_RAW || linkType == 101 || linkType == 228 || linkType == 229;
}

// Decodes a frame as the program does: Ethernet frames through DecodeFrame; raw IP captures
// from their IP header, with the first error as the last node.
void Decode(TDecodeTree& tree, const TFrame& frame) {
  const uint8_t* data = frame.Bytes.data();
  const uint16_t length = static_cast<uint16_t>(frame.Bytes.size());
  if (!IsRawIP(frame.LinkType)) {
    DecodeFrame(tree, data, length);
    return;
  }
  // DecodeFrame is not used on this path, so the tree is cleared here instead.
  tree.Clear();
  try {
    // The version nibble chooses the decoder. An empty frame, or any version other than 4, goes to
    // DecodeIPv6.
    if (length && data[0] >> 4 == 4)
      DecodeIPv4({tree, nullptr, data, length, 0}, false);
    else
      DecodeIPv6({tree, nullptr, data, length, 0});
  } catch (const TError& e) {
    // The error text becomes a top-level node with the error icon and zero offset and length,
    // matching the note above about the last node.
    SetNodeParams(tree.Add(nullptr, e.what()), niError, 0, 0);
  }
}

const char* const kFolders[] = {"ipv6", "app/dns", "app/dhcp", "ipsec", "ipx"};

// The malformed captures are included only when asked; the tshark comparison leaves them out.
std::vector<std::filesystem::path> Files(bool withMalformed) {
  std::vector<std::filesystem::path> files;
  for (const char* folder : kFolders)
    for (auto& f : CorpusFiles(folder)) files.push_back(f);
  if (withMalformed)
    for (auto& f : CorpusFiles("malformed")) files.push_back(f);
  return files;
}

// ---- The values compared with tshark -------------------------------------------------------

// Per frame, per aspect, the values in the order they appear.
using TValues = std::map<std::string, std::vector<std::string>>;

std::string NormalAddress(const std::string& text) {
  in6_addr a;
  // Parsing and reprinting gives both sides the same canonical text, so "2001:0db8:0:0::1" and
  // "2001:db8::1" compare equal. Text that does not parse is kept with a "bad:" prefix, so it
  // still appears in the report.
  if (inet_pton(AF_INET6, text.c_str(), &a) != 1) return "bad:" + text;
  char out[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &a, out, sizeof out);
  return out;
}

std::string Lower(std::string s) {
  // The char is cast to unsigned char first, because passing a negative char to std::tolower is
  // undefined.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

bool StartsWith(const std::string& s, const char* prefix) {
  // Checking rfind at position 0 tests only for a match at the start.
  return s.rfind(prefix, 0) == 0;
}

std::string After(const std::string& s, const char* prefix) {
  // The prefix must be present; every caller checks StartsWith first.
  return s.substr(strlen(prefix));
}

// "Next header: UDP (0x11)" -> "17".
std::string HexInParens(const std::string& caption) {
  // The last "(0x" is used, and the hex digits after it are read as a number. A caption without it
  // gives "?", which never equals a tshark value.
  const size_t open = caption.rfind("(0x");
  if (open == std::string::npos) return "?";
  return std::to_string(std::strtoul(caption.c_str() + open + 3, nullptr, 16));
}

// Values are picked out by the node's caption and its parent's caption, and appended per aspect in
// the order ForEach visits the nodes. Each aspect list must therefore come out in the same order
// as tshark's fields.
TValues OurValues(const TDecodeTree& tree) {
  static const std::map<std::string, int> kDhcpTypes = {
      {"Discover", 1}, {"Offer", 2}, {"Request", 3}, {"Decline", 4},
      {"Ack", 5},      {"Nak", 6},   {"Release", 7}, {"Inform", 8}};
  TValues values;
  tree.ForEach([&](const TDecodeNode& node) {
    const std::string& c = node.Caption();
    const std::string parent = node.Parent() ? node.Parent()->Caption() : "";
    if (parent == "IPv6 header") {
      if (StartsWith(c, "Source Address: "))
        values["address"].push_back("src " + NormalAddress(After(c, "Source Address: ")));
      else if (StartsWith(c, "Destination Address: "))
        values["address"].push_back("dst " + NormalAddress(After(c, "Destination Address: ")));
    }
    if (StartsWith(c, "Next header: ") &&
        (parent == "IPv6 header" || parent == "IPv6 Options" || parent == "Routing header" ||
         parent == "Fragment header" || parent == "AH"))
      values["next header"].push_back(HexInParens(c));
    if (parent == "ICMPv6 header" && StartsWith(c, "Type: "))
      values["icmpv6 type"].push_back(std::to_string(std::atoi(c.c_str() + 6)));
    if (StartsWith(parent, "Queries: ") && StartsWith(c, "Name: "))
      values["dns query"].push_back(After(c, "Name: "));
    if (parent == "DNS header" && StartsWith(c, "Answer RRs: "))
      values["dns answers"].push_back(After(c, "Answer RRs: "));
    // tshark reports DHCP message types as numbers, so names are mapped to numbers; a name not in
    // the map gives "?".
    if (parent == "DHCP Msg Type" && StartsWith(c, "Type: ")) {
      auto it = kDhcpTypes.find(After(c, "Type: "));
      values["dhcp type"].push_back(it == kDhcpTypes.end() ? "?" : std::to_string(it->second));
    }
    // Option nodes are recognized by their parent's "Options: " prefix and the grandparent "DHCP
    // header". End maps to 255; other options take their code from a first child captioned "Code:
    // 0x..", parsed as hex from character 8.
    if (StartsWith(parent, "Options: ") && node.Parent()->Parent() &&
        node.Parent()->Parent()->Caption() == "DHCP header") {
      if (c == "End")
        values["dhcp option"].push_back("255");
      else if (node.HasChildren() && StartsWith(node.Child(0)->Caption(), "Code: 0x"))
        values["dhcp option"].push_back(
            std::to_string(std::strtoul(node.Child(0)->Caption().c_str() + 8, nullptr, 16)));
    }
    if (parent == "IPX header") {
      // The fixed offsets are the lengths of the prefixes ("Protocol: " is 10 characters,
      // "Destination Socket: " is 20, "Source Socket: " is 15). The value is lowercased to compare
      // with tshark's hex text.
      if (StartsWith(c, "Protocol: "))
        values["ipx"].push_back("type " + Lower(c.substr(10, 4)));
      else if (StartsWith(c, "Destination Socket: "))
        values["ipx"].push_back("dst " + Lower(c.substr(20, 6)));
      else if (StartsWith(c, "Source Socket: "))
        values["ipx"].push_back("src " + Lower(c.substr(15, 6)));
    }
    if (parent == "Route" && StartsWith(c, "Network: ")) {
      // The dashes are dropped and "0x" is prepended, so "Network: 00-00-00-01" becomes
      // "0x00000001", the form tshark shows.
      std::string network = "0x";
      for (char ch : After(c, "Network: "))
        if (ch != '-') network += ch;
      values["ipx rip"].push_back(Lower(network));
    }
    if (parent == "Route" && (StartsWith(c, "Hops: ") || StartsWith(c, "Ticks: ")))
      values["ipx rip"].push_back(c.substr(c.find(' ') + 1));
    if (parent == "Entry" && StartsWith(c, "Server type: "))
      values["sap"].push_back(Lower(c.substr(13, 6)));
    if (parent == "Entry" && StartsWith(c, "Server name: "))
      values["sap"].push_back(After(c, "Server name: "));
  });
  return values;
}

// The fields below `node` in document order (protocols nest: the hop-by-hop header inside
// IPv6, the returned packet inside ICMPv6).
void TsharkFields(pugi::xml_node node, TValues& values) {
  // Only field and proto elements count. Each is searched recursively after its own value, so
  // nested protocols add their fields in document order.
  for (pugi::xml_node field : node.children()) {
    if (std::strcmp(field.name(), "field") != 0 && std::strcmp(field.name(), "proto") != 0)
      continue;
    const std::string name = field.attribute("name").value();
    const std::string show = field.attribute("show").value();
    if (name == "ipv6.src")
      values["address"].push_back("src " + NormalAddress(show));
    else if (name == "ipv6.dst")
      values["address"].push_back("dst " + NormalAddress(show));
    else if (name == "ipv6.nxt" || name == "ipv6.hopopts.nxt" || name == "ipv6.routing.nxt" ||
             name == "ipv6.fraghdr.nxt" || name == "ipv6.dstopts.nxt" || name == "ah.next_header")
      values["next header"].push_back(show);
    else if (name == "icmpv6.type")
      values["icmpv6 type"].push_back(show);
    else if (name == "dns.qry.name")
      values["dns query"].push_back(show == "<Root>" ? "<root>" : show);
    else if (name == "dns.count.answers")
      values["dns answers"].push_back(show);
    else if (name == "dhcp.option.dhcp")
      values["dhcp type"].push_back(show);
    else if (name == "ipx.packet_type")
      values["ipx"].push_back("type " + show);
    else if (name == "ipx.dst.socket")
      values["ipx"].push_back("dst " + show);
    else if (name == "ipx.src.socket")
      values["ipx"].push_back("src " + show);
    else if (name == "ipxrip.route_vector" || name == "ipxrip.hops" || name == "ipxrip.ticks")
      values["ipx rip"].push_back(show);
    else if (name == "ipxsap.server.type" || name == "ipxsap.server.name")
      values["sap"].push_back(show);
    else if (name == "dhcp.option.type")  // the code is the option's first byte
      values["dhcp option"].push_back(std::to_string(std::strtoul(
          std::string(field.attribute("value").value()).substr(0, 2).c_str(), nullptr, 16)));
    TsharkFields(field, values);
  }
}

// tshark's values of every frame of `files`, in order. The files are joined into one capture
// first, so that tshark starts once. Reassembly is off: like ours, its tree then shows the first
// fragment's upper-layer header.
std::vector<TValues> TsharkValues(const std::vector<std::filesystem::path>& files) {
  std::vector<TValues> packets;
  TTempDir dir;
  const auto joined = dir / "all.pcapng";
  // The -a flag concatenates the files in the given order instead of merging by timestamp. This
  // lets AgreesWithTshark walk tshark's packets with a single running index.
  std::string command = "mergecap -a -w '" + joined.string() + "'";
  for (const auto& file : files) command += " '" + file.string() + "'";
  int status = 0;
  // stderr is folded into the captured output, so mergecap's messages do not reach the console.
  RunCommand(command + " 2>&1", &status);
  if (status != 0) {
    ADD_FAILURE() << "mergecap failed";
    return packets;
  }
  // -n keeps addresses numeric, and the pdml output is parsed as XML; stderr is discarded so that
  // only XML reaches the parser.
  const std::string xml =
      RunCommand("tshark -n -o ip.defragment:FALSE -o ipv6.defragment:FALSE -r '" +
                     joined.string() + "' -T pdml 2>/dev/null",
                 &status);
  pugi::xml_document doc;
  if (status != 0 || !doc.load_string(xml.c_str())) {
    ADD_FAILURE() << "tshark failed";
    return packets;
  }
  for (pugi::xml_node packet : doc.child("pdml").children("packet")) {
    TValues values;
    TsharkFields(packet, values);
    packets.push_back(std::move(values));
  }
  return packets;
}

std::string Join(const std::vector<std::string>& list) {
  std::string out;
  // The list is written as "[a, b]" for the disagreement report; an empty list gives "[]".
  for (const std::string& s : list) out += (out.empty() ? "" : ", ") + s;
  return "[" + out + "]";
}

}  // namespace

// Every frame, and every prefix of every Ethernet frame, decodes without reading outside the
// frame or writing into it; every node's range lies inside the frame.
TEST(DecodersCorpus, EveryFrameDecodes) {
  TW_SKIP_WITHOUT_CORPUS();
  size_t frames = 0;
  TDecodeTree tree;
  for (const auto& file : Files(true)) {
    SCOPED_TRACE(file.string());
    for (const TFrame& frame : ReadFrames(file)) {
      ++frames;
      Decode(tree, frame);
      EXPECT_FALSE(tree.Empty());
      // Every node that claims a range must fit inside the captured bytes.
      tree.ForEach([&](const TDecodeNode& node) {
        if (node.HasRange()) {
          EXPECT_LE(size_t(node.RangeOffset()) + node.RangeLength(), frame.Bytes.size())
              << node.Caption();
        }
      });
      // Prefixes are decoded only for Ethernet frames; raw IP frames get just the whole-frame
      // pass.
      if (!IsRawIP(frame.LinkType)) DecodeAllPrefixesGuarded(frame.Bytes);
    }
  }
  // Requiring more than 300 frames keeps a missing or empty corpus from passing quietly.
  EXPECT_GT(frames, 300u);
}

// Addresses, next-header chains, ICMPv6 types, DNS query names and answer counts, DHCP message
// types and option codes, IPX packet types and sockets, RIP routes and SAP servers, frame by
// frame, as tshark reads them.
TEST(DecodersCorpus, AgreesWithTshark) {
  TW_SKIP_WITHOUT_CORPUS();
  if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
  const std::vector<std::filesystem::path> files = Files(false);
  // tshark runs once over all files; at walks its packets alongside the frames read here.
  const std::vector<TValues> theirs = TsharkValues(files);
  std::vector<std::string> disagreements;
  size_t compared = 0, at = 0;
  TDecodeTree tree;
  for (const auto& file : files) {
    const std::vector<TFrame> frames = ReadFrames(file);
    // This stops indexing past tshark's packets if tshark read fewer packets than libpcap.
    ASSERT_LE(at + frames.size(), theirs.size()) << file;
    for (size_t i = 0; i < frames.size(); ++i, ++at) {
      Decode(tree, frames[i]);
      const TValues ours = OurValues(tree);
      // The aspects of both sides are united, and an aspect missing on one side compares as an
      // empty list. A value found by only one side therefore counts as a disagreement.
      std::map<std::string, bool> aspects;
      for (auto& [aspect, list] : ours) aspects[aspect] = true;
      for (auto& [aspect, list] : theirs[at]) aspects[aspect] = true;
      for (auto& [aspect, unused] : aspects) {
        const auto a = ours.find(aspect), b = theirs[at].find(aspect);
        const std::vector<std::string> none;
        const auto& x = a == ours.end() ? none : a->second;
        const auto& y = b == theirs[at].end() ? none : b->second;
        // compared counts aspect comparisons, not frames, and is checked against 300 at the end.
        ++compared;
        if (x != y)
          disagreements.push_back(file.filename().string() + " frame " + std::to_string(i + 1) +
                                  ", " + aspect + ": ours " + Join(x) + ", tshark " + Join(y));
      }
    }
  }
  // This catches tshark having read more packets than the files gave here.
  EXPECT_EQ(at, theirs.size());
  std::string report;
  for (const std::string& d : disagreements) report += d + "\n";
  // All disagreements are collected and reported in one message, one per line.
  EXPECT_TRUE(disagreements.empty()) << report;
  EXPECT_GT(compared, 300u);
}
