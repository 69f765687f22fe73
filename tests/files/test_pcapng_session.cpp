// pcapng through the session: saved and loaded again with every frame's bytes and time, read by
// tshark and capinfos as we wrote it; a load that the capture list stops says what it left out;
// `info` tells the link types of a file and the frames it skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/files/capture_reader.h"
#include "core/files/pcapng_writer.h"
#include "core/files/session_file.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "core/shared/formatting.h"
#include "tests/common/test_support.h"
#include "tests/files/fixtures.h"
#include "tests/files/pcapng_builder.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// Unix seconds and microseconds of a date-time, "1700000000.123456".
std::string UnixText(TDateTime time) {
  int64_t seconds;
  uint32_t nanos;
  UnixFromDateTime(time, seconds, nanos);
  return Format("%lld.%06u", static_cast<long long>(seconds), nanos / 1000);
}

struct TFrames {
  std::vector<TByteVector> Bytes;
  std::vector<std::string> Times;
};

// Reads any format through OpenCaptureReader, keeping each frame's bytes and its time as
// microsecond text.
TFrames ReadAll(const fs::path& file) {
  TFrames out;
  auto reader = OpenCaptureReader(file.string());
  TFrameView f;
  while (reader->Next(f)) {
    out.Bytes.emplace_back(f.Data, f.Data + f.Length);
    out.Times.push_back(UnixText(f.Time));
  }
  return out;
}

// The capture list is shared by the whole process. Each test therefore starts and ends with no
// callbacks, an empty buffer and a default buffer policy.
class PcapNgSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    CaptureList().SetCallbacks({});
    ClearCaptureBuffer();
    CaptureList().SetBufferPolicy(TBufferPolicy());
  }
  // Wraps a path in single quotes for the shell commands below.
  static std::string Quoted(const fs::path& p) {
    std::string out(1, '\'');
    out.append(p.string()).push_back('\'');
    return out;
  }
  TTempDir FDir;
};

}  // namespace

