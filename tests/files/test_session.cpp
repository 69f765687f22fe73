// Loading files into the capture list or an analysis window, saving the list, and the buffer-full
// policy that saves to a file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "core/files/capture_reader.h"
#include "core/files/session_file.h"
#include "core/shared/capture_list.h"
#include "core/shared/settings.h"
#include "tests/common/test_support.h"
#include "tests/files/fixtures.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // The capture list is shared across tests. Callbacks, contents and buffer policy are reset
  // before and after each test, so a memory limit or save-to-file policy cannot leak into the next
  // test.
  static void Reset() {
    CaptureList().SetCallbacks({});
    ClearCaptureBuffer();
    CaptureList().SetBufferPolicy(TBufferPolicy());
  }
  static std::vector<TRecord> ListRecords() {
    // The list is locked for the whole walk. Each item's time and bytes are copied, so the result
    // stays valid after the lock is released.
    TListLock<TCaptureList> lock(CaptureList());
    std::vector<TRecord> out;
    for (const TCaptureItem& item : CaptureList())
      out.push_back({item.TimeStamp(), TByteVector(item.Bytes().begin(), item.Bytes().end())});
    return out;
  }
  static void StoreFrames(size_t count, size_t size = 1514) {
    for (size_t i = 0; i < count; ++i) {
      TByteVector f = EthernetFrame(static_cast<uint8_t>(i), size);
      // Times start at day 45000 and step one second per frame (i / 86400 of a day).
      StorePacket(f.data(), static_cast<uint16_t>(f.size()), 45000.0 + i / 86400.0);
    }
  }
  TTempDir FDir;
};

// Files larger than `bytes` cannot be written while this lives (the write fails with EFBIG).
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    // SIGXFSZ is ignored, so a write past the limit fails with EFBIG instead of ending the
    // process. The old handler and limit are saved for the destructor.
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &FOld);
    struct rlimit limit = FOld;
    // Only the soft limit is lowered, which allows setrlimit to restore the old value later.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    // The limit is restored before the signal handler, in the reverse order of the constructor.
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }

 private:
  struct rlimit FOld {};
  void (*FOldHandler)(int);
};

// Times within a microsecond of each other.
void ExpectSameFrames(const std::vector<TRecord>& actual, const std::vector<TRecord>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].Bytes, expected[i].Bytes) << "frame " << i;
    // Multiplying days by 86400e6 gives microseconds. The tolerance is one microsecond.
    EXPECT_NEAR(actual[i].Time * 86400e6, expected[i].Time * 86400e6, 1.0) << "frame " << i;
  }
}

}  // namespace

