// The program itself under Xvfb: started with a capture file on the command line, it lists the
// frames, selects the first and shows its decode tree.
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>

#include "tests/common/test_support.h"

namespace tw::test {

namespace {

TEST(GuiSmoke, StartsWithACaptureAndDecodesTheFirstFrame) {
  if (!HaveProgram("xvfb-run") || !HaveProgram("timeout"))
    GTEST_SKIP() << "smoke test skipped: xvfb-run is not installed";
  // A real capture when the corpus is there, else the repository's own sample.
  std::filesystem::path capture = CorpusDir().empty()
                                      ? std::filesystem::path(TW_SOURCE_DIR) / "data/sample.pcap"
                                      : CorpusDir() / "app/http/zeek__get.pcap";
  ASSERT_TRUE(std::filesystem::exists(capture)) << capture;
  TTempDir dir;
  std::filesystem::path out = dir / "smoke.txt";
  std::string command = "cd '" + dir.Path().string() + "' && HOME='" + dir.Path().string() +
                        "' QT_QPA_PLATFORM=xcb TW_SMOKE_TEST_OUTPUT='" + out.string() +
                        "' timeout 120 xvfb-run -a -s '-screen 0 1280x800x24' '" TW_GUI_PATH "' '" +
                        capture.string() + "' 2>&1";
  int status = 0;
  std::string log = RunCommand(command, &status);
  ASSERT_EQ(status, 0) << log;
  std::ifstream in(out);
  ASSERT_TRUE(in.good()) << "no report written; output:\n" << log;
  std::string rows, nodes;
  in >> rows >> nodes;
  int rowCount = std::stoi(rows.substr(rows.find('=') + 1));
  int nodeCount = std::stoi(nodes.substr(nodes.find('=') + 1));
  EXPECT_GT(rowCount, 0) << rows;
  // Ethernet, IPv4 and a transport header with their fields.
  EXPECT_GT(nodeCount, 10) << nodes;
}

}  // namespace

}  // namespace tw::test
