// Reconstructed flows of the corpus captures against tshark's "follow tcp" streams.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/flows/flow_reconstruct.h"
#include "core/flows/http_view.h"
#include "core/shared/formatting.h"
#include "tests/common/test_support.h"
#include "tests/flows/pcap_frames.h"
#include "tests/flows/tcp_frames.h"

namespace tw::test {
namespace {

struct TNode {
  TIPAddr Addr;
  uint16_t Port = 0;
  std::string Data;
};

struct TTsharkStream {
  int Index;
  TNode Node[2];
};

// "1.2.3.4:80" or "[2001:db8::1]:80"
bool ParseNode(const std::string& text, TNode& node) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string addr = text.substr(0, colon);
  if (addr.size() > 2 && addr.front() == '[') addr = addr.substr(1, addr.size() - 2);
  node.Port = static_cast<uint16_t>(std::stoi(text.substr(colon + 1)));
  return TIPAddr::Parse(addr, node.Addr);
}

// What tshark makes of a capture in one pass: the "follow tcp" streams with index below `count`
// (streams that do not exist come back without endpoints) and the exported HTTP objects.
struct TTsharkView {
  std::vector<TTsharkStream> Streams;
  std::multiset<std::string> Objects;  // non-empty exported bodies
};

TTsharkView RunTshark(const std::filesystem::path& file, int count) {
  TTsharkView view;
  TTempDir dir;
  std::string cmd =
      "tshark -r '" + file.string() + "' -q --export-objects 'http," + dir.Path().string() + "'";
  for (int i = 0; i < count; ++i) cmd += " -z follow,tcp,raw," + std::to_string(i);
  std::istringstream out(RunCommand(cmd + " 2>/dev/null"));
  TTsharkStream* cur = nullptr;
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("Filter: tcp.stream eq ", 0) == 0) {
      view.Streams.push_back({std::stoi(line.substr(22)), {}});
      cur = &view.Streams.back();
    } else if (!cur || line.empty() || line[0] == '=') {
      continue;
    } else if (line.rfind("Node 0: ", 0) == 0) {
      ParseNode(line.substr(8), cur->Node[0]);
    } else if (line.rfind("Node 1: ", 0) == 0) {
      ParseNode(line.substr(8), cur->Node[1]);
    } else if (line.rfind("Follow: ", 0) != 0) {
      int node = line[0] == '\t' ? 1 : 0;
      TBytes bytes;
      HexToBytes(line.substr(node), bytes);
      cur->Node[node].Data.append(bytes.begin(), bytes.end());
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!content.empty()) view.Objects.insert(std::move(content));
  }
  return view;
}

// Captures whose TCP streams we cannot see, and why.
const std::map<std::string, std::string> kUnseen = {
    {"libpcap__AH-IPcomp-IPv4.pcap",
     "the TCP segments travel in IPComp-compressed datagrams, which tshark inflates"},
};

// Compares one direction with tshark's. At a hole that never filled, tshark writes
// "[N bytes missing in capture file]" and goes on when the peer acknowledged the missing bytes,
// and otherwise stops that direction; we deliver what follows every hole, with the hole marked.
::testing::AssertionResult SameAsTshark(const TDecoderItem& flow, TFlowDirection direction,
                                        const std::string& theirs) {
  size_t pos = 0, index = 0;
  for (const TDecoderData& chunk : flow.DataList()) {
    if (chunk.Direction() != direction) continue;
    ++index;
    std::string_view ours(reinterpret_cast<const char*>(chunk.Bytes().data()), chunk.Length());
    if (chunk.GapBefore()) {
      std::string marker = Format("[%u bytes missing in capture file]", chunk.GapBefore());
      marker += '\0';
      if (theirs.compare(pos, marker.size(), marker) == 0) pos += marker.size();
      // Frames cut short by the snapshot length: tshark gives what was captured, unmarked.
      else if (theirs.compare(pos, ours.size(), ours) != 0)
        break;  // tshark stopped here
    }
    if (theirs.compare(pos, ours.size(), ours) != 0)
      return ::testing::AssertionFailure() << "chunk " << index << " differs at byte " << pos;
    pos += ours.size();
  }
  if (pos != theirs.size())
    return ::testing::AssertionFailure()
           << "tshark has " << theirs.size() - pos << " more bytes after byte " << pos;
  return ::testing::AssertionSuccess();
}

// Endpoints in a fixed order, so both sides of a conversation give the same key.
std::string PairKey(const TIPAddr& a, uint16_t pa, const TIPAddr& b, uint16_t pb) {
  std::string x = a.Text() + "/" + std::to_string(pa), y = b.Text() + "/" + std::to_string(pb);
  return x < y ? x + " " + y : y + " " + x;
}

// Response bodies that tshark exports and we do not, and why.
const std::map<std::string, std::pair<size_t, std::string>> kTsharkOnlyBodies = {
    {"pcapplusplus__650HttpResponses.pcap",
     {318, "only the server's side was captured: without requests there are no exchanges"}},
    {"pcapplusplus__http-packets2.pcap",
     {1, "a response whose request was sent before the capture started"}},
    {"pcapplusplus__one_tcp_stream.pcap", {2, "tshark also exports the bodies of POST requests"}},
};

