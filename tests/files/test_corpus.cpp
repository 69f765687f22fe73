// The real files of ../shared/captures/formats: each loads with the frame count capinfos gives
// (with the times and lengths tshark gives), or fails with its message; snoop and Network
// Monitor files written by editcap hold the same frames as their pcap sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/files/capture_reader.h"
#include "core/shared/errors.h"
#include "tests/common/test_support.h"

using namespace tw;
namespace fs = std::filesystem;

namespace {

struct TLoaded {
  std::vector<std::vector<uint8_t>> Frames;
  std::vector<TDateTime> Times;
  std::string Error;
  uint64_t Skipped = 0;
};

TLoaded Load(const fs::path& path) {
  TLoaded out;
  try {
    auto reader = OpenCaptureReader(path.string());
    TFrameView f;
    try {
      while (reader->Next(f)) {
        out.Frames.emplace_back(f.Data, f.Data + f.Length);
        out.Times.push_back(f.Time);
      }
    } catch (const TError& e) {
      out.Error = e.what();
    }
    out.Skipped = reader->Skipped();
  } catch (const TError& e) {
    out.Error = e.what();
  }
  return out;
}

double UnixSeconds(TDateTime t) {
  int64_t s;
  uint32_t ns;
  UnixFromDateTime(t, s, ns);
  return static_cast<double>(s) + ns * 1e-9;
}

std::string Quoted(const fs::path& p) {
  std::string out = p.string();
  out.insert(out.begin(), '\'');
  out.push_back('\'');
  return out;
}

}  // namespace

TEST(CaptureCorpus, FormatsLoadLikeCapinfosAndTshark) {
  TW_SKIP_WITHOUT_CORPUS();
  const bool capinfos = test::HaveProgram("capinfos");
  const bool tshark = test::HaveProgram("tshark");
  auto files = test::CorpusFiles("formats");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    TLoaded loaded = Load(file);
    if (!loaded.Error.empty()) {
      EXPECT_GT(loaded.Error.size(), 10u);
    }
    if (!capinfos) continue;
    int status = 0;
    std::istringstream info(
        test::RunCommand("capinfos -T -r -c -E " + Quoted(file) + " 2>/dev/null", &status));
    std::string name, encap;
    long long count = -1;
    info >> name >> encap >> count;
    if (status != 0 || count < 0) {
      EXPECT_FALSE(loaded.Error.empty()) << "capinfos cannot read it, so neither should we";
      continue;
    }
    uint64_t seen = loaded.Frames.size() + loaded.Skipped;
    if (loaded.Error.empty()) {
      EXPECT_EQ(seen, static_cast<uint64_t>(count));
    } else {
      EXPECT_LE(seen, static_cast<uint64_t>(count)) << loaded.Error;
      EXPECT_NE(encap, "ether") << "an Ethernet file capinfos reads must load: " << loaded.Error;
    }
    // Times and lengths against tshark for the formats we read ourselves and for nanosecond
    // files (libpcap's own pcap reading needs no second opinion).
    std::string folder = file.parent_path().filename().string();
    if (!tshark || loaded.Frames.empty() || loaded.Skipped ||
        (folder != "snoop" && folder != "netmon" && folder != "nanosecond"))
      continue;
    std::istringstream fields(
        test::RunCommand("tshark -n -r " + Quoted(file) +
                         " -T fields -e frame.time_epoch -e frame.cap_len 2>/dev/null"));
    std::vector<std::pair<double, size_t>> expected;
    double epoch;
    size_t length;
    while (fields >> epoch >> length) expected.emplace_back(epoch, length);
    ASSERT_EQ(expected.size(), loaded.Frames.size());
    for (size_t i = 0; i < loaded.Frames.size(); ++i) {
      // Other link types get an Ethernet header in place of their own.
      if (encap == "ether") {
        EXPECT_EQ(loaded.Frames[i].size(), expected[i].second) << "frame " << i + 1;
      }
      EXPECT_NEAR(UnixSeconds(loaded.Times[i]), expected[i].first, 2e-6) << "frame " << i + 1;
    }
  }
}

