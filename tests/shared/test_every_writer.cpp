// Every file the program writes goes through the shared atomic writer: a symbolic link, a dangling
// one or a named pipe at the name is refused with a message naming it and left as it was (its
// target untouched, nothing created at a dangling link's end), and a file that is replaced keeps
// its mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/analysis/table_export.h"
#include "core/builder/raw_packet.h"
#include "core/files/merge_split_capture.h"
#include "core/files/reports.h"
#include "core/files/session_file.h"
#include "core/filter/filter.h"
#include "core/flows/flow_export.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "core/shared/settings.h"
#include "core/tools/address_book.h"
#include "core/tools/lcap_file.h"
#include "tests/common/test_support.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The frame the capture list and the raw packet writer share, as hex text that SetUp and the "raw
// packet" entry turn into bytes with Hex.
const char* const kUdp =
    "66778899aabb00112233445508004500001f00014000401126cb0a0000010a0000021b581b59000b19df474554";

// Reads the whole file as bytes. A file that cannot be opened yields an empty string rather than
// an error.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One writer of the program: writes to the name it is given, throwing on failure.
struct TWriter {
  // Shown in every failure message, and matched by TargetIn to find the name a writer really
  // writes.
  const char* Name;
  // Writers that report failure in a result are wrapped to throw, so the tests can catch every
  // failure the same way and read its message.
  std::function<void(const fs::path& target)> Write;
};

// A capture list of one frame, a capture file of it and a flow of one chunk each way.
class EveryWriter : public ::testing::Test {
 protected:
  // The order matters here. The buffer is cleared and given a policy before the frame is stored.
  // The frame must be stored before SessionSave writes in.cap, because the merge and split writers
  // read that file later.
  void SetUp() override {
    ClearCaptureBuffer();
    TBufferPolicy policy;
    policy.MemAllocated = 1000;
    CaptureList().SetBufferPolicy(policy);
    const std::vector<uint8_t> frame = Hex(kUdp);
    StorePacket(frame.data(), static_cast<uint16_t>(frame.size()), 45000.0);
    Capture = FDir / "in.cap";
    // in.cap is the input of the merge and split writers, so the test stops here if it cannot be
    // written.
    ASSERT_TRUE(SessionSave(Capture.string(), TSaveFormat::Native).Ok);
    // One chunk for each direction, so the flow export has a client side to write. Its file name
    // comes from the 7 that FFlow is built with.
    FFlow.Append(TDecoderData(FClient, sizeof FClient, fdCTOS));
    FFlow.Append(TDecoderData(FServer, sizeof FServer, fdSTOC));
    FPacket.FProcessName = "/usr/bin/curl";
    FPacket.FBytes = {'h', 'i'};
    FPackets.Items().push_back(FPacket);
    FTable.Columns = {"Protocol", "Frames"};
    FTable.Rows = {{"UDP", "1"}};
  }
  void TearDown() override { ClearCaptureBuffer(); }

  // Builds the list again on each call. The lambdas hold `this`, so the list must not outlive the
  // fixture.
  std::vector<TWriter> Writers() {
    // Turns a failed TSaveResult into a TError carrying its message.
    auto save = [](TSaveFormat format) {
      return [format](const fs::path& target) {
        const TSaveResult saved = SessionSave(target.string(), format);
        if (!saved.Ok) throw TError(saved.Error);
      };
    };
    auto report = [](TReportKind kind) {
      return [kind](const fs::path& target) {
        SaveReport(kind, target.string(), CaptureList(), TReportOptions::FromSettings(Settings()));
      };
    };
    auto table = [this](TTableFormat format) {
      return [this, format](const fs::path& target) {
        SaveTable(FTable, target.string(), format, "Protocol Distribution");
      };
    };
    return {
        {"native capture", save(TSaveFormat::Native)},
        {"pcap capture", save(TSaveFormat::Pcap)},
        {"pcapng capture", save(TSaveFormat::PcapNg)},
        {"buffer file",
         [](const fs::path& target) {
           // It gives the system's reason alone; the capture names the file.
           const std::string error = SaveCaptureBuffer(target.string());
           // The path is put in front so the message names the file, which the refusal test
           // requires.
           if (!error.empty()) throw TError(target.string() + ": " + error);
         }},
        {"text report", report(TReportKind::ColumnedText)},
        {"CSV report", report(TReportKind::Csv)},
        {"data report", report(TReportKind::PacketData)},
        {"merge", [this](const fs::path& t) { MergeCaptureFiles({Capture.string()}, t.string()); }},
        // These two name their files themselves (TargetIn).
        {"split piece",
         [this](const fs::path& t) {
           // The capture is copied beside the target, and the split writes its pieces there. This
           // copy is why "in.cap" is an allowed leftover. Every run uses a fresh folder, so
           // copy_file never meets an existing file, which it would refuse.
           fs::copy_file(Capture, t.parent_path() / "in.cap");
           SplitCaptureFile((t.parent_path() / "in.cap").string(), t.parent_path().string(), 1);
         }},
        {"flow export", [this](const fs::path& t) { ExportFlow(FFlow, t.parent_path()); }},
        {"raw packet", [](const fs::path& t) { SaveRawPacket(t.string(), Hex(kUdp)); }},
        {"rich text table", table(TTableFormat::RichText)},
        {"HTML table", table(TTableFormat::Html)},
        {"plain text table", table(TTableFormat::PlainText)},
        {"CSV table", table(TTableFormat::Csv)},
        {"filter file", [](const fs::path& t) { TFilter().SaveToFile(t.string()); }},
        {"address book",
         [](const fs::path& t) {
           ExportBook({TBookItem{"Router", 1, {}}}, t.string());
         }},
        {"loopback capture", [this](const fs::path& t) { WriteLcapFile(t.string(), FPackets); }},
    };
  }