// True when the capture may hold TCP that we do not see: asks tcpdump when it is there.
bool MayHoldTcp(const std::filesystem::path& file) {
  if (!HaveProgram("tcpdump")) return true;
  return !RunCommand("tcpdump -r '" + file.string() + "' -c 1 'tcp or (vlan and tcp)' 2>/dev/null")
              .empty();
}

// Every TCP stream of every corpus capture against tshark's "follow tcp" output, and the HTTP
// response bodies of every exchange against the objects tshark exports.
TEST(FlowsCorpus, StreamsAndHttpBodiesEqualTshark) {
  TW_SKIP_WITHOUT_CORPUS();
  if (!HaveProgram("tshark")) GTEST_SKIP() << "tshark is not installed";
  int compared = 0, files = 0, withHoles = 0;
  size_t bodies = 0;
  for (const auto& path : CorpusFiles()) {
    auto capture = ReadPcapFrames(path);
    if (!capture) continue;  // not a libpcap file, or a link type without IP
    if (capture->Error.find("interface") != std::string::npos) {
      // libpcap reads pcapng files with one link type and snapshot length only.
      std::printf("skipped %s: libpcap stops reading it (%s)\n", path.filename().c_str(),
                  capture->Error.c_str());
      continue;
    }
    TDecoderList flows;
    TFlowBuilder builder(flows, false, false);
    for (const auto& frame : capture->Frames) builder.Add(frame, capture->Medium);
    builder.Finish();
    if (flows.Empty() && !MayHoldTcp(path)) continue;
    SCOPED_TRACE(path.string());

    int count = static_cast<int>(flows.Count()) * 2 + 8;
    TTsharkView tshark = RunTshark(path, count);
    auto last = [&] {  // the stream with the highest index asked for exists: ask for more
      return std::any_of(
          tshark.Streams.begin(), tshark.Streams.end(),
          [&](const TTsharkStream& st) { return st.Index == count - 1 && st.Node[0].Port != 0; });
    };
    while (last()) {
      count *= 4;
      tshark = RunTshark(path, count);
    }
    ++files;

    // The k-th session on a pair of endpoints here is the k-th stream on it there.
    std::map<std::string, std::vector<const TDecoderItem*>> ours;
    for (size_t i = 0; i < flows.Count(); ++i)
      ours[PairKey(flows[i].SAddr(), flows[i].SPort(), flows[i].DAddr(), flows[i].DPort())]
          .push_back(&flows[i]);
    std::map<std::string, size_t> used;
    std::sort(tshark.Streams.begin(), tshark.Streams.end(),
              [](const TTsharkStream& a, const TTsharkStream& b) { return a.Index < b.Index; });
    for (const TTsharkStream& st : tshark.Streams) {
      const TNode &n0 = st.Node[0], &n1 = st.Node[1];
      if (n0.Data.empty() && n1.Data.empty()) continue;  // no payload: nothing to compare
      std::string key = PairKey(n0.Addr, n0.Port, n1.Addr, n1.Port);
      size_t k = used[key]++;
      auto found = ours.find(key);
      if (found == ours.end() || k >= found->second.size()) {
        if (kUnseen.count(path.filename().string())) continue;
        ADD_FAILURE() << "tshark stream " << st.Index << " (" << key << ") has no flow here";
        continue;
      }
      const TDecoderItem& flow = *found->second[k];
      bool n0IsClient = n0.Addr == flow.SAddr() && n0.Port == flow.SPort();
      const std::string& client = n0IsClient ? n0.Data : n1.Data;
      const std::string& server = n0IsClient ? n1.Data : n0.Data;
      for (TFlowDirection dir : {fdCTOS, fdSTOC}) {
        if (flow.MissingBytes(dir)) ++withHoles;
        EXPECT_TRUE(SameAsTshark(flow, dir, dir == fdCTOS ? client : server))
            << "tshark stream " << st.Index << (dir == fdCTOS ? " client" : " server");
      }
      ++compared;
    }

    std::multiset<std::string> theirs = tshark.Objects;
    for (size_t i = 0; i < flows.Count(); ++i) {
      for (const THttpExchange& exchange : CollectHttpRequests(flows[i].DataList()).Exchanges) {
        if (exchange.Missing) continue;  // tshark does not export bodies with holes
        THttpBody body = DecodeHttpResponse(exchange.Response);
        EXPECT_EQ(body.Error, "") << exchange.RequestLine;
        if (body.Body.empty()) continue;
        auto it = theirs.find(std::string(body.Body.begin(), body.Body.end()));
        if (it == theirs.end()) {
          ADD_FAILURE() << "the body for " << exchange.RequestLine << " is not one tshark exports";
          continue;
        }
        theirs.erase(it);
        ++bodies;
      }
    }
    auto known = kTsharkOnlyBodies.find(path.filename().string());
    EXPECT_EQ(theirs.size(), known == kTsharkOnlyBodies.end() ? 0 : known->second.first)
        << "bodies only tshark exports";
  }
  std::printf(
      "compared %d TCP streams of %d capture files with tshark (%d directions with holes); "
      "%zu HTTP bodies equal tshark's exported objects\n",
      compared, files, withHoles, bodies);
  EXPECT_GT(compared, 300);
  EXPECT_GT(bodies, 50u);
}

}  // namespace
}  // namespace tw::test