TEST_F(SessionTest, RoundTripsKeepBytesAndTimes) {
  // pcap -> CAP -> pcap
  std::vector<TPcapRecord> pcap = {{1700000000, 1, EthernetFrame(1, 60)},
                                   {1700000000, 999999, EthernetFrame(2, 1514)},
                                   {1720000000, 500000, EthernetFrame(3, 14)},
                                   {1720000001, 0, {}}};
  // Every microsecond survives the date-time double: times over the years, in both seasons. (The
  // hour repeated when daylight saving time ends cannot survive a format that keeps local time.)
  for (uint32_t i = 0; i < 3000; ++i) {
    // Seconds start at 900000000 and step by 311111 (about 3.6 days). 3000 steps cover about 933
    // million seconds, roughly 29.6 years. The microsecond formula spreads values over 0 to
    // 999999.
    uint32_t seconds = 900000000 + i * 311111;
    // If the local UTC offset differs two hours before and after, the time lies near a clock
    // change and is skipped.
    if (LocalUtcOffset(seconds - 7200) != LocalUtcOffset(seconds + 7200)) continue;
    pcap.push_back({seconds, (i * 7919 + i / 7) % 1000000, EthernetFrame(uint8_t(i), 20)});
  }
  WriteFile(FDir / "in.pcap", PcapBytes(pcap));
  // Loading is checked against exact DateTimeFromUnix values, with microseconds passed as
  // nanoseconds.
  ASSERT_TRUE(SessionLoad((FDir / "in.pcap").string(), stMainSession).Ok);
  std::vector<TRecord> fromPcap = ListRecords();
  ASSERT_EQ(fromPcap.size(), pcap.size());
  for (size_t i = 0; i < pcap.size(); ++i)
    EXPECT_EQ(fromPcap[i].Time, DateTimeFromUnix(pcap[i].Seconds, pcap[i].Micros * 1000));
  // The second argument picks the format: false writes the native CAP file, and true writes pcap.
  ASSERT_TRUE(SessionSave((FDir / "mid.cap").string(), false).Ok);
  ClearCaptureBuffer();
  ASSERT_TRUE(SessionLoad((FDir / "mid.cap").string(), stMainSession).Ok);
  ExpectSameFrames(ListRecords(), fromPcap);
  ASSERT_TRUE(SessionSave((FDir / "out.pcap").string(), true).Ok);
  // After pcap, CAP and pcap again, the output must equal the input byte for byte.
  EXPECT_EQ(ReadFile(FDir / "out.pcap"), ReadFile(FDir / "in.pcap"));

  // CAP -> pcap -> CAP
  std::vector<TRecord> cap = {{45000.123456789, EthernetFrame(4, 100)},
                              {45000.5, EthernetFrame(5, 65535)}};
  // The second argument of CapBytes is the frame count written in the header.
  WriteFile(FDir / "in.cap", CapBytes(cap, 2));
  ClearCaptureBuffer();
  ASSERT_TRUE(SessionLoad((FDir / "in.cap").string(), stMainSession).Ok);
  ASSERT_TRUE(SessionSave((FDir / "mid.pcap").string(), true).Ok);
  ClearCaptureBuffer();
  ASSERT_TRUE(SessionLoad((FDir / "mid.pcap").string(), stMainSession).Ok);
  ASSERT_TRUE(SessionSave((FDir / "out.cap").string(), false).Ok);
  ClearCaptureBuffer();
  ASSERT_TRUE(SessionLoad((FDir / "out.cap").string(), stMainSession).Ok);
  ExpectSameFrames(ListRecords(), cap);
  // Only sizes are compared here, since times may differ by up to a microsecond after the round
  // trip.
  EXPECT_EQ(ReadFile(FDir / "out.cap").size(), ReadFile(FDir / "in.cap").size());
}

TEST_F(SessionTest, AnEmptyListIsNotSavedAndAnOldFileStays) {
  // A native file with a count of 0 would not load again.
  WriteFile(FDir / "old.cap", {'o', 'l', 'd'});
  // Both formats are tried, on a new name and on an existing file.
  for (bool asPcap : {false, true})
    for (const char* name : {"empty.cap", "old.cap"}) {
      TSaveResult r = SessionSave((FDir / name).string(), asPcap);
      EXPECT_FALSE(r.Ok);
      EXPECT_EQ(r.Error, "There is no data in the current capture");
    }
  EXPECT_FALSE(fs::exists(FDir / "empty.cap"));
  EXPECT_EQ(ReadFile(FDir / "old.cap"), TByteVector({'o', 'l', 'd'}));
  // The only entry left is old.cap. No empty or temporary file was created.
  EXPECT_EQ(std::distance(fs::directory_iterator(FDir.Path()), fs::directory_iterator()), 1);
}

TEST_F(SessionTest, LoadingAppendsAndKeepsFramesBeforeAFailure) {
  StoreFrames(2);
  TByteVector bytes = CapBytes({{1.0, EthernetFrame(7)}, {2.0, EthernetFrame(8)}}, 2);
  // Dropping the last byte leaves the second frame incomplete.
  bytes.resize(bytes.size() - 1);
  WriteFile(FDir / "cut.cap", bytes);
  TLoadResult r = SessionLoad((FDir / "cut.cap").string(), stMainSession);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "Unable to load the file (The file ends in the middle of frame 2)");
  // One frame was loaded before the failure. The message numbers frames from 1, so the broken one
  // is frame 2.
  EXPECT_EQ(r.Frames, 1u);
  std::vector<TRecord> list = ListRecords();
  // Loading appends: the 2 frames stored before plus the 1 loaded make 3.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].Bytes, EthernetFrame(7));

  r = SessionLoad((FDir / "missing.cap").string(), stMainSession);
  // A missing file reports the system's reason, and the list is unchanged.
  EXPECT_EQ(r.Error, "Unable to load the file (No such file or directory)");
  EXPECT_EQ(CaptureListCount(), 3u);
}

