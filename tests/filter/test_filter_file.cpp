// The filter file: save then load gives the same filter; the reading rules; a damaged or hostile
// file leaves the filter in force untouched.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "core/filter/filter.h"
#include "core/filter/filter_editor.h"
#include "core/filter/filter_ip.h"
#include "core/filter/filter_mac.h"
#include "core/filter/filter_samples.h"
#include "core/shared/errors.h"
#include "tests/common/test_support.h"

namespace tw {
namespace {

// A filter with something in every field.
void Fill(TFilter& f) {
  f.SetHardwareMode(hmOwnerRecv);
  f.SetFilterModes(fmExclusive, fmInclusive, fmExclusive, fmExclusive);
  f.SetProtoFrame(1 << pfARP | 1 << pfIPv6 | 1 << pf8023);
  f.SetProtoIPLayer(1 << piTCP | 1 << piRAW | 1 << piSCTP);
  f.MACAddrList().Add(HWAddrFromText("00AABBCCDDEE"), {}, adSrcToDst);
  f.MACAddrList().Add(HWAddrFromText("010203040506"), HWAddrFromText("A1A2A3A4A5A6"), adBoth);
  f.IPAddrList().Add(InetAddr("10.0.0.0"), InetAddr("192.168.1.7"), adDstToSrc);
  f.Ports().Add(80);
  f.Ports().Add(80);
  f.Ports().Add(65535);
  f.DataFilter().Add({'a', 'b', 0xE9}, vtTXT, 3);  // "abé" in Windows-1252
  f.DataFilter().Add({'<', '&', '"', ' '}, vtSTR, 0);
  f.DataFilter().Add({0x0D, 0x0A, 0x00}, vtHEX, 65535);
  f.SetDataFilterMode(dmAllWords);
  ASSERT_TRUE(f.SetScript(true, FilterSampleText(FilterSamples()[2]) + "\r\n// déjà vu"));
}

TEST(FilterFile, SaveThenLoadGivesTheSameFilter) {
  test::TTempDir dir;
  TFilter saved;
  Fill(saved);
  const std::string path = (dir / "f.xml").string();
  saved.SaveToFile(path);

  TFilter loaded;
  std::vector<THardwareMode> applied;
  loaded.SetOnSetupHardware([&](THardwareMode m) { applied.push_back(m); });
  EXPECT_TRUE(loaded.LoadFromFile(path).empty());
  EXPECT_EQ(FilterEditorValues(loaded), FilterEditorValues(saved));
  EXPECT_TRUE(loaded.EnableScript());
  EXPECT_EQ(loaded.BPFFilter().Program().size(), saved.BPFFilter().Program().size());
  EXPECT_EQ(applied, std::vector<THardwareMode>{hmOwnerRecv});
  // Saving the loaded filter writes the same bytes.
  EXPECT_EQ(loaded.SaveToString(), saved.SaveToString());
}

// What names the filter in use: its file while it holds what the file holds.
TEST(FilterFile, TheFilterInUseIsNamedByItsFile) {
  test::TTempDir dir;
  const std::string web = (dir / "web.xml").string();
  {
    TFilter f;
    f.Ports().Add(80);
    f.SaveToFile(web);
  }
  TFilter f;
  EXPECT_FALSE(f.Active());
  EXPECT_EQ(f.InUseCaption(), "");
  f.LoadFromFile(web);
  EXPECT_TRUE(f.Active());
  EXPECT_EQ(f.FileName(), web);
  EXPECT_EQ(f.InUseCaption(), "web.xml");
  // Confirmed in the editor without a change: still the file's.
  ApplyFilterEditor(f, FilterEditorValues(f));
  EXPECT_EQ(f.InUseCaption(), "web.xml");
  // Changed: no longer what the file holds.
  TFilterEditorValues changed = FilterEditorValues(f);
  changed.Ports.push_back("443");
  ApplyFilterEditor(f, changed);
  EXPECT_EQ(f.FileName(), "");
  EXPECT_EQ(f.InUseCaption(), "on");
  // Saved under a name, it goes by that name; cleared, it is no filter at all.
  f.SaveToFile((dir / "tls.xml").string());
  EXPECT_EQ(f.InUseCaption(), "tls.xml");
  f.Clear();
  EXPECT_EQ(f.FileName(), "");
  EXPECT_EQ(f.InUseCaption(), "");

  // Each kind of test makes a filter that may drop frames; the hardware mode alone does not.
  const std::function<void(TFilter&)> tests[] = {
      [](TFilter& t) { t.SetProtoFrame(1 << pfARP); },
      [](TFilter& t) { t.SetProtoIPLayer(1 << piTCP); },
      [](TFilter& t) { t.MACAddrList().Add(HWAddrFromText("00AABBCCDDEE"), {}, adBoth); },
      [](TFilter& t) { t.IPAddrList().Add(InetAddr("10.0.0.1"), {}, adBoth); },
      [](TFilter& t) { t.Ports().Add(53); },
      [](TFilter& t) {
        t.DataFilter().Add({'G', 'E', 'T'}, vtTXT, 0);
      },
      [](TFilter& t) { ASSERT_TRUE(t.SetScript(true, FilterSampleText(FilterSamples()[0]))); },
  };
  for (const auto& set : tests) {
    TFilter t;
    set(t);
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.InUseCaption(), "on");
  }
  TFilter hardware;
  hardware.SetHardwareMode(hmOwnerAll);
  EXPECT_FALSE(hardware.Active());
}

TEST(FilterFile, DocumentLayout) {
  TFilter f;
  f.Ports().Add(80);
  std::string xml = f.SaveToString();
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><filters-xml-document>"
                      "<filter-modes protocol=\"0\" mac=\"0\" ip=\"0\" port=\"0\" "
                      "hardware-filter=\"0\" data-filter-mode=\"0\"",
                      0),
            0u)
      << xml;
  EXPECT_NE(xml.find("<ethernet-layer><arp>false</arp><ip>false</ip><ip6>false</ip6><p8023>"
                     "false</p8023><netware>false</netware><sna>false</sna><snmp>false</snmp>"
                     "<vlan>false</vlan></ethernet-layer><ip-layer><tcp>false</tcp>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<raw>false</raw></ip-layer><mac-addresses"), std::string::npos);
  EXPECT_NE(xml.find("<ip-ports><item>80</item></ip-ports>"), std::string::npos);
  EXPECT_NE(xml.find("<script enabled=\"false\""), std::string::npos);
  EXPECT_EQ(xml.find('\n'), std::string::npos);  // nothing between elements

  // The script is UTF-16LE as upper-case hex.
  ASSERT_TRUE(f.SetScript(false, "ret 0\r\n"));
  EXPECT_NE(f.SaveToString().find(">720065007400200030000D000A00<"), std::string::npos)
      << f.SaveToString();
}

