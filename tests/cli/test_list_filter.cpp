// tarnwick-cli list --filter: only the frames the filter file keeps are listed, with the numbers
// they have in the whole list; a filter file that does not load lists nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

namespace tw {
namespace {

std::vector<uint8_t> Frame(uint16_t type, uint8_t protocol = 0, uint16_t dstPort = 0) {
  std::vector<uint8_t> f(70, 0);
  f[12] = static_cast<uint8_t>(type >> 8);
  f[13] = static_cast<uint8_t>(type);
  if (type == 0x0800) {
    f[14] = 0x46;  // a header of 24 bytes: the ports start at byte 38
    f[23] = protocol;
    f[40] = static_cast<uint8_t>(dstPort >> 8);
    f[41] = static_cast<uint8_t>(dstPort);
  }
  return f;
}

std::string FilterDocument(const std::string& ports, const std::string& doctype = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + doctype +
         "<filters-xml-document><filter-modes/>"
         "<ethernet-layer/><ip-layer/><mac-addresses/><ip-addresses/><ip-ports>" +
         ports + "</ip-ports><content/></filters-xml-document>";
}

std::vector<std::string> Numbers(const std::string& listing) {
  std::vector<std::string> numbers;
  std::vector<std::string> lines = test::SplitLines(listing);
  for (size_t i = 1; i < lines.size(); ++i)
    numbers.push_back(lines[i].substr(0, lines[i].find('\t')));
  return numbers;
}

TEST(ListFilter, ListsTheKeptFramesWithTheirNumbers) {
  test::TTempDir dir;
  const std::string capture = (dir / "a.pcap").string();
  test::WritePcap(capture, {Frame(0x0806), Frame(0x0800, 6, 80), Frame(0x0800, 17, 53)});
  std::ofstream(dir / "web.xml") << FilterDocument("<item>80</item>");

  int status = -1;
  std::string out = test::RunCli(
      "list --filter " + (dir / "web.xml").string() + " " + capture + " " + capture, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Numbers(out), (std::vector<std::string>{"1", "4"})) << out;

  // A hostile or broken filter file: its message, no rows, a failing exit.
  std::ofstream(dir / "entity.xml")
      << FilterDocument("<item>&e;</item>", "<!DOCTYPE d [<!ENTITY e \"80\">]>");
  std::ofstream(dir / "letters.xml") << FilterDocument("<item>http</item>");
  for (const char* name : {"entity.xml", "letters.xml", "missing.xml"}) {
    SCOPED_TRACE(name);
    std::string errors;
    out = test::RunCli("list --filter " + (dir / name).string() + " " + capture, &status, &errors);
    EXPECT_NE(status, 0);
    EXPECT_EQ(out, "");
    EXPECT_NE(errors.find("Unable to load the filter ("), std::string::npos) << errors;
  }
}

}  // namespace
}  // namespace tw