TEST_F(SessionTest, AFileLoadsWholeAndTheMemoryBufferKeepsItsSize) {
  int stops = 0;
  TStoreCallbacks cb;
  cb.StopCapture = [&] { ++stops; };
  CaptureList().SetCallbacks(cb);
  TBufferPolicy policy;
  // The memory buffer holds 1000 frames. StopCapture counts how often a live capture would be
  // stopped.
  policy.MemAllocated = 1000;
  CaptureList().SetBufferPolicy(policy);
  StoreFrames(10, 60);
  std::vector<TPcapRecord> pcap;
  for (uint32_t i = 0; i < 2500; ++i)
    pcap.push_back({1700000000 + i, 0, EthernetFrame(uint8_t(i))});
  WriteFile(FDir / "big.pcap", PcapBytes(pcap));
  // 10 stored plus 2500 loaded make 2510. A file load passes the limit without stopping and
  // without growing the policy.
  TLoadResult r = SessionLoad((FDir / "big.pcap").string(), stMainSession);
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(CaptureListCount(), 2510u);
  EXPECT_EQ(CaptureList().BufferPolicy().MemAllocated, 1000);
  EXPECT_EQ(stops, 0);

  // A native file whose header promises more than the buffer holds: the same.
  std::vector<TRecord> records(3, {1.0, EthernetFrame(1)});
  // The header claims 5000 frames, but only the 3 present are loaded, giving 2513.
  WriteFile(FDir / "count.cap", CapBytes(records, 5000));
  ASSERT_TRUE(SessionLoad((FDir / "count.cap").string(), stMainSession).Ok);
  EXPECT_EQ(CaptureListCount(), 2513u);
  EXPECT_EQ(CaptureList().BufferPolicy().MemAllocated, 1000);

  // Once emptied, the list holds what the buffer holds again: a live capture stops at 1000.
  ClearCaptureBuffer();
  // Live storing respects the limit again: frame 1001 is refused and StopCapture runs once.
  StoreFrames(1001, 60);
  EXPECT_EQ(CaptureListCount(), 1000u);
  EXPECT_EQ(stops, 1);
}

// A record without bytes costs a list record for a few bytes of file: a file of nothing else
// (pcap records of 16 bytes, a native file of zeros) took three to five times its size. Past
// kMaxEmptyFrames of them the file is taken for damaged; the frames before stay.
TEST_F(SessionTest, AFileOfEmptyFramesStopsAtTheStatedLimit) {
  std::vector<TPcapRecord> pcap = {{1700000000, 0, EthernetFrame(1)}};
  // One real frame and kMaxEmptyFrames empty ones make exactly the limit, so the load succeeds.
  pcap.resize(kMaxEmptyFrames + 1, {1700000001, 0, {}});
  WriteFile(FDir / "limit.pcap", PcapBytes(pcap));
  TLoadResult r = SessionLoad((FDir / "limit.pcap").string(), stMainSession);
  EXPECT_TRUE(r.Ok) << r.Error;  // as many as the limit load
  EXPECT_EQ(CaptureListCount(), kMaxEmptyFrames + 1);

  // This extra empty record is one past the limit. The load fails there, and the real frame after
  // it is never read.
  pcap.push_back({1700000002, 0, {}});
  pcap.push_back({1700000003, 0, EthernetFrame(2)});
  WriteFile(FDir / "over.pcap", PcapBytes(pcap));
  ClearCaptureBuffer();
  r = SessionLoad((FDir / "over.pcap").string(), stMainSession);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error,
            "Unable to load the file (more than 100000 frames hold no bytes (frame 100001 "
            "is one more): the file is taken for a damaged one)");
  EXPECT_EQ(CaptureListCount(), kMaxEmptyFrames + 1);

  // A native file of zeros after its header: every 10 bytes an empty record.
  TByteVector zeros = CapBytes({}, 1);
  // kMaxEmptyFrames + 50 empty 10-byte records follow the header. Loading stops with exactly
  // kMaxEmptyFrames in the list.
  zeros.resize(zeros.size() + 10 * (kMaxEmptyFrames + 50));
  WriteFile(FDir / "zeros.cap", zeros);
  ClearCaptureBuffer();
  r = SessionLoad((FDir / "zeros.cap").string(), stMainSession);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(CaptureListCount(), kMaxEmptyFrames);

  // The statistics windows keep nothing of a frame: theirs are not limited.
  size_t delivered = 0;
  TLoadCallbacks cb;
  cb.DeliverFrame = [&](const uint8_t*, uint16_t, TLinkOrigin) { ++delivered; };
  EXPECT_TRUE(SessionLoad((FDir / "over.pcap").string(), stDistrFrames, cb).Ok);
  // The frame count is 1 real, kMaxEmptyFrames + 1 empty, and 1 real, which makes kMaxEmptyFrames
  // + 3. All of them are delivered.
  EXPECT_EQ(delivered, kMaxEmptyFrames + 3);
}