constexpr const char* kSections =
    "<filter-modes/><ethernet-layer/><ip-layer/><mac-addresses/><ip-addresses/><ip-ports/>"
    "<content/>";

std::string Doc(const std::string& inner, const std::string& root = "filters-xml-document") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + root + ">" + inner + "</" + root + ">";
}

TEST(FilterFile, ReadingRules) {
  TFilter f;
  // Names inside the root ignore letter case; booleans accept any case and numbers; integers
  // default to 0 (numbers out of range refuse the file: FailuresKeepThePreviousFilter).
  f.LoadFromString(
      Doc("<FILTER-MODES Protocol=\"1\" mac=\"x\" IP=\" 1 \" hardware-Filter=\"3\" "
          "data-filter-mode=\"1\"/>"
          "<Ethernet-Layer><ARP>TRUE</ARP><ip>1</ip><vlan>yes</vlan><snmp>0</snmp></Ethernet-Layer>"
          "<ip-layer><udp>True</udp><raw>2</raw></ip-layer>"
          "<mac-addresses><item src=\"00-11-22-33-44-55\" dst=\"001122\" direction=\"1\"/>"
          "<rule src=\"00:11:22:33:44:66\"/><!-- a comment -->\n  </mac-addresses>"
          "<ip-addresses><item src=\"10.0.0.1\" dst=\"bad\" direction=\"2\"/></ip-addresses>"
          "<IP-PORTS><item>80</item><item> 8080 </item></IP-PORTS>"
          "<content><item type=\"2\" offset=\"4\">0D0A</item><item type=\"2\">0G</item>"
          "<item type=\"7\">x</item><item type=\"1\" offset=\"65535\">  two blanks  "
          "</item></content>"));
  TFilterEditorValues v = FilterEditorValues(f);
  EXPECT_EQ(v.FilterModeProto, fmExclusive);
  EXPECT_EQ(v.FilterModeMAC, fmInclusive);    // not a number
  EXPECT_EQ(v.FilterModeIP, 1);               // blanks around a number
  EXPECT_EQ(v.FilterModePorts, fmInclusive);  // missing
  EXPECT_EQ(v.HardwareMode, hmBroadcast);
  EXPECT_EQ(v.DataFilterMode, dmAllWords);
  EXPECT_EQ(v.ProtoFrame, 1 << pfARP | 1 << pfIP);
  EXPECT_EQ(v.ProtoIPLayer, 1u << piUDP | 1u << piRAW);
  const std::vector<TFilterAddrRow> macs = {{"001122334455", "<=", "000000000000"},
                                            {"001122334466", "=>", "000000000000"}};
  EXPECT_EQ(v.MacRows, macs);
  const std::vector<TFilterAddrRow> ips = {{"10.0.0.1", "<=>", "255.255.255.255"}};
  EXPECT_EQ(v.IpRows, ips);
  EXPECT_EQ(v.Ports, (std::vector<std::string>{"80", "8080"}));
  const std::vector<TFilterDataRow> data = {{"0D0A", "HEX", "4"},
                                            {"  two blanks  ", "STR", "65535"}};
  EXPECT_EQ(v.DataRows, data);
  EXPECT_FALSE(v.EnableScript);  // no script element
  EXPECT_TRUE(v.ScriptText.empty());
}