TEST_F(PcapNgSessionTest, PcapToPcapNgToPcapKeepsBytesAndTimes) {
  // Odd lengths need padding; an empty frame and the longest one; times across a second and
  // before 2000.
  std::vector<TPcapRecord> records = {{1700000000, 999999, EthernetFrame(1, 61)},
                                      {1700000001, 0, EthernetFrame(2, 1514)},
                                      {1700000001, 1, TByteVector()},
                                      {946684799, 999999, EthernetFrame(3, 14)},
                                      {1700000002, 500000, EthernetFrame(4, 65535)}};
  WriteFile(FDir / "in.pcap", PcapBytes(records));
  // The reference frames are those read back from the pcap, so every later comparison is between
  // two reads by the same reader.
  TFrames original = ReadAll(FDir / "in.pcap");
  ASSERT_EQ(original.Bytes.size(), records.size());

  // SessionLoad fills the capture list and SessionSave writes what the list holds, so each save
  // below writes the frames of the load before it.
  ASSERT_TRUE(SessionLoad((FDir / "in.pcap").string(), stMainSession).Ok);
  TSaveResult saved = SessionSave((FDir / "out.pcapng").string(), TSaveFormat::PcapNg);
  ASSERT_TRUE(saved.Ok) << saved.Error;
  // Emptying the list first makes the reload hold only what the pcapng gave back.
  ClearCaptureBuffer();
  TLoadResult loaded = SessionLoad((FDir / "out.pcapng").string(), stMainSession);
  ASSERT_TRUE(loaded.Ok) << loaded.Error;
  EXPECT_EQ(loaded.Format, "pcapng");
  ASSERT_TRUE(SessionSave((FDir / "back.pcap").string(), TSaveFormat::Pcap).Ok);

  // Both files are read back and compared with the original, so a frame changed at either step of
  // the round trip would show.
  TFrames ng = ReadAll(FDir / "out.pcapng"), back = ReadAll(FDir / "back.pcap");
  EXPECT_EQ(ng.Bytes, original.Bytes);
  EXPECT_EQ(ng.Times, original.Times);
  EXPECT_EQ(back.Bytes, original.Bytes);
  EXPECT_EQ(back.Times, original.Times);

  // tshark reads the same frames and times from our pcapng: written back as pcap by tshark, the
  // file holds what we started from; capinfos sees one Ethernet interface, nanosecond times.
  if (!HaveProgram("tshark") || !HaveProgram("capinfos")) GTEST_SKIP() << "no tshark";
  int status = -1;
  // stderr is merged into the output, and status receives the command's exit status.
  RunCommand("tshark -r " + Quoted(FDir / "out.pcapng") + " -F pcap -w " +
                 Quoted(FDir / "tshark.pcap") + " 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  TFrames theirs = ReadAll(FDir / "tshark.pcap");
  EXPECT_EQ(theirs.Bytes, original.Bytes);
  EXPECT_EQ(theirs.Times, original.Times);
  std::string info =
      RunCommand("capinfos -T -r -c -E -i " + Quoted(FDir / "out.pcapng") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << info;
  // The tab-separated table has the encapsulation "ether" and the count 5 side by side.
  EXPECT_NE(info.find("\tether\t5\t"), std::string::npos) << info;
  std::string resolution = RunCommand("capinfos -M " + Quoted(FDir / "out.pcapng") + " 2>&1");
  EXPECT_NE(resolution.find("nanoseconds"), std::string::npos) << resolution;
}

// Only the last extension counts, matched without regard to case; any other name keeps the default
// it was given.
TEST(SaveFormat, FollowsTheExtension) {
  EXPECT_EQ(SaveFormatOfFileName("a.pcapng", TSaveFormat::Native), TSaveFormat::PcapNg);
  EXPECT_EQ(SaveFormatOfFileName("a.PCAPNG", TSaveFormat::Native), TSaveFormat::PcapNg);
  EXPECT_EQ(SaveFormatOfFileName("a.pcap", TSaveFormat::PcapNg), TSaveFormat::Pcap);
  EXPECT_EQ(SaveFormatOfFileName("a.Cap", TSaveFormat::Pcap), TSaveFormat::Native);
  EXPECT_EQ(SaveFormatOfFileName("a.pcapng.txt", TSaveFormat::Pcap), TSaveFormat::Pcap);
  // A name that is only the extension keeps the default.
  EXPECT_EQ(SaveFormatOfFileName(".pcapng", TSaveFormat::Native), TSaveFormat::Native);
}

// A live capture fills the list while a file loads, and its buffer-full policy is "stop
// capture": the file still loads whole (nothing of it is lost), and the live capture stops at its
// next frame.
TEST_F(PcapNgSessionTest, ALiveCaptureFillingTheBufferDuringALoadCostsTheFileNothing) {
  TNg f;
  f.Section().Interface(1);
  // Ten frames, one microsecond apart, on a single Ethernet interface.
  for (uint8_t i = 0; i < 10; ++i) f.Enhanced(0, 1700000000000000ull + i, EthernetFrame(i));
  WriteFile(FDir / "ten.pcapng", f.Bytes());
  TBufferPolicy policy;
  policy.MemAllocated = 1000;
  // Overflow action 0 is the "stop capture" policy named above.
  policy.MemOverflowAction = 0;
  CaptureList().SetBufferPolicy(policy);
  int stops = 0;
  TStoreCallbacks callbacks;
  callbacks.StopCapture = [&] { ++stops; };
  CaptureList().SetCallbacks(callbacks);

  TLoadCallbacks load;
  bool live = false;
  const TByteVector frame = EthernetFrame(0xEE);
  // The first progress report plays the part of a live capture: it stores frames until the list
  // holds 999. The live flag keeps later reports from storing more.
  load.Progress = [&](const TProgressInfo&) {
    if (live) return;
    live = true;
    while (CaptureListCount() < 999)
      StorePacket(frame.data(), static_cast<uint16_t>(frame.size()), 0.0);
  };
  TLoadResult r = SessionLoad((FDir / "ten.pcapng").string(), stMainSession, load);
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Frames, 10u);
  // 999 live frames plus the file's 10 make 1009. The file's frames go in without anything being
  // stopped.
  EXPECT_EQ(CaptureListCount(), 1009u);
  EXPECT_EQ(stops, 0);
  // The next live frame is refused, and StopCapture runs exactly once.
  EXPECT_FALSE(StorePacket(frame.data(), static_cast<uint16_t>(frame.size()), 0.0));
  EXPECT_EQ(stops, 1);
  // The load leaves the policy the list was given unchanged.
  EXPECT_EQ(CaptureList().BufferPolicy().MemAllocated, 1000);
}

TEST_F(PcapNgSessionTest, InfoTellsLinkTypesAndSkippedFrames) {
  // The command-line tool is run as a separate program from the build directory, and the test is
  // skipped when it has not been built.
  const fs::path cli = fs::path(TW_BINARY_DIR) / "cli" / "tarnwick-cli";
  if (!fs::exists(cli)) GTEST_SKIP() << "tarnwick-cli is not built";
  TNg f;
  // Interfaces 0, 1 and 2 have link types 1, 113 and 105, which the expected output names
  // Ethernet, Linux cooked and IEEE 802.11.
  f.Section().Interface(1).Interface(113).Interface(105);
  f.Enhanced(0, 1700000000000000ull, EthernetFrame(1));
  f.Enhanced(1, 1700000000000001ull, Hex("0000 0001 0006 0a0b0c0d0e0f 0000 0800 4500"));
  f.Enhanced(2, 1700000000000002ull, EthernetFrame(2));
  f.Enhanced(2, 1700000000000003ull, EthernetFrame(3));
  f.Enhanced(0, 1700000000000004ull, EthernetFrame(4));
  WriteFile(FDir / "mixed.pcapng", f.Bytes());
  int status = -1;
  const std::string file = Quoted(FDir / "mixed.pcapng");
  // grep keeps only the four lines checked, so other lines of the output may change without
  // failing the test.
  std::string out = RunCommand(Quoted(cli).append(" info ").append(file).append(
                                   " 2>&1 | grep -E '^(Format|Link types|Frames|Skipped):'"),
                               &status);
  // Frames counts only the three loaded frames, two Ethernet and one Linux cooked. The two IEEE
  // 802.11 frames are the skipped ones.
  EXPECT_EQ(out,
            "Format:      pcapng\n"
            "Link types:  Ethernet (1): 2 frames, Linux cooked (113): 1 frame, IEEE 802.11 "
            "(105): 2 frames\n"
            "Frames:      3\n"
            "Skipped:     2 frames of link types that cannot be shown as Ethernet (IEEE 802.11)\n");
  std::string json = RunCommand(Quoted(cli).append(" info --json ").append(file), &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(json.find("\"skipped\":2,"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"linkType\":105,\"name\":\"IEEE 802.11\",\"frames\":2,\"loaded\":false}"),
            std::string::npos)
      << json;
}

TEST_F(PcapNgSessionTest, FramesKeepTheirProcessesAsPacketComments) {
  // Three frames: two with processes (one name with a blank), one without.
  TCaptureList& list = CaptureList();
  TRecordRef first, third;
  // The last argument receives a reference to the stored record, which is used below to attach a
  // process to it.
  ASSERT_TRUE(StorePacket(EthernetFrame(1, 60).data(), 60, 45000.5, &first));
  ASSERT_TRUE(StorePacket(EthernetFrame(2, 61).data(), 61, 45000.6));
  ASSERT_TRUE(StorePacket(EthernetFrame(3, 62).data(), 62, 45000.7, &third));
  ASSERT_TRUE(list.SetProcess(first, {1234, "curl"}));
  ASSERT_TRUE(list.SetProcess(third, {77, "Web Content"}));
  // Each process is saved as a comment on its frame, as the tshark check at the end shows.
  ASSERT_TRUE(SessionSave((FDir / "p.pcapng").string(), TSaveFormat::PcapNg).Ok);
  const TFrames saved = ReadAll(FDir / "p.pcapng");

  ClearCaptureBuffer();
  ASSERT_TRUE(SessionLoad((FDir / "p.pcapng").string(), stMainSession).Ok);
  {
    // The list stays locked while it is indexed and its processes are read.
    TListLock<TCaptureList> lock(list);
    ASSERT_EQ(list.Count(), 3u);
    ASSERT_NE(list.ProcessOf(list[0]), nullptr);
    EXPECT_EQ(list.ProcessOf(list[0])->Pid, 1234u);
    EXPECT_EQ(list.ProcessOf(list[0])->Name, "curl");
    EXPECT_EQ(list.ProcessOf(list[1]), nullptr);
    EXPECT_EQ(list.ProcessOf(list[2])->Name, "Web Content");
  }
  // The comments leave the frames as they were.
  ASSERT_TRUE(SessionSave((FDir / "p.pcap").string(), TSaveFormat::Pcap).Ok);
  // The frames saved as pcap equal those read from the pcapng, so the comments stay apart from the
  // frame bytes.
  EXPECT_EQ(ReadAll(FDir / "p.pcap").Bytes, saved.Bytes);

  // Comments that do not name a process are no process.
  struct {
    const char* Comment;
    bool Named;
  } comments[] = {{"PID 1 a", true},
                  {"PID 4294967295 x y", true},
                  {"PID 4294967296 x", false},
                  {"PID  1 a", false},
                  {"PID 12", false},
                  {"pid 1 a", false},
                  {"hello from Wireshark", false}};
  // The accepted form is exactly "PID", one space, a decimal pid that fits in 32 bits, one space
  // and a name, which may hold spaces. 4294967296 is one past the 32-bit range. A double space, a
  // missing name and lowercase "pid" are all refused.
  for (auto& c : comments) {
    TFrameProcess p;
    EXPECT_EQ(FrameProcessOfComment(c.Comment, p), c.Named) << c.Comment;
  }
  TFrameProcess p;
  // FrameProcessComment writes the same form, so a name holding a blank and a dash survives the
  // round trip.
  ASSERT_TRUE(FrameProcessOfComment(FrameProcessComment({42, "python3 -c"}), p));
  EXPECT_EQ(p.Pid, 42u);
  EXPECT_EQ(p.Name, "python3 -c");

  // tshark shows them as the packets' comments.
  if (!HaveProgram("tshark")) GTEST_SKIP() << "no tshark";
  int status = -1;
  const std::string shown = RunCommand(
      "tshark -r " + Quoted(FDir / "p.pcapng") + " -T fields -e frame.comment 2>/dev/null",
      &status);
  EXPECT_EQ(status, 0) << shown;
  // tshark prints one line per frame; the middle frame, which has no process, gives an empty line.
  EXPECT_EQ(shown, "PID 1234 curl\n\nPID 77 Web Content\n");
}