TEST_F(SessionTest, AnalysisTargetsGetTheFramesAndTheListDoesNot) {
  TBytesBuilder netmon;  // a Network Monitor 2.0 file with two frames
  // The header bytes are written field by field. Offset 24 is left to be patched once the frame
  // table's position is known.
  netmon.Text("GMBU").U8(0).U8(2).LE16(1).LE16(2024).LE16(1).LE16(0).LE16(1).Zeros(8);
  netmon.LE32(0).LE32(8).Zeros(40);
  // The offsets of the two frame records are kept for the table written at the end.
  uint32_t first = static_cast<uint32_t>(netmon.Size());
  // Each record is an 8-byte value, two 32-bit lengths, and then the frame bytes.
  netmon.LE64(0).LE32(60).LE32(60).Bytes(EthernetFrame(1));
  uint32_t second = static_cast<uint32_t>(netmon.Size());
  netmon.LE64(0).LE32(70).LE32(70).Bytes(EthernetFrame(2, 70));
  // Byte 24 receives the offset where the table of frame offsets begins.
  netmon.PatchLE32(24, static_cast<uint32_t>(netmon.Size()));
  netmon.LE32(first).LE32(second);
  WriteFile(FDir / "a.cap", netmon.Get());
  WriteFile(FDir / "b.cap", CapBytes({{1.0, EthernetFrame(3, 80)}}, 1));
  // Each analysis target receives every frame of both formats through DeliverFrame, in file order.
  for (TStoreTarget target : {stDistrFrames, stHostActivity, stDistrProtos}) {
    std::vector<uint16_t> lengths;
    TLoadCallbacks cb;
    cb.DeliverFrame = [&](const uint8_t*, uint16_t length, TLinkOrigin) {
      lengths.push_back(length);
    };
    EXPECT_TRUE(SessionLoad((FDir / "a.cap").string(), target, cb).Ok);
    EXPECT_TRUE(SessionLoad((FDir / "b.cap").string(), target, cb).Ok);
    EXPECT_EQ(lengths, std::vector<uint16_t>({60, 70, 80}));
  }
  // None of these loads adds anything to the capture list.
  EXPECT_EQ(CaptureListCount(), 0u);
}

TEST_F(SessionTest, ProgressIsReportedWithTheLabels) {
  std::vector<TRecord> records(3, {1.0, EthernetFrame(1)});
  WriteFile(FDir / "p.cap", CapBytes(records, 3));
  std::vector<TProgressInfo> seen;
  TLoadCallbacks cb;
  cb.Progress = [&](const TProgressInfo& p) { seen.push_back(p); };
  ASSERT_TRUE(SessionLoad((FDir / "p.cap").string(), stMainSession, cb).Ok);
  ASSERT_GE(seen.size(), 2u);
  // The last progress report shows every packet loaded, with Position equal to Max.
  EXPECT_EQ(seen.back().Label, "Processing, 3 of 3 packets loaded");
  EXPECT_EQ(seen.back().Position, 3u);
  EXPECT_EQ(seen.back().Max, 3u);

  TBufferPolicy big;
  // A 2000-frame buffer lets all 1001 frames stay. With the 3 loaded earlier, 1004 are saved.
  big.MemAllocated = 2000;
  CaptureList().SetBufferPolicy(big);
  StoreFrames(1001, 60);
  seen.clear();
  ASSERT_TRUE(SessionSave((FDir / "s.cap").string(), false, [&](const TProgressInfo& p) {
                seen.push_back(p);
              }).Ok);
  std::vector<std::string> labels;
  for (const TProgressInfo& p : seen) labels.push_back(p.Label);
  // A starting label comes first, then counts at 0, 500 and 1000. No count label is expected for
  // 1004.
  EXPECT_EQ(labels, std::vector<std::string>({"Saving packets", "Saving, 0 of 1004 packets stored",
                                              "Saving, 500 of 1004 packets stored",
                                              "Saving, 1000 of 1004 packets stored"}));
}