TEST(FilterFile, ScriptThatDoesNotCompileIsSwitchedOff) {
  TFilter f;
  TFilter source;
  ASSERT_TRUE(source.SetScript(false, "ld P[12:2]\r\nret"));
  std::string xml = source.SaveToString();
  const std::string off = "enabled=\"false\"";
  xml.replace(xml.find(off), off.size(), "enabled=\"TRUE\"");
  TFilterWarnings warnings = f.LoadFromString(xml);
  EXPECT_EQ(warnings, TFilterWarnings{"Unable to recompile the filter program"});
  EXPECT_FALSE(f.EnableScript());
  EXPECT_EQ(f.ScriptLines(), "ld P[12:2]\r\nret");
}

// Every failure names its reason and leaves the filter in force as it was.
TEST(FilterFile, FailuresKeepThePreviousFilter) {
  test::TTempDir dir;
  struct TCase {
    const char* Name;
    std::string Xml;
    std::string Message;
  };
  const TCase cases[] = {
      {"wrong root case", Doc(kSections, "Filters-xml-document"),
       "Unable to load the filter (wrong format)"},
      {"other root", Doc(kSections, "addressbook-xml-document"),
       "Unable to load the filter (wrong format)"},
      {"empty file", "", "Unable to load the filter (wrong format)"},
      {"malformed", "<filters-xml-document><filter-modes></filters-xml-document>",
       "Unable to load the filter (Start-end tags mismatch at line 1, column 39)"},
      {"missing section",
       Doc("<filter-modes/><ethernet-layer/><mac-addresses/><ip-addresses/><ip-ports/><content/>"),
       "Unable to load the filter (the section \"ip-layer\" is missing)"},
      {"port made of letters",
       Doc("<filter-modes/><ethernet-layer/><ip-layer/><mac-addresses/><ip-addresses/>"
           "<ip-ports><item>80</item><item>http</item></ip-ports><content/>"),
       "Unable to load the filter ('http' is not a valid integer value)"},
      {"port above 65535",
       Doc("<filter-modes/><ethernet-layer/><ip-layer/><mac-addresses/><ip-addresses/>"
           "<ip-ports><item>80</item><item>65616</item></ip-ports><content/>"),
       "Unable to load the filter ('65616' is not a valid port number (0 to 65535) in <item> of "
       "<ip-ports> at line 1)"},
      {"negative port",
       Doc("<filter-modes/><ethernet-layer/><ip-layer/><mac-addresses/><ip-addresses/>"
           "<ip-ports><item>-1</item></ip-ports><content/>"),
       "Unable to load the filter ('-1' is not a valid port number (0 to 65535) in <item> of "
       "<ip-ports> at line 1)"},
      // Numbers were cut to their field's width: an offset of 70000 read as 4464, 65536 as 0,
      // -1 as 65535, a hardware filter of 300 as "unknown (44)".
      {"content offset above 65535",
       Doc("<filter-modes/><ethernet-layer/><ip-layer/><mac-addresses/><ip-addresses/><ip-ports/>"
           "\n<content>\n<item type=\"0\" offset=\"12\">a</item>\n"
           "<item type=\"0\" offset=\"70000\">b</item></content>"),
       "Unable to load the filter ('70000' is not a valid \"offset\" value (0 to 65535) in <item> "
       "of <content> at line 4)"},
      {"content offset 65536",
       Doc("<filter-modes/><ethernet-layer/><ip-layer/><mac-addresses/><ip-addresses/><ip-ports/>"
           "<content><item type=\"2\" offset=\"65536\">0D</item></content>"),
       "Unable to load the filter ('65536' is not a valid \"offset\" value (0 to 65535) in <item> "
       "of <content> at line 1)"},
      {"negative content offset",
       Doc("<filter-modes/><ethernet-layer/><ip-layer/><mac-addresses/><ip-addresses/><ip-ports/>"
           "<content><item type=\"1\" offset=\"-1\">x</item></content>"),
       "Unable to load the filter ('-1' is not a valid \"offset\" value (0 to 65535) in <item> of "
       "<content> at line 1)"},
      {"offset beyond 32 bits",
       Doc("<filter-modes/><ethernet-layer/><ip-layer/><mac-addresses/><ip-addresses/><ip-ports/>"
           "<content><item type=\"1\" offset=\"99999999999\">x</item></content>"),
       "Unable to load the filter ('99999999999' is not a valid \"offset\" value (0 to 65535) in "
       "<item> of <content> at line 1)"},
      {"hardware filter 300",
       Doc("<filter-modes hardware-filter=\"300\"/><ethernet-layer/><ip-layer/><mac-addresses/>"
           "<ip-addresses/><ip-ports/><content/>"),
       "Unable to load the filter ('300' is not a valid \"hardware-filter\" value (0 to 3) in "
       "<filter-modes> of <filters-xml-document> at line 1)"},
      {"protocol mode 2",
       Doc("<filter-modes protocol=\"2\"/><ethernet-layer/><ip-layer/><mac-addresses/>"
           "<ip-addresses/><ip-ports/><content/>"),
       "Unable to load the filter ('2' is not a valid \"protocol\" value (0 to 1) in "
       "<filter-modes> of <filters-xml-document> at line 1)"},
      {"data filter mode -1",
       Doc("<filter-modes data-filter-mode=\"-1\"/><ethernet-layer/><ip-layer/><mac-addresses/>"
           "<ip-addresses/><ip-ports/><content/>"),
       "Unable to load the filter ('-1' is not a valid \"data-filter-mode\" value (0 to 1) in "
       "<filter-modes> of <filters-xml-document> at line 1)"},
      {"MAC rule direction 3",
       Doc("<filter-modes/><ethernet-layer/><ip-layer/><mac-addresses>\n<item src=\"001122334455\" "
           "direction=\"3\"/></mac-addresses><ip-addresses/><ip-ports/><content/>"),
       "Unable to load the filter ('3' is not a valid \"direction\" value (0 to 2) in <item> of "
       "<mac-addresses> at line 2)"},
      {"IP rule direction 258",
       Doc("<filter-modes/><ethernet-layer/><ip-layer/><mac-addresses/><ip-addresses><item "
           "src=\"10.0.0.1\" direction=\"258\"/></ip-addresses><ip-ports/><content/>"),
       "Unable to load the filter ('258' is not a valid \"direction\" value (0 to 2) in <item> of "
       "<ip-addresses> at line 1)"},
      {"too large", Doc(std::string(9 << 20, ' ')),
       "Unable to load the filter (the file is too large)"},
  };
  for (const TCase& c : cases) {
    TFilter f;
    Fill(f);
    const std::string before = f.SaveToString();
    int applied = 0;
    f.SetOnSetupHardware([&](THardwareMode) { ++applied; });
    try {
      f.LoadFromString(c.Xml);
      ADD_FAILURE() << c.Name << ": loaded";
    } catch (const TError& e) {
      EXPECT_EQ(e.what(), c.Message) << c.Name;
    }
    EXPECT_EQ(f.SaveToString(), before) << c.Name;
    EXPECT_TRUE(f.EnableScript()) << c.Name;
    EXPECT_EQ(applied, 0) << c.Name;  // the adapter keeps its mode too
  }

  TFilter f;
  try {
    f.LoadFromFile((dir / "missing.xml").string());
    ADD_FAILURE() << "loaded a missing file";
  } catch (const TError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to load the filter (No such file or directory)");
  }
  try {
    f.SaveToFile((dir / "no-such-dir" / "f.xml").string());
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const TError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to save the filter (" +
                                         (dir / "no-such-dir" / "f.xml").string() +
                                         ": No such file or directory)");
  }
}

