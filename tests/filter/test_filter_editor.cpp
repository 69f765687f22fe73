// The editor's values applied to a filter and read back, and refiltering the stored frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/filter/filter.h"
#include "core/filter/filter_editor.h"
#include "core/filter/refilter.h"
#include "core/shared/capture_list.h"
#include "core/shared/errors.h"
#include "tests/filter/frames.h"

namespace tw {
namespace {

using test::MakeFrame;
using test::TFrame;
using test::TFrameRecipe;

TFilterEditorValues SomeValues() {
  TFilterEditorValues v;
  v.HardwareMode = hmOwnerAll;
  v.FilterModeIP = fmExclusive;
  v.ProtoFrame = 1 << pfIP;
  v.ProtoIPLayer = 1 << piTCP | 1 << piUDP;
  v.MacRows = {{"00-11-22-33-44-55", "=>", "000000000000"},
               {"001122334455", "<=>", "AABBCCDDEEFF"}};
  v.IpRows = {{"10.0.0.0", "<=", "0.0.0.0"}, {"192.168.1.1", "sideways", "10.1"}};
  v.Ports = {"80", "070", "65536"};
  v.DataRows = {{"Get", "TXT", "0"},
                {"0a1", "HEX", "2"},
                {"0g1b", "HEX", "2"},
                {"0a1b", "HEX", "3"},
                {"Café", "STR", "10"}};
  v.DataFilterMode = dmAllWords;
  v.EnableScript = true;
  v.ScriptText = "ld P[12:2]\r\njeq 0x800, 0, No\r\nret -1\r\nNo: ret 0";
  return v;
}

TEST(ApplyFilterEditor, RebuildsTheFilterFromTheValues) {
  TFilter f;
  f.Ports().Add(9999);  // replaced, not added to
  std::vector<THardwareMode> applied;
  f.SetOnSetupHardware([&](THardwareMode m) { applied.push_back(m); });
  EXPECT_TRUE(ApplyFilterEditor(f, SomeValues()).empty());
  EXPECT_EQ(applied, std::vector<THardwareMode>{hmOwnerAll});

  TFilterEditorValues back = FilterEditorValues(f);
  EXPECT_EQ(back.HardwareMode, hmOwnerAll);
  EXPECT_EQ(back.FilterModeIP, fmExclusive);
  EXPECT_EQ(back.ProtoIPLayer, 1u << piTCP | 1u << piUDP);
  const std::vector<TFilterAddrRow> macs = {{"001122334455", "=>", "000000000000"},
                                            {"001122334455", "<=>", "AABBCCDDEEFF"}};
  EXPECT_EQ(back.MacRows, macs);
  const std::vector<TFilterAddrRow> ips = {{"10.0.0.0", "<=", "0.0.0.0"},
                                           {"192.168.1.1", "<=>", "10.0.0.1"}};
  EXPECT_EQ(back.IpRows, ips);
  EXPECT_EQ(back.Ports, (std::vector<std::string>{"80", "70", "0"}));
  // "0a1" converts its one full pair; "0g1b" does not convert and is skipped.
  const std::vector<TFilterDataRow> data = {
      {"Get", "TXT", "0"}, {"0A", "HEX", "2"}, {"0A1B", "HEX", "3"}, {"Café", "STR", "10"}};
  EXPECT_EQ(back.DataRows, data);
  EXPECT_EQ(f.DataFilter()[3].Bytes(), (TBytes{'C', 'a', 'f', 0xE9}));  // Windows-1252
  EXPECT_TRUE(back.EnableScript);
  EXPECT_EQ(back.ScriptText, SomeValues().ScriptText);
  // Applying what was read back changes nothing.
  ApplyFilterEditor(f, back);
  EXPECT_EQ(FilterEditorValues(f), back);
}

TEST(ApplyFilterEditor, FaultyScriptIsSwitchedOffWithAWarning) {
  TFilter f;
  TFilterEditorValues v = SomeValues();
  v.ScriptText = "ld P[12:2]\r\njeq 0x800, 0, Nowhere\r\nret -1";
  std::vector<int> codes;
  TFilterWarnings w =
      ApplyFilterEditor(f, v, [&](int, int code, int, int) { codes.push_back(code); });
  EXPECT_EQ(w, TFilterWarnings{"Unable to recompile the filter program"});
  EXPECT_EQ(codes, std::vector<int>{213});
  EXPECT_FALSE(f.EnableScript());
  EXPECT_EQ(f.ScriptLines(), v.ScriptText);
  EXPECT_EQ(f.Ports().Count(), 3u);  // the rest is in force
}

TEST(ApplyFilterEditor, BadNumberLeavesTheFilterAsItWas) {
  TFilter f;
  ApplyFilterEditor(f, SomeValues());
  const std::string before = f.SaveToString();
  TFilterEditorValues badPort = SomeValues();
  badPort.Ports.push_back("http");
  TFilterEditorValues badOffset = SomeValues();
  badOffset.DataRows[0].Offset = "";
  for (const TFilterEditorValues& v : {badPort, badOffset}) {
    int applied = 0;
    f.SetOnSetupHardware([&](THardwareMode) { ++applied; });
    try {
      ApplyFilterEditor(f, v);
      ADD_FAILURE() << "applied";
    } catch (const TError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Error while applying options ('", 0), 0u) << e.what();
    }
    EXPECT_EQ(f.SaveToString(), before);
    EXPECT_EQ(applied, 0);
  }
}

TEST(ApplyFilterEditor, CompileScriptReportsWithoutTouchingAFilter) {
  TBpfAsmResult ok = CompileScript("ret -1");
  EXPECT_TRUE(ok.Ok());
  TBpfAsmResult bad = CompileScript("ld \"déjà\"\r\nret 0");  // 4 characters in Windows-1252
  EXPECT_TRUE(bad.Ok());
  TBpfAsmResult worse = CompileScript("ld \"déjà vu\"\r\nret 0");
  ASSERT_FALSE(worse.Ok());
  EXPECT_EQ(worse.Messages[0].Code, 216);
}

// ---- refiltering ----------------------------------------------------------------------------

TFrame Tcp(uint16_t port, size_t payload = 0) {
  static const std::string bytes(1500, 'p');
  TFrameRecipe s;
  s.DstPort = port;
  s.Payload = std::string_view(bytes).substr(0, payload);
  return MakeFrame(s);
}

void Store(TCaptureList& list, const std::vector<TFrame>& frames) {
  for (const TFrame& f : frames) list.Append(f.data(), static_cast<uint16_t>(f.size()), 0);
}

TEST(RefilterSession, KeepsMatchingFramesInOrder) {
  TCaptureList list;
  // Big rejected frames and small kept ones, so that the list's storage is compacted.
  std::vector<TFrame> frames;
  for (int i = 0; i < 300; ++i) frames.push_back(i % 3 == 0 ? Tcp(80, i) : Tcp(443, 1400));
  Store(list, frames);
  TFilter filter;
  filter.Ports().Add(80);
  std::vector<std::string> labels;
  TRefilterResult r =
      RefilterSession(list, filter, [&](size_t pos, size_t max, const std::string& l) {
        EXPECT_LE(pos, max);
        EXPECT_EQ(max, 300u);
        labels.push_back(l);
      });
  EXPECT_FALSE(r.NoData);
  EXPECT_EQ(r.Before, 300u);
  EXPECT_EQ(r.Kept, 100u);
  EXPECT_EQ(r.Removed, 200u);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), "Processing complete");
  TListLock<TCaptureList> lock(list);
  ASSERT_EQ(list.Count(), 100u);
  for (size_t k = 0; k < list.Count(); ++k) {
    const TCaptureItem& item = list[k];
    EXPECT_EQ(item.N(), 3 * k);  // frames keep their numbers
    const TFrame& want = frames[3 * k];
    ASSERT_EQ(item.BytesLength(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), item.BytesPointer()));
  }
  EXPECT_LT(list.BytesUsed(), 100u * 500);  // the rejected frames' bytes were given back
}

TEST(RefilterSession, EdgeCases) {
  TFilter empty;
  {
    TCaptureList list;
    int calls = 0;
    TRefilterResult r =
        RefilterSession(list, empty, [&](size_t, size_t, const std::string&) { ++calls; });
    EXPECT_TRUE(r.NoData);
    EXPECT_EQ(calls, 0);
  }
  {
    // An empty filter keeps every frame of 14 bytes or more.
    TCaptureList list;
    Store(list, {TFrame(13, 1), TFrame(14, 2), Tcp(80)});
    TRefilterResult r = RefilterSession(list, empty);
    EXPECT_EQ(r.Kept, 2u);
    TListLock<TCaptureList> lock(list);
    EXPECT_EQ(list[0].BytesLength(), 14u);
  }
  {
    // Nothing matches: the list ends empty.
    TCaptureList list;
    Store(list, {Tcp(80), Tcp(81)});
    TFilter none;
    ASSERT_TRUE(none.SetScript(true, "ret 0"));
    TRefilterResult r = RefilterSession(list, none);
    EXPECT_EQ(r.Kept, 0u);
    TListLock<TCaptureList> lock(list);
    EXPECT_TRUE(list.Empty());
  }
}

}  // namespace
}  // namespace tw