TEST_F(SessionTest, AFailedSaveLeavesNoFile) {
  // 200 frames of 1514 bytes make 302800 bytes, well over the 100000-byte limit below.
  StoreFrames(200);
  for (bool asPcap : {false, true}) {
    std::string path = (FDir / (asPcap ? "x.pcap" : "x.cap")).string();
    TSaveResult r;
    {
      // The limit lives only inside this block, so the checks after it run without it.
      TFileSizeLimit limit(100000);
      r = SessionSave(path, asPcap);
    }
    EXPECT_FALSE(r.Ok);
    // Reason holds the system's text for EFBIG, and Error names the path.
    EXPECT_EQ(r.Reason, "File too large");
    EXPECT_NE(r.Error.find(path), std::string::npos) << r.Error;
    EXPECT_FALSE(fs::exists(path));
  }
  // Over a file that was there before: it stays as it was, and no temporary file is left.
  WriteFile(FDir / "old.cap", {'o', 'l', 'd'});
  for (bool asPcap : {false, true}) {
    TFileSizeLimit limit(100000);
    EXPECT_EQ(SessionSave((FDir / "old.cap").string(), asPcap).Reason, "File too large");
  }
  EXPECT_EQ(ReadFile(FDir / "old.cap"), TByteVector({'o', 'l', 'd'}));
  // The old file keeps its bytes, and no temporary file remains beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(FDir.Path()), fs::directory_iterator()), 1);
  TSaveResult r = SessionSave((FDir / "no" / "such" / "dir.cap").string(), false);
  // A missing directory reports the system's reason, and the 200 frames stay in the list.
  EXPECT_EQ(r.Reason, "No such file or directory");
  EXPECT_EQ(CaptureListCount(), 200u);
}

TEST_F(SessionTest, BufferPolicySavesTheListToADatedFile) {
  InstallBufferSaver();
  std::string message;
  // The error text the save reports is captured here for the check at the end.
  CaptureList().Callbacks().ShowError = [&](const std::string& m) { message = m; };
  TBufferPolicy policy;
  policy.MemAllocated = 1000;
  policy.MemOverflowAction = moSaveToFile;
  policy.FolderSaveBuffer = FDir.Path().string();
  CaptureList().SetBufferPolicy(policy);
  // Frame 1001 overflows 1000. The list is saved to a dated file in the folder and emptied, so
  // only that frame remains.
  StoreFrames(1001, 60);
  EXPECT_EQ(CaptureListCount(), 1u);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(FDir.Path())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(IsBufferFileName(files[0].filename().string()));
  ClearCaptureBuffer();
  ASSERT_TRUE(SessionLoad(files[0].string(), stMainSession).Ok);
  EXPECT_EQ(CaptureListCount(), 1000u);

  // A failing save stops, reports the system's reason, keeps the list and leaves no file.
  fs::remove(files[0]);
  ClearCaptureBuffer();
  StoreFrames(1000);
  bool stored;
  {
    TFileSizeLimit limit(100000);
    TByteVector f = EthernetFrame(1);
    // 1000 frames of 1514 bytes exceed 100000 bytes, so the overflow save fails and the frame is
    // refused.
    stored = StorePacket(f.data(), 60, 1.0);
  }
  EXPECT_FALSE(stored);
  EXPECT_EQ(message, "Unable to save the file (File too large)");
  EXPECT_EQ(CaptureListCount(), 1000u);
  // The list keeps its 1000 frames, and the failed save leaves no file behind.
  EXPECT_TRUE(fs::is_empty(FDir.Path()));
}