// A document that declares entities (a "billion laughs", an external file) is refused whole.
TEST(FilterFile, HostileDocuments) {
  std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE filters-xml-document [<!ENTITY a \"aaaa\">";
  for (int i = 1; i < 12; ++i)
    laughs += "<!ENTITY a" + std::to_string(i) + " \"&a" + (i > 1 ? std::to_string(i - 1) : "") +
              ";&a" + (i > 1 ? std::to_string(i - 1) : "") + ";\">";
  laughs +=
      "<!ENTITY ext SYSTEM \"file:///etc/passwd\">]><filters-xml-document>"
      "<filter-modes/><ethernet-layer/><ip-layer/><mac-addresses/><ip-addresses/>"
      "<ip-ports/><content><item type=\"1\">&a11;&ext;</item></content>"
      "</filters-xml-document>";
  TFilter f;
  Fill(f);
  const std::string before = f.SaveToString();
  try {
    f.LoadFromString(laughs);
    ADD_FAILURE() << "loaded a document with entity declarations";
  } catch (const TError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to load the filter (the file declares a document type, which filter files "
              "never do)");
  }
  EXPECT_EQ(f.SaveToString(), before);
  // Without a declaration an undeclared reference stays text.
  f.LoadFromString(
      "<filters-xml-document><filter-modes/><ethernet-layer/><ip-layer/>"
      "<mac-addresses/><ip-addresses/><ip-ports/><content><item type=\"1\">&a11;"
      "</item></content></filters-xml-document>");
  TFilterEditorValues v = FilterEditorValues(f);
  ASSERT_EQ(v.DataRows.size(), 1u);
  EXPECT_EQ(v.DataRows[0].Data, "&a11;");

  // Deep nesting inside a list section costs no stack.
  std::string deep =
      "<filters-xml-document><filter-modes/><ethernet-layer/><ip-layer/>"
      "<mac-addresses/><ip-addresses/><ip-ports/><content>";
  for (int i = 0; i < 500000; ++i) deep += "<i>";
  for (int i = 0; i < 500000; ++i) deep += "</i>";
  deep += "</content></filters-xml-document>";
  f.LoadFromString(deep);
  EXPECT_EQ(f.DataFilter().Count(), 1u);  // one entry (type 0 by default) without text
}

}  // namespace
}  // namespace tw
