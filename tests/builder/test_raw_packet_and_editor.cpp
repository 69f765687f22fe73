// Raw packet files (round trip, size limit, failures naming the file) and the packet editor's
// edits of the capture list, also while a capture appends from another thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/builder/packet_editor.h"
#include "core/builder/packet_templates.h"
#include "core/builder/raw_packet.h"
#include "core/files/file_error.h"
#include "core/shared/capture_list.h"
#include "tests/common/test_support.h"

using namespace tw;
using namespace tw::test;

namespace {

// Writes `size` copies of `fill`, replacing any earlier contents. It is used to make files just
// over, and far over, the largest frame so that the refusal can be checked.
void WriteFile(const std::filesystem::path& path, size_t size, uint8_t fill) {
  std::ofstream out(path, std::ios::binary);
  const std::string bytes(size, static_cast<char>(fill));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Returns the message of the TFileError that LoadRawPacket throws, or an empty string when the
// load succeeds. Any other exception type is not caught and reaches the test.
std::string LoadError(const std::string& path) {
  try {
    LoadRawPacket(path);
  } catch (const TFileError& e) {
    return e.what();
  }
  return {};
}

// The capture list is reached through CaptureList() in every test and keeps its records between
// them, so each editor test starts here. The callbacks are dropped, the buffer is emptied and the
// memory policy is set to 1000000.
void ResetList() {
  CaptureList().SetCallbacks({});
  ClearCaptureBuffer();
  TBufferPolicy policy;
  policy.MemAllocated = 1000000;
  CaptureList().SetBufferPolicy(policy);
}

// The length is narrowed to uint16_t, so only frames of at most 65535 bytes are stored whole.
void Store(const TBytes& frame) {
  ASSERT_TRUE(StorePacket(frame.data(), static_cast<uint16_t>(frame.size()), 45000.0));
}

}  // namespace

TEST(RawPacketFile, SizesRoundTripUpToTheLargestFrame) {
  TTempDir dir;
  // Covers an empty packet, a single byte, 42 and 1514 bytes, and kMaxPacketSize as the upper
  // bound. The pattern i*31+7 (7, 38, 69, ...) makes a shifted or reordered byte show up in the
  // comparison.
  for (size_t size : {size_t(0), size_t(1), size_t(42), size_t(1514), kMaxPacketSize}) {
    TBytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    const std::string path = (dir / "p.raw").string();
    SaveRawPacket(path, bytes);
    // The file size equals the packet size, so the raw file has no header or trailer.
    EXPECT_EQ(std::filesystem::file_size(path), size) << "nothing but the bytes";
    EXPECT_EQ(LoadRawPacket(path), bytes) << size;
  }
  // Saving again replaces the whole file.
  const std::string path = (dir / "p.raw").string();
  SaveRawPacket(path, TBytes{1, 2, 3});
  // Getting back exactly three bytes after a kMaxPacketSize save shows the old file was truncated,
  // not overwritten only at its start.
  EXPECT_EQ(LoadRawPacket(path), (TBytes{1, 2, 3}));
}

TEST(RawPacketFile, RefusesWhatIsNoPacketNamingTheFile) {
  TTempDir dir;
  const std::string big = (dir / "big.raw").string();
  // One byte over the limit. The message must name both the path and the limit 65535.
  WriteFile(big, kMaxPacketSize + 1, 0x11);
  std::string error = LoadError(big);
  EXPECT_NE(error.find(big), std::string::npos) << error;
  EXPECT_NE(error.find("65535"), std::string::npos) << error;
  // 10 << 20 is 10 MiB. The identical message shows the refusal does not depend on how far the
  // file is over.
  WriteFile(big, 10 << 20, 0x11);
  EXPECT_EQ(LoadError(big), error) << "a large file is refused the same way";

  const std::string missing = (dir / "none.raw").string();
  error = LoadError(missing);
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;

  // A directory opens as a path but cannot be read as a packet, and the error text says so.
  error = LoadError(dir.Path().string());
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;

  // A device that never ends is refused after one frame's worth, not read forever.
  EXPECT_NE(LoadError("/dev/zero").find("65535"), std::string::npos);

  // The parent folder is never created, so the save must fail with the path in its message.
  const std::string unwritable = (dir / "no-such-folder" / "p.raw").string();
  try {
    SaveRawPacket(unwritable, TBytes{1});
    ADD_FAILURE() << "saved into a folder that does not exist";
  } catch (const TFileError& e) {
    EXPECT_NE(std::string(e.what()).find(unwritable), std::string::npos) << e.what();
  }
  // A link at the name is refused, not followed (here to a device), and stays as it was.
  const auto link = dir / "full.raw";
  // /dev/full fails writes, so a save that followed the link would end in an error other than the
  // expected symbolic-link message.
  std::filesystem::create_symlink("/dev/full", link);
  try {
    SaveRawPacket(link.string(), TBytes(100, 1));
    ADD_FAILURE() << "a packet was written through a link";
  } catch (const TFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to save the packet to " + link.string() + " (it is a symbolic link)");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(PacketEditor, UpdateReplacesBytesAndListValues) {
  ResetList();
  const TBytes arp = MakePacketTemplate(TPacketTemplate::Arp);
  const TBytes tcp = MakePacketTemplate(TPacketTemplate::Tcp);
  Store(arp);
  Store(arp);
  TCaptureList& list = CaptureList();

  // Record 1 is the second ARP frame. Putting the TCP template there must re-derive its list
  // values: EtherType 0x0800, IPv4, source 127.0.0.1.
  ASSERT_TRUE(UpdateCapturedPacket(list, 1, tcp.data(), static_cast<uint16_t>(tcp.size())));
  {
    TListLock<TCaptureList> lock(list);
    const TCaptureItem& item = list[1];
    EXPECT_EQ(TBytes(item.Bytes().begin(), item.Bytes().end()), tcp);
    EXPECT_EQ(item.Frame(), 0x0800);
    EXPECT_EQ(item.IPKind(), TIPKind::IPv4);
    EXPECT_EQ(item.IPSrc().Text(), "127.0.0.1");
    EXPECT_EQ(item.N(), 1u) << "the record keeps its number";
    EXPECT_EQ(list[0].Frame(), 0x0806) << "the other record is untouched";
  }
  EXPECT_EQ(CapturedPacketBytes(list, 1), tcp);

  // A shorter frame takes away what the longer one had.
  const TBytes shortFrame(10, 0xAA);
  // Ten bytes is less than an Ethernet header, so the record must lose its EtherType (0) and IP
  // kind (None).
  ASSERT_TRUE(UpdateCapturedPacket(list, 1, shortFrame.data(), 10));
  {
    TListLock<TCaptureList> lock(list);
    EXPECT_EQ(list[1].BytesLength(), 10);
    EXPECT_EQ(list[1].IPKind(), TIPKind::None);
    EXPECT_EQ(list[1].Frame(), 0);
  }

  // The list was cleared meanwhile: nothing to update.
  ClearCaptureBuffer();
  // After the clear, both index 1 and index 0 are out of range. Both updates are refused and
  // reading gives nullopt.
  EXPECT_FALSE(UpdateCapturedPacket(list, 1, tcp.data(), static_cast<uint16_t>(tcp.size())));
  EXPECT_FALSE(UpdateCapturedPacket(list, 0, tcp.data(), static_cast<uint16_t>(tcp.size())));
  EXPECT_EQ(CapturedPacketBytes(list, 0), std::nullopt);
  EXPECT_EQ(CaptureListCount(), 0u);
}

TEST(PacketEditor, MarkedPacketsInListOrder) {
  ResetList();
  TCaptureList& list = CaptureList();
  // Five 20-byte frames filled with 0 to 4, so a frame's fill byte tells which record it came
  // from.
  for (uint8_t i = 0; i < 5; ++i) Store(TBytes(20, i));
  EXPECT_FALSE(AnyPacketMarked(list));
  EXPECT_TRUE(MarkedPackets(list).empty());
  {
    TListLock<TCaptureList> lock(list);
    // Marked in the order 3, then 1. MarkedPackets still returns them as 1, 3, in list order.
    list[3].SetMarked(true);
    list[1].SetMarked(true);
  }
  EXPECT_TRUE(AnyPacketMarked(list));
  EXPECT_EQ(MarkedPackets(list), (std::vector<TBytes>{TBytes(20, 1), TBytes(20, 3)}));
  // Resets again so the marks do not carry over into later tests on the same list.
  ResetList();
}

TEST(PacketEditor, UpdatesWhileACaptureAppends) {
  // A live capture appends on its own thread while the editor replaces frames: every update
  // lands whole and no append is lost.
  ResetList();
  const TBytes udp = MakePacketTemplate(TPacketTemplate::Udp);
  const TBytes tcp = MakePacketTemplate(TPacketTemplate::Tcp);
  Store(udp);
  // `appended` counts only the stores that succeeded, so the final list count can be checked
  // exactly.
  std::atomic<bool> stop{false};
  std::atomic<size_t> appended{0};
  std::thread capture([&] {
    while (!stop) {
      if (StorePacket(udp.data(), static_cast<uint16_t>(udp.size()), 45000.0)) ++appended;
    }
  });
  TCaptureList& list = CaptureList();
  // 2000 alternating updates of record 0: even i writes UDP, odd i writes TCP, and the last one (i
  // = 1999) writes TCP. Each read right after an update must return that exact frame, not a mix.
  for (int i = 0; i < 2000; ++i) {
    const TBytes& frame = i % 2 ? tcp : udp;
    ASSERT_TRUE(UpdateCapturedPacket(list, 0, frame.data(), static_cast<uint16_t>(frame.size())));
    const std::optional<TBytes> back = CapturedPacketBytes(list, 0);
    ASSERT_TRUE(back);
    ASSERT_EQ(*back, frame);
  }
  stop = true;
  capture.join();
  // The +1 is the UDP frame stored before the thread started.
  EXPECT_EQ(CaptureListCount(), appended + 1);
  TListLock<TCaptureList> lock(list);
  // The last update put the TCP frame there; its list values follow it.
  EXPECT_EQ(list[0].BytesLength(), tcp.size());
  // Record 1 is a UDP frame appended by the capture thread.
  EXPECT_NE(list[0].ProtoText(), list[1].ProtoText()) << "TCP, not UDP";
}
