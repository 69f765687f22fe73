// The Merge/Split dialog as a user drives it: files added and removed, a merge refused and one
// done, a file examined, split in pieces of kilobytes and megabytes, and refused.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "core/files/merge_split_capture.h"
#include "gui/files/merge_split_capture_form.h"
#include "tests/common/test_support.h"
#include "tests/gui_tools/tool_prompts.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using gui::TMergeSplitCapture;

// A native file of `count` frames of `size` bytes; the header says `declared` records.
void WriteCap(const fs::path& path, int count, size_t size, int32_t declared) {
  std::ofstream out(path, std::ios::binary);
  out.write("CAP\x01", 4);
  out.write(reinterpret_cast<const char*>(&declared), 4);
  for (int i = 0; i < count; ++i) {
    const double time = 45000.0 + i;
    const uint16_t length = static_cast<uint16_t>(size);
    out.write(reinterpret_cast<const char*>(&time), 8);
    out.write(reinterpret_cast<const char*>(&length), 2);
    std::string bytes(size, static_cast<char>(i));
    bytes[12] = 8;  // an IPv4 EtherType
    bytes[13] = 0;
    out.write(bytes.data(), static_cast<std::streamsize>(size));
  }
}

QString Q(const fs::path& p) {
  return QString::fromStdString(p.string());
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MergeSplitDialog, MergePage) {
  TToolPrompts prompts;
  TTempDir dir;
  WriteCap(dir / "a.cap", 3, 60, 3);
  WriteCap(dir / "b.cap", 4, 100, 4);
  TMergeSplitCapture dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Merge/Split Capture File");
  EXPECT_EQ(dialog.Pages->tabText(0), "Merge");
  EXPECT_EQ(dialog.Pages->tabText(1), "Split");

  // Nothing listed: the merge says so and asks for no file.
  EXPECT_FALSE(dialog.btnDel->isEnabled());
  dialog.btnMerge->click();
  EXPECT_EQ(prompts.LastText(), "No capture files to merge");
  EXPECT_TRUE(prompts.FileRequests.isEmpty());

  // Added in the order the dialog gives them, duplicates allowed; one removed again.
  prompts.FileLists.push_back({Q(dir / "a.cap"), Q(dir / "b.cap"), Q(dir / "a.cap")});
  dialog.btnAdd->click();
  ASSERT_EQ(dialog.ListBoxToMerge->count(), 3);
  EXPECT_TRUE(prompts.FileRequests[0].Filter.contains("*.pcapng"));
  EXPECT_FALSE(dialog.btnDel->isEnabled());
  dialog.ListBoxToMerge->setCurrentRow(2);
  EXPECT_TRUE(dialog.btnDel->isEnabled());
  dialog.btnDel->click();
  EXPECT_EQ(dialog.ListBoxToMerge->count(), 2);

  // Into one of its own files: refused before anything is written.
  const auto before = Names(dir.Path());
  prompts.Files.push_back({Q(dir / "b.cap"), 0});
  dialog.btnMerge->click();
  EXPECT_EQ(prompts.LastText(), "You cannot merge a capture file into itself: " + Q(dir / "b.cap"));
  EXPECT_EQ(Names(dir.Path()), before);

  // Cancelled: nothing happens.
  const int messages = static_cast<int>(prompts.Messages.size());
  dialog.btnMerge->click();
  EXPECT_EQ(prompts.Messages.size(), messages);

  prompts.Files.push_back({Q(dir / "out.cap"), 0});
  dialog.btnMerge->click();
  EXPECT_EQ(prompts.FileRequests.last().Filter, "Capture files|*.cap");
  EXPECT_EQ(prompts.FileRequests.last().DefaultSuffix, "cap");
  TCaptureInfo info = ReadCaptureInfo((dir / "out.cap").string());
  EXPECT_TRUE(info.Valid);
  EXPECT_EQ(info.Count, 7);
  EXPECT_EQ(dialog.lblResult->text(), "7 records written to out.cap");
  EXPECT_EQ(prompts.Messages.size(), messages);
}

TEST(MergeSplitDialog, SplitPage) {
  TToolPrompts prompts;
  TTempDir dir;
  WriteCap(dir / "trace.cap", 10, 990, 10);
  WriteCap(dir / "zero.cap", 2, 60, 0);
  std::ofstream(dir / "notes.txt") << "not a capture\n";
  fs::create_directory(dir / "kb");
  fs::create_directory(dir / "mb");
  TMergeSplitCapture dialog;
  dialog.show();
  dialog.Pages->setCurrentIndex(1);
  EXPECT_EQ(dialog.lblFileInfo->text(), "");
  EXPECT_EQ(dialog.udChunkSize->value(), 1);
  EXPECT_EQ(dialog.udChunkSize->minimum(), 1);
  EXPECT_EQ(dialog.udChunkSize->maximum(), 32767);
  EXPECT_TRUE(dialog.rbKB->isChecked());
  EXPECT_FALSE(dialog.btnSplit->isEnabled());

  // A file that is no capture: said so, and the name is emptied.
  dialog.edFileToSplit->setText("leftover");
  prompts.Files.push_back({Q(dir / "notes.txt"), 0});
  dialog.btnBrowse->click();
  EXPECT_EQ(dialog.lblFileInfo->text(), "File is corrupt or unreadable");
  EXPECT_EQ(dialog.edFileToSplit->text(), "");
  EXPECT_FALSE(dialog.btnSplit->isEnabled());

  prompts.Files.push_back({Q(dir / "trace.cap"), 0});
  dialog.btnBrowse->click();
  EXPECT_EQ(dialog.lblFileInfo->text(), "Size: 0.01 MB\nPackets: 10");
  EXPECT_EQ(dialog.edFileToSplit->text(), Q(dir / "trace.cap"));
  ASSERT_TRUE(dialog.btnSplit->isEnabled());

  // 1 KB: each record (990 bytes + 10) reaches the limit with every second one.
  prompts.Folders.push_back(Q(dir / "kb"));
  dialog.btnSplit->click();
  EXPECT_EQ(Names(dir / "kb"),
            std::vector<std::string>({"0000.trace.cap", "0001.trace.cap", "0002.trace.cap",
                                      "0003.trace.cap", "0004.trace.cap"}));
  EXPECT_EQ(ReadCaptureInfo((dir / "kb" / "0002.trace.cap").string()).Count, 2);
  EXPECT_TRUE(prompts.Messages.isEmpty()) << prompts.LastText().toStdString();
  EXPECT_EQ(dialog.lblResult->text(), "5 files written to " + Q(dir / "kb"));

  // 1 MB: one piece.
  dialog.rbMB->setChecked(true);
  prompts.Folders.push_back(Q(dir / "mb"));
  dialog.btnSplit->click();
  EXPECT_EQ(Names(dir / "mb"), std::vector<std::string>({"0000.trace.cap"}));

  // No folder chosen: nothing happens.
  dialog.btnSplit->click();
  EXPECT_TRUE(prompts.Messages.isEmpty());

  // A header count of 0 is refused, whatever the records after it.
  dialog.edFileToSplit->setText(Q(dir / "zero.cap"));
  prompts.Folders.push_back(Q(dir / "mb"));
  dialog.btnSplit->click();
  EXPECT_EQ(prompts.LastText(),
            "Unsupported format or the file '" + Q(dir / "zero.cap") + "' is corrupt");
  EXPECT_EQ(Names(dir / "mb"), std::vector<std::string>({"0000.trace.cap"}));
}

}  // namespace
}  // namespace tw::test