TEST(CaptureCorpus, EditcapCopiesHoldTheSourceFrames) {
  TW_SKIP_WITHOUT_CORPUS();
  int compared = 0;
  for (const fs::path& copy : test::CorpusFiles("formats")) {
    std::string name = copy.filename().string();
    size_t mark = name.find(".editcap.");
    if (mark == std::string::npos) continue;
    if (name.find(".snoop") == std::string::npos && name.find(".netmon2.") == std::string::npos)
      continue;
    std::string stem = name.substr(0, mark);
    fs::path source;
    for (const fs::path& f : test::CorpusFiles())
      if (f.stem() == stem && (f.extension() == ".pcap" || f.extension() == ".pcapng")) source = f;
    if (source.empty()) continue;
    SCOPED_TRACE(copy.string() + " from " + source.string());
    TLoaded a = Load(copy), b = Load(source);
    EXPECT_EQ(a.Error, "");
    EXPECT_EQ(b.Error, "");
    EXPECT_EQ(a.Frames, b.Frames);
    ASSERT_EQ(a.Times.size(), b.Times.size());
    // Network Monitor 2.0 keeps the start in the writer's local time: compare the spacing.
    for (size_t i = 0; i < a.Times.size(); ++i)
      EXPECT_NEAR((a.Times[i] - a.Times[0]) * 86400e6, (b.Times[i] - b.Times[0]) * 86400e6, 1.0);
    if (name.find(".snoop") != std::string::npos && !a.Times.empty()) {
      EXPECT_NEAR(a.Times[0] * 86400e6, b.Times[0] * 86400e6, 1.0);
    }
    ++compared;
  }
  EXPECT_GE(compared, 5);
}

// Every pcapng file of the corpus and every file of a link type other than Ethernet: the frame
// count capinfos gives, less the frames of link types that cannot be shown, which are counted;
// capinfos's earliest and latest times. A file is refused only when it holds no frame that can be
// shown. (The packet list of these files is compared with tshark's in the cli corpus test.)
TEST(CaptureCorpus, PcapNgAndOtherLinkTypesLoadLikeCapinfos) {
  TW_SKIP_WITHOUT_CORPUS();
  if (!test::HaveProgram("capinfos")) GTEST_SKIP() << "capinfos is not installed";
  std::string command = "capinfos -T -r -c -E -a -e -S";
  for (const fs::path& file : test::CorpusFiles()) command.append(" ").append(Quoted(file));
  std::istringstream info(test::RunCommand(command.append(" 2>/dev/null")));
  std::string line;
  int checked = 0;
  while (std::getline(info, line)) {
    std::istringstream cells(line);
    std::string name, encap, earliest, latest;
    long long count = -1;
    std::getline(cells, name, '\t');
    std::getline(cells, encap, '\t');
    cells >> count >> earliest >> latest;
    if (count < 0 || (encap == "ether" && fs::path(name).extension() != ".pcapng")) continue;
    if (name.find("/netmon/") != std::string::npos) continue;  // Network Monitor: its own test
    SCOPED_TRACE(name);
    ++checked;
    std::unique_ptr<TCaptureReader> reader;
    try {
      reader = OpenCaptureReader(name);
    } catch (const TError& e) {
      // A pcap file holds one link type: refused at once when it cannot be shown.
      EXPECT_NE(std::string(e.what()).find("captures can be loaded"), std::string::npos)
          << e.what();
      continue;
    }
    TLoaded loaded;
    try {
      TFrameView f;
      while (reader->Next(f)) {
        loaded.Frames.emplace_back(f.Data, f.Data + f.Length);
        loaded.Times.push_back(f.Time);
      }
    } catch (const TError& e) {
      loaded.Error = e.what();
    }
    EXPECT_EQ(loaded.Frames.size() + reader->Skipped(), static_cast<uint64_t>(count));
    uint64_t unmapped = 0;
    for (const TLinkTypeCount& t : reader->LinkTypes())
      if (!t.Loaded) unmapped += t.Frames;
    EXPECT_EQ(unmapped, reader->Skipped());
    if (!loaded.Error.empty()) {
      EXPECT_TRUE(loaded.Frames.empty() && unmapped == static_cast<uint64_t>(count))
          << loaded.Error;
      continue;
    }
    // (A microsecond field past a second is read as libpcap reads it, not as capinfos does.)
    if (loaded.Times.empty() || earliest == "n/a" || reader->Skipped() ||
        name.find("timestamp_invalid") != std::string::npos)
      continue;
    auto [first, last] = std::minmax_element(loaded.Times.begin(), loaded.Times.end());
    EXPECT_NEAR(UnixSeconds(*first), std::stod(earliest), 2e-6);
    EXPECT_NEAR(UnixSeconds(*last), std::stod(latest), 2e-6);
  }
  EXPECT_GE(checked, 25);
}
