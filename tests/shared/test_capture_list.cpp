/*
 * Tests drive the process-wide capture list through StorePacket, which copies each frame, numbers
 * it and, once MemAllocated records are held, applies the buffer policy: stop, reset, or save to a
 * file with rotation, reporting through the callbacks. Edits made under TListLock are checked to
 * keep numbers, bytes and attached processes with their records. These edits are insert, delete,
 * RemoveIf, Compact, SetBytes and sorting through iterators. The fixture clears the list and
 * callbacks around each test and sets a 1000-record policy, so counts and numbers start from zero.
 * Buffer file naming and rotation, packet find over the list and loopback detection are covered
 * too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/shared/capture_list.h"
#include "core/shared/ip_util.h"
#include "core/shared/packet_search.h"
#include "core/shared/settings.h"
#include "tests/common/test_support.h"

using namespace tw;
namespace fs = std::filesystem;

namespace {

// A minimal Ethernet II frame of `size` bytes whose first byte is `tag`.
std::vector<uint8_t> Frame(uint8_t tag, size_t size = 60) {
  std::vector<uint8_t> f(size, 0);
  f[0] = tag;
  // Bytes 12 and 13 hold the EtherType, set to 0x0800 (IPv4) only when the frame can hold the
  // 14-byte Ethernet header; shorter frames stay zero after the tag.
  if (size >= 14) {
    f[12] = 0x08;
    f[13] = 0x00;
  }
  return f;
}

class CaptureListTest : public ::testing::Test {
 protected:
  // The list is global, so leftover records, callbacks or a different limit from an earlier test
  // would change every count and number here.
  void SetUp() override {
    ClearCaptureBuffer();
    CaptureList().SetCallbacks({});
    TBufferPolicy policy;
    policy.MemAllocated = 1000;
    CaptureList().SetBufferPolicy(policy);
  }
  void TearDown() override {
    CaptureList().SetCallbacks({});
    ClearCaptureBuffer();
  }
  // action is one of the mo constants, size the record count that triggers it, folder where saves
  // go, and keep how many saved files rotation leaves.
  void SetPolicy(int action, int size = 1000, const std::string& folder = "",
                 bool removeOld = false, int keep = 100) {
    TBufferPolicy p;
    p.MemAllocated = size;
    p.MemOverflowAction = action;
    p.FolderSaveBuffer = folder;
    p.RemoveOldFiles = removeOld;
    p.KeepFiles = keep;
    CaptureList().SetBufferPolicy(p);
  }
  static uint8_t FirstByte(size_t index) {
    TListLock<TCaptureList> lock(CaptureList());
    return CaptureList()[index].BytesPointer()[0];
  }
};

}  // namespace

TEST_F(CaptureListTest, StoresCopiesWithNumbersAndTimes) {
  auto f = Frame(7);
  ASSERT_TRUE(StorePacket(f.data(), 60, 45000.5));
  // Changing the caller's buffer after the first store shows up only in the second record; record
  // 0 still reads 7.
  f[0] = 99;  // the list keeps its own copy
  ASSERT_TRUE(StorePacket(f.data(), 60, 45000.75));
  ASSERT_EQ(CaptureListCount(), 2u);
  TListLock<TCaptureList> lock(CaptureList());
  EXPECT_EQ(CaptureList()[0].N(), 0u);
  EXPECT_EQ(CaptureList()[1].N(), 1u);
  EXPECT_EQ(CaptureList()[0].BytesPointer()[0], 7);
  EXPECT_EQ(CaptureList()[1].BytesPointer()[0], 99);
  EXPECT_DOUBLE_EQ(CaptureList()[0].TimeStamp(), 45000.5);
  EXPECT_EQ(CaptureList()[0].Frame(), 0x0800);
  EXPECT_EQ(CaptureList()[0].BytesLength(), 60);
}

TEST_F(CaptureListTest, EmptyAndShortFramesKeepDefaults) {
  // A null pointer with length zero is accepted as an empty record; the 13-byte frame, one short
  // of an Ethernet header, leaves MAC, frame type, IP and protocol text at their defaults.
  ASSERT_TRUE(StorePacket(nullptr, 0, 1.0));
  auto f = Frame(1, 13);
  ASSERT_TRUE(StorePacket(f.data(), 13, 1.0));
  TListLock<TCaptureList> lock(CaptureList());
  EXPECT_EQ(CaptureList()[0].BytesLength(), 0);
  EXPECT_TRUE(CaptureList()[1].MacSrc().IsZero());
  EXPECT_EQ(CaptureList()[1].Frame(), 0);
  EXPECT_TRUE(CaptureList()[1].IPSrc().IsEmpty());
  EXPECT_EQ(CaptureList()[1].ProtoText(), "");
}

TEST_F(CaptureListTest, PolicyStopKeepsExactlyTheBufferAndStops) {
  int stops = 0;
  TStoreCallbacks cb;
  cb.StopCapture = [&] { ++stops; };
  CaptureList().SetCallbacks(cb);
  SetPolicy(moStopCapture, 1000);
  auto f = Frame(1);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(StorePacket(f.data(), 60, 1.0));
  // Stores 1 to 1000 fit; the 1001st is refused, the list keeps its 1000 records and StopCapture
  // fires once.
  EXPECT_FALSE(StorePacket(f.data(), 60, 1.0));
  EXPECT_EQ(CaptureListCount(), 1000u);
  EXPECT_EQ(stops, 1);
}

TEST_F(CaptureListTest, PolicyResetMakesTheNextFrameTheFirst) {
  int cleared = 0;
  TStoreCallbacks cb;
  cb.BufferCleared = [&] { ++cleared; };
  CaptureList().SetCallbacks(cb);
  SetPolicy(moResetBuffer, 1000);
  // A non-zero Captured counter shows the reset clears the counters as well.
  CaptureCounters().Captured = 5;
  for (int i = 0; i < 1000; ++i) {
    auto f = Frame(1);
    ASSERT_TRUE(StorePacket(f.data(), 60, 1.0));
  }
  auto last = Frame(42);
  // The 1001st store first drops the 1000 held records, then stores itself, so it becomes record 0
  // with N 0 and BufferCleared runs once.
  ASSERT_TRUE(StorePacket(last.data(), 60, 2.0));
  ASSERT_EQ(CaptureListCount(), 1u);
  EXPECT_EQ(FirstByte(0), 42);
  TListLock<TCaptureList> lock(CaptureList());
  EXPECT_EQ(CaptureList()[0].N(), 0u);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(CaptureCounters().Captured.load(), 0u);
}

TEST_F(CaptureListTest, PolicySaveWritesRotatesAndClears) {
  test::TTempDir dir;
  std::ofstream(dir / "notes.cap") << "not a buffer file";
  std::vector<std::string> saved;
  TStoreCallbacks cb;
  // An empty string from SaveBuffer means success; any other text is the error.
  cb.SaveBuffer = [&](const std::string& path) {
    std::ofstream(path) << "cap";
    saved.push_back(path);
    return std::string();
  };
  CaptureList().SetCallbacks(cb);
  SetPolicy(moSaveToFile, 1000, dir.Path().string() + "/", true, 2);
  auto f = Frame(1);
  for (int round = 0; round < 3; ++round) {
    while (CaptureListCount() < 1000) StorePacket(f.data(), 60, 1.0);
    ASSERT_TRUE(StorePacket(f.data(), 60, 1.0));
    EXPECT_EQ(CaptureListCount(), 1u) << "the buffer is cleared after a save";
  }
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_NE(saved[0], saved[1]) << "saves within one second must not overwrite each other";
  // With keep 2, after the third save only the last two buffer files remain; notes.cap does not
  // match the buffer-file name pattern, so rotation passes it by.
  EXPECT_FALSE(fs::exists(saved[0])) << "the oldest file is rotated away";
  EXPECT_TRUE(fs::exists(saved[1]));
  EXPECT_TRUE(fs::exists(saved[2]));
  EXPECT_TRUE(fs::exists(dir / "notes.cap")) << "other files are never deleted";
  EXPECT_EQ(fs::path(saved[0]).parent_path(), dir.Path());
}

TEST_F(CaptureListTest, PolicySaveFailureStopsKeepsAndReports) {
  std::string message;
  int stops = 0;
  TStoreCallbacks cb;
  cb.SaveBuffer = [](const std::string&) { return std::string("No space left on device"); };
  cb.StopCapture = [&] { ++stops; };
  cb.ShowError = [&](const std::string& m) { message = m; };
  CaptureList().SetCallbacks(cb);
  SetPolicy(moSaveToFile, 1000);
  auto f = Frame(1);
  for (int i = 0; i < 1000; ++i) StorePacket(f.data(), 60, 1.0);
  // On failure the 1001st store is refused, the 1000 records stay, capture stops once and the
  // callback's text is wrapped in the shown message.
  EXPECT_FALSE(StorePacket(f.data(), 60, 1.0));
  EXPECT_EQ(CaptureListCount(), 1000u);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(message, "Unable to save the file (No space left on device)");
}

TEST(BufferFiles, NamesAndMask) {
  TDateTime t = EncodeDateTime(2026, 12, 13, 9, 5, 7);
  EXPECT_EQ(BufferFileName(t), "Dec-13-2026-09-05-07.cap");
  // A folder that does not exist, or one that is only blanks, gives the bare file name.
  EXPECT_EQ(BufferFilePath("/definitely/not/a/folder", t), "Dec-13-2026-09-05-07.cap");
  EXPECT_EQ(BufferFilePath("   ", t), "Dec-13-2026-09-05-07.cap");
  EXPECT_TRUE(IsBufferFileName("Dec-13-2026-09-05-07.cap"));
  // A numeric suffix after the six time fields is accepted; too few fields, another name, another
  // extension or a non-numeric suffix are not.
  EXPECT_TRUE(IsBufferFileName("Dec-13-2026-09-05-07-12.cap"));
  EXPECT_FALSE(IsBufferFileName("Dec-13-2026-09-05.cap"));
  EXPECT_FALSE(IsBufferFileName("capture.cap"));
  EXPECT_FALSE(IsBufferFileName("Dec-13-2026-09-05-07.pcap"));
  EXPECT_FALSE(IsBufferFileName("Dec-13-2026-09-05-07-x.cap"));
}

TEST(BufferFiles, RotationKeepsTheNewestSavesOfOneSecond) {
  // Saves of one second get -2, -3 ... -10; when the clock gives them one modification time,
  // they are still removed in the order they were made.
  test::TTempDir dir;
  const char* names[] = {"Dec-13-2026-09-05-07.cap", "Dec-13-2026-09-05-07-2.cap",
                         "Dec-13-2026-09-05-07-9.cap", "Dec-13-2026-09-05-07-10.cap"};
  auto stamp = fs::file_time_type::clock::now();
  for (const char* name : names) {
    std::ofstream(dir / name) << "x";
    fs::last_write_time(dir / name, stamp);
  }
  // All four share one modification time, so order comes from the suffix read as a number: none,
  // 2, 9, 10. In text order -10 would sort before -2 and -9. Keeping 2 removes the first two.
  RemoveOldBufferFiles(dir.Path().string(), 2);
  EXPECT_FALSE(fs::exists(dir / names[0]));
  EXPECT_FALSE(fs::exists(dir / names[1]));
  EXPECT_TRUE(fs::exists(dir / names[2]));
  EXPECT_TRUE(fs::exists(dir / names[3]));
}

TEST_F(CaptureListTest, RecordOperationsAndCompaction) {
  for (uint8_t i = 0; i < 5; ++i) {
    auto f = Frame(i);
    StorePacket(f.data(), 60, 1.0);
  }
  TCaptureList& list = CaptureList();
  TListLock<TCaptureList> lock(list);
  // Tags start as 0..4; Delete(1) leaves 0,2,3,4 and the insert gives 50,0,2,3,4.
  list.Delete(1);
  auto g = Frame(50, 100);
  list.Insert(0, g.data(), 100, 2.0);
  EXPECT_EQ(list[0].BytesLength(), 100);
  size_t removed =
      list.RemoveIf([](const TCaptureItem& it) { return it.BytesPointer()[0] % 2 == 0; });
  EXPECT_EQ(removed, 1u);  // frame 3
  ASSERT_EQ(list.Count(), 4u);
  size_t before = list.BytesUsed();
  list.Compact();
  // Compact reclaims the bytes of the deleted and removed records, so usage drops.
  EXPECT_LT(list.BytesUsed(), before);
  EXPECT_EQ(list[0].BytesPointer()[0], 50);
  EXPECT_EQ(list[1].BytesPointer()[0], 0);
  EXPECT_EQ(list[2].BytesPointer()[0], 2);
  EXPECT_EQ(list[3].BytesPointer()[0], 4);
  // The tag-4 record was the fifth stored and keeps N 4 through the edits.
  EXPECT_EQ(list[3].N(), 4u) << "numbers travel with their records";
}

TEST_F(CaptureListTest, ProcessesFollowTheirRecordsUntilTheListIsEmptied) {
  TCaptureList& list = CaptureList();
  std::vector<TRecordRef> refs(4);
  for (uint8_t i = 0; i < 4; ++i) {
    auto f = Frame(i);
    // StorePacket fills a TRecordRef for each record, through which SetProcess later attaches a
    // pid and name.
    ASSERT_TRUE(StorePacket(f.data(), 60, 1.0, &refs[i]));
  }
  EXPECT_TRUE(list.SetProcess(refs[1], {10, "curl"}));
  EXPECT_TRUE(list.SetProcess(refs[3], {20, "python3"}));
  auto name = [&](size_t index) {
    const TFrameProcess* p = list.ProcessOf(list[index]);
    return p ? std::to_string(p->Pid) + " " + p->Name : std::string("-");
  };
  {
    TListLock<TCaptureList> lock(list);
    EXPECT_TRUE(list.HasProcesses());
    // A sort, an edit, a removal and compaction keep each process with its frame.
    std::reverse(list.begin(), list.end());
    auto g = Frame(3, 80);
    list.SetBytes(0, g.data(), 80);
    list.Delete(3);
    list.Compact();
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(name(0), "20 python3");
    EXPECT_EQ(name(1), "-");
    EXPECT_EQ(name(2), "10 curl");
  }
  // A reference made before the compaction no longer names anything.
  EXPECT_FALSE(list.SetProcess(refs[2], {30, "late"}));
  TRecordRef fresh;
  auto f = Frame(9);
  ASSERT_TRUE(StorePacket(f.data(), 60, 1.0, &fresh));
  ClearCaptureBuffer();
  // Clearing the buffer likewise makes an earlier reference fail and drops all process data.
  EXPECT_FALSE(list.SetProcess(fresh, {30, "late"}));
  TListLock<TCaptureList> lock(list);
  EXPECT_FALSE(list.HasProcesses());
}

TEST_F(CaptureListTest, ConcurrentStoreAndRead) {
  // A 600000 limit keeps the 20000 stores far from the reset, so the final count is exact.
  SetPolicy(moResetBuffer, 600000);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    auto f = Frame(3);
    for (int i = 0; i < 20000; ++i) StorePacket(f.data(), 60, 1.0);
    done = true;
  });
  size_t reads = 0;
  while (!done) {
    // Reading under the lock means the last record seen is complete, so its tag must be 3.
    TListLock<TCaptureList> lock(CaptureList());
    size_t n = CaptureList().Count();
    if (n) {
      EXPECT_EQ(CaptureList()[n - 1].BytesPointer()[0], 3);
    }
    ++reads;
  }
  writer.join();
  EXPECT_EQ(CaptureListCount(), 20000u);
}

TEST_F(CaptureListTest, RecordsSpanChunksAndSortInPlace) {
  SetPolicy(moStopCapture, 600000);
  for (uint32_t i = 0; i < 300000; ++i) {
    uint8_t f[20] = {};
    f[0] = static_cast<uint8_t>(i);
    // The timestamp is i and the first byte is i modulo 256.
    StorePacket(f, 20, i);
  }
  TCaptureList& list = CaptureList();
  TListLock<TCaptureList> lock(list);
  ASSERT_EQ(list.Count(), 300000u);
  std::sort(list.begin(), list.end(),
            [](const TCaptureItem& a, const TCaptureItem& b) { return a.N() > b.N(); });
  for (size_t i = 0; i < list.Count(); i += 997) {
    // Sorted by N descending, position i holds N 299999 - i, and every 997th record checks that
    // the bytes moved with it.
    ASSERT_EQ(list[i].N(), 299999u - i);
    ASSERT_EQ(list[i].BytesPointer()[0], static_cast<uint8_t>(299999u - i)) << "bytes travel too";
  }
  auto g = Frame(9);
  // The insert shifts later records by one, so the record that was at 131072 is now at 131073;
  // Delete(0) removes N 299999 and restores the count.
  list.Insert(131072, g.data(), 60, 0.0);  // across a chunk boundary
  EXPECT_EQ(list[131072].BytesPointer()[0], 9);
  EXPECT_EQ(list[131073].N(), 299999u - 131072);
  list.Delete(0);
  EXPECT_EQ(list[0].N(), 299998u);
  EXPECT_EQ(list.Count(), 300000u);
}

// The find of the packet lists over the capture list: text and hex, both directions, the
// position left beside the match, and past the end once nothing more matches.
TEST_F(CaptureListTest, FindStepsThroughTheRecordsAndStaysPastTheEnd) {
  for (uint8_t tag : {0x01, 0x47, 0x02, 0x47}) {
    std::vector<uint8_t> f = Frame(tag);
    const std::string text = tag == 0x47 ? "GET /" : "none";
    // Bytes 42 onward hold "GET /" in the two 0x47 frames and "none" in the others.
    std::copy(text.begin(), text.end(), f.begin() + 42);
    StorePacket(f.data(), static_cast<uint16_t>(f.size()), 45000.0);
  }
  auto bytes = [](const TCaptureItem& item) { return item.Bytes(); };
  TPacketSearch down{.Text = "get", .Position = 0};
  TPacketMatch m = FindNextPacket(CaptureList(), down, bytes);
  EXPECT_EQ(m.Index, 1);
  // The match starts at byte index 42 and is reported as 43; Length is the pattern's length.
  EXPECT_EQ(m.Position, 43u);
  EXPECT_EQ(m.Length, 3u);
  EXPECT_EQ(FindNextPacket(CaptureList(), down, bytes).Index, 3);
  EXPECT_EQ(FindNextPacket(CaptureList(), down, bytes).Index, -1);
  // The failing search leaves Position at 4, the record count, and later searches keep returning
  // -1.
  EXPECT_EQ(down.Position, 4);
  EXPECT_EQ(FindNextPacket(CaptureList(), down, bytes).Index, -1) << "stays past the end";

  TPacketSearch exact{.Text = "get", .MatchCase = true, .Position = 0};
  // MatchCase makes "get" miss the upper-case text.
  EXPECT_EQ(FindNextPacket(CaptureList(), exact, bytes).Index, -1);

  // Hex from the first byte upwards: the frames whose first byte is 0x47, last one first.
  TPacketSearch up{.Text = "47", .Hex = true, .Down = false, .Offset = 1, .Position = 3};
  // Searching up from record 3 finds it first, then record 1; records 0 and 2 start with other
  // bytes.
  EXPECT_EQ(FindNextPacket(CaptureList(), up, bytes).Index, 3);
  EXPECT_EQ(FindNextPacket(CaptureList(), up, bytes).Index, 1);
  // An offset past a record's bytes finds nothing there.
  TPacketSearch far{.Text = "47", .Hex = true, .Offset = 61, .Position = 0};
  // The records are 60 bytes, so offset 61 has nothing to compare.
  EXPECT_EQ(FindNextPacket(CaptureList(), far, bytes).Index, -1);
}

TEST(IPAddr, LoopbackIsTestedOnTheAddress) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"128.0.0.1", false},
      {"0.0.0.0", false},
      {"::1", true},
      {"::", false},
      {"::2", false},
      {"::ffff:127.0.0.1", true},
      {"::ffff:10.0.0.1", false},
      {"fe80::1", false},
      {"1::", false},
  };
  for (const auto& [text, loopback] : cases) {
    TIPAddr a;
    ASSERT_TRUE(TIPAddr::Parse(text, a)) << text;
    EXPECT_EQ(a.IsLoopback(), loopback) << text;
  }
}