  // Holds only the capture written in SetUp. Each test makes its own folder for the targets.
  TTempDir FDir;
  fs::path Capture;
  const uint8_t FClient[3] = {'G', 'E', 'T'};
  const uint8_t FServer[2] = {'O', 'K'};
  // The 7 is the flow number that TargetIn expects in "7.client".
  TDecoderItem FFlow{7, TIPAddr::FromV4Stored(0x0100000A), 40000, TIPAddr::FromV4Stored(0x0200000A),
                     80};
  TLBSessionItem FPacket;
  TLBSessionList FPackets;
  TExportTable FTable;
};

// The file a writer writes for `name` in a folder: the split and the export name their own files.
fs::path TargetIn(const fs::path& folder, const std::string& writer) {
  // These names must match what the two writers choose, otherwise the link or pipe is planted at a
  // name nobody writes. SplitPieceName(0, ...) is the first piece.
  if (writer == "split piece") return folder / SplitPieceName(0, "in.cap");
  if (writer == "flow export") return folder / "7.client";
  return folder / "out";
}

// Each writer meets each of three plants in a fresh folder. The test expects a message naming both
// the path and the reason. The plant must keep its kind, nothing may be written through the link,
// and no other file may be left behind.
TEST_F(EveryWriter, RefusesALinkADanglingLinkAndAPipeNamingThem) {
  for (const TWriter& writer : Writers()) {
    struct TPlant {
      const char* Kind;
      const char* Reason;
      std::function<void(const fs::path& at, const fs::path& folder)> Make;
    } plants[] = {
        {"link", "it is a symbolic link",
         [](const fs::path& at, const fs::path& folder) {
           // Known contents and mode on the link's target, so any write through the link shows as
           // changed text.
           std::ofstream(folder / "victim") << "precious";
           ::chmod((folder / "victim").c_str(), 0600);
           fs::create_symlink(folder / "victim", at);
         }},
        {"dangling link", "it is a symbolic link",
         [](const fs::path& at, const fs::path& folder) {
           // The link points at a name that does not exist. A writer that follows links would
           // create this file.
           fs::create_symlink(folder / "created-through-the-link", at);
         }},
        {"named pipe", "it is a named pipe",
         [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const TPlant& plant : plants) {
      TTempDir dir;
      // Planted at the name the writer will actually use, including the split's and the export's
      // own names.
      const fs::path target = TargetIn(dir.Path(), writer.Name);
      plant.Make(target, dir.Path());
      std::string error;
      try {
        // A writer that does not throw leaves `error` empty, so both message checks below fail.
        writer.Write(target);
      } catch (const std::exception& e) {
        error = e.what();
      }
      const std::string where = std::string(writer.Name) + " at a " + plant.Kind;
      EXPECT_NE(error.find(target.string()), std::string::npos) << where << ": " << error;
      EXPECT_NE(error.find(plant.Reason), std::string::npos) << where << ": " << error;
      // symlink_status does not follow a link, so this checks the kind of the name itself.
      const fs::file_status status = fs::symlink_status(target);
      EXPECT_EQ(status.type(), plant.Kind == std::string("named pipe") ? fs::file_type::fifo
                                                                       : fs::file_type::symlink)
          << where;
      // Only the dangling plant could create this file, but the check costs nothing for the
      // others.
      EXPECT_FALSE(fs::exists(dir / "created-through-the-link")) << where;
      // Only the link plant makes "victim".
      if (fs::exists(dir / "victim")) {
        EXPECT_EQ(Read(dir / "victim"), "precious") << where;
      }
      // Nothing left behind but what the writer was given (and the split's own input).
      for (const auto& entry : fs::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(entry.path() == target || name == "victim" || name == "in.cap")
            << where << ": " << name;
      }
    }
  }
}

// Every writer replaces a regular file of mode 0640. The result must still be a regular file with
// exactly that mode; the 07777 mask also compares the setuid, setgid and sticky bits. Its contents
// must differ from the old ones.
TEST_F(EveryWriter, KeepsTheModeOfTheFileItReplaces) {
  for (const TWriter& writer : Writers()) {
    TTempDir dir;
    const fs::path target = TargetIn(dir.Path(), writer.Name);
    // For the split this is the first piece's name, and for the export "7.client", as TargetIn
    // gives.
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    writer.Write(target);
    struct stat st {};
    // lstat, so a link left at the name would fail the regular-file check.
    ASSERT_EQ(::lstat(target.c_str(), &st), 0) << writer.Name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << writer.Name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << writer.Name;
    // Shows that the writer really replaced the file rather than leaving the old one.
    EXPECT_NE(Read(target), "old") << writer.Name;
  }
}

}  // namespace
}  // namespace tw::test
