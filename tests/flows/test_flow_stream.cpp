// The streaming reconstruction of the command line against the window's pass over the capture
// list: the same rows, the same exported files byte for byte and the same warnings, while flows
// whose sessions are over are handed over before the input ends.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "core/files/capture_reader.h"
#include "core/flows/flow_export.h"
#include "core/flows/flow_list.h"
#include "core/flows/flow_reconstruct.h"
#include "core/flows/flow_stream.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "tests/common/test_support.h"
#include "tests/flows/tcp_frames.h"

namespace tw::test {
namespace {

using TFrames = std::vector<std::vector<uint8_t>>;

// Everything a reconstruction shows and exports.
struct TResult {
  std::vector<std::string> Rows;  // every column, the missing bytes of both directions
  std::map<std::string, std::string> Files;
  std::map<uint32_t, std::vector<std::string>> Warnings;
};

std::vector<std::string> Rows(const TDecoderList& flows) {
  std::vector<std::string> rows;
  for (size_t i = 0; i < flows.Count(); ++i) {
    std::string row;
    for (int c = 0; c < kFlowColumnCount; ++c) row += FlowColumnText(flows[i], c) + "|";
    row += std::to_string(flows[i].TotalLen()) + "|" +
           std::to_string(flows[i].MissingBytes(fdCTOS)) + "|" +
           std::to_string(flows[i].MissingBytes(fdSTOC));
    rows.push_back(row);
  }
  return rows;
}

std::map<std::string, std::string> Files(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return files;
}

// The window's way: every frame into the capture list, one pass, then the export of each flow.
TResult ThroughList(const TFrames& frames) {
  TCaptureList list;
  for (const auto& frame : frames)
    list.Append(frame.data(), static_cast<uint16_t>(frame.size()), 0);
  TDecoderList flows;
  ReconstructFlows(list, flows, {});
  TTempDir dir;
  TResult result;
  for (size_t i = 0; i < flows.Count(); ++i) {
    auto warnings = ExportFlow(flows[i], dir.Path());
    if (!warnings.empty()) result.Warnings[flows[i].N()] = warnings;
  }
  result.Rows = Rows(flows);
  result.Files = Files(dir.Path());
  return result;
}

// The command line's way, exporting on the caller's thread or on a thread of its own. `early`
// counts the flows handed over before the input ended.
TResult Streamed(const TFrames& frames, bool thread, size_t* early = nullptr,
                 size_t* late = nullptr) {
  TTempDir dir;
  TResult result;
  TFlowStreamOptions options;
  options.OnFinalThread = thread;
  options.OnFinal = [&](const TDecoderItem& flow) {
    auto warnings = ExportFlow(flow, dir.Path());
    if (warnings.empty())
      result.Warnings.erase(flow.N());
    else
      result.Warnings[flow.N()] = warnings;
  };
  TFlowStream stream(options);
  for (const auto& frame : frames) stream.Add(frame);
  if (early) *early = stream.HandedOver();
  stream.Finish();
  if (late) *late = stream.Late().size();
  stream.CompleteLate([&](const TFlowStream::TFrameSink& sink) {
    for (const auto& frame : frames) sink(frame);
  });
  result.Rows = Rows(stream.Flows());
  result.Files = Files(dir.Path());
  return result;
}

void ExpectSame(const TResult& list, const TResult& stream) {
  EXPECT_EQ(list.Rows, stream.Rows);
  EXPECT_EQ(list.Warnings, stream.Warnings);
  ASSERT_EQ(list.Files.size(), stream.Files.size());
  for (const auto& [name, bytes] : list.Files) {
    auto it = stream.Files.find(name);
    ASSERT_NE(it, stream.Files.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " differs";
  }
}

const uint8_t kFin = kTcpFin | kTcpAck;

// Sessions that end in the ways that matter for when a flow can be handed over.
TEST(FlowStream, EqualsTheCaptureListPassAndHandsOverEndedSessions) {
  const std::string request = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
      "Content-Length: 5\r\n\r\nhello";
  const uint32_t rq = static_cast<uint32_t>(request.size());
  const uint32_t rs = static_cast<uint32_t>(response.size());
  struct TCase {
    const char* Name;
    size_t Early;  // flows handed over before the input ended
    size_t Late;   // flows that needed the second reading
    TFrames Frames;
  };
  std::vector<TCase> cases;
  auto handshake = [](TConversation& t, uint32_t c, uint32_t s) {
    t.C(c, 0, kTcpSyn).S(s, c + 1, kTcpSyn | kTcpAck).C(c + 1, s + 1, kTcpAck);
  };
  {
    // An HTTP exchange closed by both FINs, then another session: the first goes early.
    TConversation a, b;
    a.Client = Ep("10.0.0.1", 40000), a.Server = Ep("10.0.0.2", 80);
    b.Client = Ep("2001:db8::1", 40001), b.Server = Ep("2001:db8::2", 25);
    handshake(a, 100, 500);
    a.C(101, 501, kTcpAck, request).S(501, 101 + rq, kTcpAck, response);
    a.C(101 + rq, 501 + rs, kFin).S(501 + rs, 102 + rq, kFin).C(102 + rq, 502 + rs, kTcpAck);
    b.S(1, 1, kTcpAck, "220 ready\r\n").C(1, 12, kTcpAck, "EHLO x\r\n");
    TFrames frames = a.Frames;
    frames.insert(frames.end(), b.Frames.begin(), b.Frames.end());
    cases.push_back({"closed, then another session", 1, 0, frames});
  }
  {
    // The client's last data is captured after both FINs: the flow was handed over too soon
    // and is read again.
    TConversation a;
    a.Client = Ep("10.0.0.1", 40000), a.Server = Ep("10.0.0.2", 80);
    handshake(a, 100, 500);
    a.C(101 + rq, 501, kFin).S(501, 101, kFin).C(101, 502, kTcpAck, request);
    cases.push_back({"data after both FINs", 1, 1, a.Frames});
  }
  {
    // A new SYN on the same addresses and ports retires the first session at once.
    TConversation a;
    a.Client = Ep("10.0.0.1", 40000), a.Server = Ep("10.0.0.2", 80);
    handshake(a, 100, 500);
    a.C(101, 501, kTcpAck, "first");
    handshake(a, 90000, 70000);
    a.C(90001, 70001, kTcpAck, "second");
    cases.push_back({"port reuse", 1, 0, a.Frames});
  }
  {
    // Data behind a hole is held when the session closes; the hand-over waits for it.
    TConversation a;
    a.Client = Ep("10.0.0.1", 40000), a.Server = Ep("10.0.0.2", 21);
    handshake(a, 100, 500);
    a.C(106, 501, kTcpAck, "world").C(111, 501, kFin).S(501, 112, kFin);
    a.C(101, 501, kTcpAck, "hello").C(112, 502, kTcpAck);
    cases.push_back({"hole filled after the close", 1, 0, a.Frames});
  }
  {
    // A RST, then the data the client had sent before it; then a frame cut short after the
    // close counts missing bytes without bringing data.
    TConversation a, b;
    a.Client = Ep("10.0.0.1", 40000), a.Server = Ep("10.0.0.2", 110);
    b.Client = Ep("10.0.0.3", 40000), b.Server = Ep("10.0.0.2", 110);
    handshake(a, 100, 500);
    a.S(501, 101, kTcpRst | kTcpAck).C(101, 501, kTcpAck, "USER x\r\n");
    handshake(b, 100, 500);
    b.C(101, 501, kFin).S(501, 102, kFin).C(102, 502, kTcpAck, "late and cut short");
    b.Frames.back().resize(b.Frames.back().size() - 6);
    TFrames frames = a.Frames;
    frames.insert(frames.end(), b.Frames.begin(), b.Frames.end());
    cases.push_back({"RST, then data; cut short after the close", 2, 2, frames});
  }
  for (const TCase& c : cases)
    for (bool thread : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (thread ? ", export on its own thread" : ""));
      size_t early = 0, late = 0;
      TResult streamed = Streamed(c.Frames, thread, &early, &late);
      ExpectSame(ThroughList(c.Frames), streamed);
      EXPECT_EQ(early, c.Early);
      EXPECT_EQ(late, c.Late);
    }
}

// Many sessions, some long enough to need several blocks and some with a chunk larger than any
// block, more of them ending at once than the export thread's queue holds.
TEST(FlowStream, ManyFlowsThroughTheExportThread) {
  TFrames frames;
  std::string big(70000, 'x');
  for (int i = 0; i < 1500; ++i) big[static_cast<size_t>(i) * 40] = static_cast<char>('a' + i % 26);
  for (uint16_t i = 0; i < 1500; ++i) {
    TConversation t;
    t.Client = Ep("10.0.0.1", static_cast<uint16_t>(20000 + i)), t.Server = Ep("10.0.0.2", 80);
    t.C(100, 0, kTcpSyn).S(500, 101, kTcpSyn | kTcpAck).C(101, 501, kTcpAck, "hello");
    uint32_t seq = 501;
    const size_t pieces = i % 7 == 0 ? 40 : i % 3;
    for (size_t k = 0; k < pieces; ++k) {
      const std::string piece = big.substr(k * 997 % 50000, 1000 + k * 37 % 400);
      t.S(seq, 106, kTcpAck, piece);
      seq += static_cast<uint32_t>(piece.size());
    }
    if (i % 100 == 0) {
      t.S(seq, 106, kTcpAck, big.substr(0, 65000));  // larger than any block
      seq += 65000;
    }
    t.C(106, seq, kFin).S(seq, 107, kFin).C(107, seq + 1, kTcpAck);
    frames.insert(frames.end(), t.Frames.begin(), t.Frames.end());
  }
  size_t early = 0;
  ExpectSame(ThroughList(frames), Streamed(frames, true, &early));
  EXPECT_EQ(early, 1500u);
}

// An export that fails on the export thread stops the exports after it; the failure comes out
// of the stream on the caller's thread.
TEST(FlowStream, ExportThreadFailureComesOut) {
  TFrames frames;
  for (uint16_t i = 0; i < 50; ++i) {
    TConversation t;
    t.Client = Ep("10.0.0.1", static_cast<uint16_t>(30000 + i)), t.Server = Ep("10.0.0.2", 21);
    t.C(100, 0, kTcpSyn).S(500, 101, kTcpSyn | kTcpAck).C(101, 501, kTcpAck, "data");
    t.C(105, 501, kFin).S(501, 106, kFin).C(106, 502, kTcpAck);
    frames.insert(frames.end(), t.Frames.begin(), t.Frames.end());
  }
  std::vector<uint32_t> seen;
  TFlowStreamOptions options;
  options.OnFinalThread = true;
  options.OnFinal = [&](const TDecoderItem& flow) {
    seen.push_back(flow.N());
    if (flow.N() == 3) throw TFileError("Cannot write file \"3.client\": No space left", "");
  };
  TFlowStream stream(options);
  std::string error;
  try {
    for (const auto& frame : frames) stream.Add(frame);
    stream.Finish();
  } catch (const TFileError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Cannot write file \"3.client\": No space left");
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
}

// A listing without export keeps no payload, and its rows are those of the export.
TEST(FlowStream, RowsWithoutPayload) {
  TConversation a;
  a.Client = Ep("10.0.0.1", 40000), a.Server = Ep("10.0.0.2", 80);
  a.C(100, 0, kTcpSyn).S(500, 101, kTcpSyn | kTcpAck).C(101, 501, kTcpAck, "abc");
  a.S(501, 104, kTcpAck, "defgh");
  TFlowStreamOptions options;
  options.KeepPayload = false;
  options.OnFinal = [](const TDecoderItem&) { ADD_FAILURE() << "nothing to hand over"; };
  TFlowStream stream(options);
  for (const auto& frame : a.Frames) stream.Add(frame);
  stream.Finish();
  EXPECT_EQ(stream.PeakHeldBytes(), 0u);
  EXPECT_EQ(Rows(stream.Flows()), ThroughList(a.Frames).Rows);
}

// Every capture of the corpus, read by our own readers, both ways.
TEST(FlowStream, CorpusEqualsTheCaptureListPass) {
  TW_SKIP_WITHOUT_CORPUS();
  int compared = 0;
  for (const auto& path : CorpusFiles()) {
    TFrames frames;
    try {
      auto reader = OpenCaptureReader(path.string());
      TFrameView frame;
      while (reader->Next(frame)) frames.emplace_back(frame.Data, frame.Data + frame.Length);
    } catch (const TError&) {
      // a damaged file: the frames before the damage are what both ways get
    }
    if (frames.empty()) continue;
    SCOPED_TRACE(path.string());
    TResult list = ThroughList(frames);
    if (list.Rows.empty()) continue;
    ExpectSame(list, Streamed(frames, true));
    ++compared;
  }
  EXPECT_GT(compared, 0);
  std::printf("the streaming reconstruction equals the capture list's on %d corpus captures\n",
              compared);
}

}  // namespace
}  // namespace tw::test
