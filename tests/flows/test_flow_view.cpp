// Renderings of a flow, the RTF of the view and the raw export.
#include <gtest/gtest.h>

#include "core/flows/flow_view.h"
#include "tests/flows/tcp_frames.h"

namespace tw::test {
namespace {

// A small flow: client "GET\r\n", server "OK", client "bye".
struct TFlowFixture {
  // Chunks go in as client, server, client, so a change of direction and a change back are both
  // covered. Flow keeps the reference that Add returned as a pointer into List.
  TDecoderList List;
  TDecoderItem* Flow;
  TFlowFixture() {
    Flow = &List.Add(Ep("10.0.0.1", 0).Addr, 4000, Ep("10.0.0.2", 0).Addr, 80);
    Add(fdCTOS, "GET\r\n");
    Add(fdSTOC, "OK");
    Add(fdCTOS, "bye");
  }
  // gap is the count of bytes missing before this chunk; a nonzero gap shows as a gap run.
  void Add(TFlowDirection dir, std::string_view text, uint64_t gap = 0) {
    List.AddData(*Flow, dir, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, gap);
  }
  std::span<const TDecoderData> Chunks() const { return Flow->DataList(); }
};

std::string Str(const TBytes& b) {
  return std::string(b.begin(), b.end());
}
// The span borrows the string's bytes, so the string must outlive it.
std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Tab and other control bytes become dots, while 0x7e stays. CR, LF and CR LF each make one break,
// and an LF followed by a CR also makes only one. Bytes 0x80 to 0xFF come out as the characters
// with the same code.
TEST(FlowView, TextRenderingOfOneChunk) {
  struct {
    std::string In, Out;
  } rows[] = {
      {"\x09\x0a\x0d\x41", ".\nA"},
      {"a\r\nb", "a\nb"},
      {"a\r\n\r\nb", "a\n\nb"},
      {"a\rb\nc", "a\nb\nc"},
      {"a\n\nb", "a\n\nb"},
      {std::string("\x00\x1f\x7e", 3), "..~"},
      {"\xe9\xff\x80", "\u00e9\u00ff\u0080"},
  };
  for (const auto& row : rows) EXPECT_EQ(ChunkText(Bytes(row.In)), row.Out);
}

TEST(FlowView, DisplayModesPickChunks) {
  TFlowFixture f;
  struct {
    TFlowDirection Mode;
    std::string Text;
  } rows[] = {
      {fdBoth, "GET\n\nOK\nbye"},
      {fdCTOS, "GET\n\nbye"},
      {fdSTOC, "OK"},
  };
  // Chunks are parted by one line break, so "GET" with CR LF followed by "OK" gives GET, two
  // breaks, OK. Length here matches the plain text's size.
  for (const auto& row : rows) {
    TFlowRendering view = RenderFlow(f.Chunks(), row.Mode, ffText);
    EXPECT_EQ(view.PlainText(), row.Text);
    EXPECT_EQ(view.Length(), row.Text.size());
    // Outside fdBoth, every run must be of the chosen direction.
    for (const TFlowRun& run : view.Runs)
      if (row.Mode != fdBoth) {
        EXPECT_EQ(run.Direction, row.Mode);
      }
  }
  // A client that sent nothing shows an empty client view.
  TDecoderList list;
  TDecoderItem& quiet = list.Add(TIPAddr(), 1, TIPAddr(), 2);
  list.AddData(quiet, fdSTOC, Bytes("banner"));
  // With no client chunk there is no run at all, not even an empty one.
  EXPECT_TRUE(RenderFlow(quiet.DataList(), fdCTOS, ffText).Runs.empty());
}

TEST(FlowView, HexRenderingHas19BytesALine) {
  TDecoderList list;
  TDecoderItem& flow = list.Add(TIPAddr(), 1, TIPAddr(), 2);
  list.AddData(flow, fdCTOS, Bytes("ABCDEFGHIJKLMNOPQRS"));   // 19 bytes
  list.AddData(flow, fdSTOC, Bytes("ABCDEFGHIJKLMNOPQRST"));  // 20 bytes
  TFlowRendering view = RenderFlow(flow.DataList(), fdBoth, ffHex);
  ASSERT_EQ(view.Runs.size(), 2u);
  // Offsets are four hex digits, so 0013 is byte 19, and each chunk counts from 0000. A short last
  // line pads each of its 18 missing cells with three spaces, which keeps the characters in their
  // column.
  const std::string cells19 = "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 ";
  EXPECT_EQ(view.Runs[0].Text, "0000: " + cells19 + "ABCDEFGHIJKLMNOPQRS\n");
  EXPECT_EQ(view.Runs[1].Text, "0000: " + cells19 + "ABCDEFGHIJKLMNOPQRS\n0013: 54 " +
                                   std::string(18 * 3, ' ') + "T\n");
  EXPECT_EQ(view.Runs[1].Direction, fdSTOC);
}

TEST(FlowView, GapsAreShownAndCarryNoBytes) {
  TFlowFixture f;
  // The server view then holds OK, a gap run and late: three runs.
  f.Add(fdSTOC, "late", 1200);
  TFlowRendering view = RenderFlow(f.Chunks(), fdSTOC, ffText);
  ASSERT_EQ(view.Runs.size(), 3u);
  EXPECT_EQ(view.Runs[1].Kind, TFlowRun::rkGap);
  EXPECT_EQ(view.Runs[1].Text, "[1200 bytes missing from the capture]");
  // The gap's text carries no bytes, so the whole view gives back just OKlate.
  TFlowDataStream all = DecViewGetDataStream(f.Chunks(), &view, 0, int64_t(view.Length()));
  EXPECT_EQ(Str(all.Bytes), "OKlate");
}

TEST(FlowView, RawExport) {
  TFlowFixture f;
  TFlowRendering both = RenderFlow(f.Chunks(), fdBoth, ffText);    // "GET\n\nOK\nbye"
  TFlowRendering client = RenderFlow(f.Chunks(), fdCTOS, ffText);  // "GET\n\nbye"
  struct {
    const char* Name;
    const TFlowRendering* View;
    int64_t Start, Length;
    std::string Bytes;
  } rows[] = {
      {"no selection: everything, both directions", &client, 0, 0, "GET\r\nOKbye"},
      {"no view", nullptr, 2, 3, "GET\r\nOKbye"},
      {"whole view of the client only", &client, 0, 9, "GET\r\nbye"},
      {"a line break gives back CR LF", &both, 2, 2, "T\r\n"},
      {"across a paragraph break", &both, 5, 4, "OKb"},
      {"the paragraph break alone", &both, 7, 1, ""},
      {"beyond the end is cut", &both, 9, 100, "ye"},
  };
  // Start and length count characters of the rendering. A zero length, or no view, gives every
  // chunk of both directions in their order. A break made from CR LF gives both bytes back, but a
  // break parting two chunks gives none, so 7 with length 1 is empty and 5 with length 4 is OKb.
  for (const auto& row : rows) {
    TFlowDataStream out = DecViewGetDataStream(f.Chunks(), row.View, row.Start, row.Length);
    EXPECT_EQ(Str(out.Bytes), row.Bytes) << row.Name;
    EXPECT_EQ(out.Error, "");
  }
  // A hex view offers no raw selection: everything is saved.
  TFlowRendering hex = RenderFlow(f.Chunks(), fdBoth, ffHex);
  // Everything comes back even with a three-character selection.
  EXPECT_EQ(Str(DecViewGetDataStream(f.Chunks(), &hex, 0, 3).Bytes), "GET\r\nOKbye");
  // A view of another flow is reported, not followed out of bounds.
  TDecoderList other;
  TDecoderItem& small = other.Add(TIPAddr(), 1, TIPAddr(), 2);
  other.AddData(small, fdCTOS, Bytes("x"));
  // The fixture's view is longer than this one-byte flow.
  TFlowDataStream bad = DecViewGetDataStream(small.DataList(), &both, 0, 5);
  EXPECT_EQ(bad.Error, "Exception in DecViewGetDataStream call (the view does not match the flow)");
}

TEST(FlowView, RichTextKeepsColoursFontsAndCharacters) {
  TDecoderList list;
  TDecoderItem& flow = list.Add(TIPAddr(), 1, TIPAddr(), 2);
  list.AddData(flow, fdCTOS, Bytes("{a\\b}\r\nx"));
  list.AddData(flow, fdSTOC, Bytes("caf\xe9"));
  TFlowViewStyle style;
  style.Font = {"Courier New", fsBold | fsItalic, 1, 10};
  // Colours are read with red in the low byte, so 0xFF0000 becomes blue255 in the colour table.
  style.ClientColor = 0xFF0000;
  style.ServerColor = 0x008000;
  std::string rtf = FlowRtf(RenderFlow(flow.DataList(), fdBoth, ffText), style);
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi", 0), 0u);
  // The font's third field shows as fcharset, and its size is doubled into half points, so 10
  // becomes fs20.
  EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fmodern\\fcharset1 Courier New;}}"), std::string::npos);
  // The colour table starts with an empty entry, so cf1 is the client's colour and cf2 the
  // server's.
  EXPECT_NE(rtf.find("{\\colortbl ;\\red0\\green0\\blue255;\\red0\\green128\\blue0;"),
            std::string::npos);
  // Braces and the backslash are escaped, CR LF becomes line, a chunk ends in par, and é (byte
  // 233) becomes u233 with ? for readers without Unicode.
  EXPECT_NE(rtf.find("\\pard\\f0\\fs20\\b\\i\\cf1 \\{a\\\\b\\}\\line\nx\\par"), std::string::npos);
  EXPECT_NE(rtf.find("\\cf2 caf\\u233?"), std::string::npos);
  EXPECT_EQ(rtf.back(), '\n');
  // Braces balance: the document is well formed.
  int depth = 0;
  // A backslash skips the character after it, so escaped braces are not counted.
  for (size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\')
      ++i;
    else if (rtf[i] == '{')
      ++depth;
    else if (rtf[i] == '}')
      --depth;
  }
  EXPECT_EQ(depth, 0);
  // The hex view uses the hex font.
  style.HexFont = {"Lucida Console", 0, 0, 9};
  // A hex rendering takes HexFont, so size 9 appears as fs18.
  std::string hex = FlowRtf(RenderFlow(flow.DataList(), fdBoth, ffHex), style);
  EXPECT_NE(hex.find("\\fcharset0 Lucida Console;"), std::string::npos);
  EXPECT_NE(hex.find("\\fs18"), std::string::npos);
}

}  // namespace
}  // namespace tw::test
