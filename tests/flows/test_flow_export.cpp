// Export files in a folder that started empty: made straight under their names, yet never
// through a link planted meanwhile, and replaced whole when a flow is exported again.
#include <gtest/gtest.h>

#include <fstream>

#include "core/flows/flow_export.h"
#include "core/shared/errors.h"
#include "tests/common/test_support.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TIPAddr Ip(const std::string& text) {
  TIPAddr addr;
  EXPECT_TRUE(TIPAddr::Parse(text, addr)) << text;
  return addr;
}

void AddText(TDecoderList& list, TDecoderItem& flow, TFlowDirection direction,
             const std::string& text) {
  list.AddData(flow, direction, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST(FlowExport, FreshFolderMakesFilesByNameAndReplacesThemWhole) {
  TTempDir dir;
  TExportFolder folder(dir.Path(), true);
  TDecoderList list;
  TDecoderItem& flow = list.Add(Ip("10.0.0.1"), 40000, Ip("10.0.0.2"), 21);
  AddText(list, flow, fdCTOS, "USER x\r\n");
  AddText(list, flow, fdSTOC, "220 ready\r\n");
  AddText(list, flow, fdCTOS, "QUIT\r\n");
  EXPECT_TRUE(ExportFlow(flow, folder).empty());
  EXPECT_EQ(Read(dir / "1.client"), "USER x\r\nQUIT\r\n");
  EXPECT_EQ(Read(dir / "1.server"), "220 ready\r\n");

  // The same flow again, whole (as after a second reading): the files are replaced.
  AddText(list, flow, fdSTOC, "221 bye\r\n");
  EXPECT_TRUE(ExportFlow(flow, folder).empty());
  EXPECT_EQ(Read(dir / "1.server"), "220 ready\r\n221 bye\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);

  // A link planted at a name after the folder was found empty is an error naming it, and
  // what it points at stays as it was.
  TDecoderItem& second = list.Add(Ip("10.0.0.1"), 40001, Ip("10.0.0.2"), 21);
  AddText(list, second, fdCTOS, "secret");
  std::ofstream(dir / "victim") << "untouched";
  fs::create_symlink(dir / "victim", dir / "2.client");
  try {
    ExportFlow(second, folder);
    ADD_FAILURE() << "the link was written through";
  } catch (const TFileError& e) {
    EXPECT_NE(std::string(e.what()).find("2.client\": it is a symbolic link"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Read(dir / "victim"), "untouched");
  EXPECT_TRUE(fs::is_symlink(dir / "2.client"));
}

// A Content-Length that is no number: the body is kept to the end of the stream, and the flow's
// warnings say why.
TEST(FlowExport, AnUnreadableContentLengthKeepsTheBodyAndSaysSo) {
  TTempDir dir;
  TDecoderList list;
  TDecoderItem& flow = list.Add(Ip("10.0.0.1"), 40000, Ip("10.0.0.2"), 80);
  AddText(list, flow, fdCTOS, "GET / HTTP/1.1\r\n\r\n");
  AddText(list, flow, fdSTOC,
          "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0x5\r\n\r\nhello");
  EXPECT_EQ(ExportFlow(flow, TExportFolder(dir.Path(), true)),
            std::vector<std::string>{"flow 1, GET / HTTP/1.1: the Content-Length \"0x5\" is not a "
                                     "number: the body is read to the end of the stream"});
  EXPECT_EQ(Read(dir / "1.http-1.txt"), "hello");
}

}  // namespace
}  // namespace tw::test
