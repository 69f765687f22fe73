/*
 * Renders a flow's chunks as view runs of text or hex, turns a rendering into an RTF document with
 * a font table and a colour table, and maps a selection in the text view back to payload bytes.
 * ForEachTextChar is the one walk that decides how bytes become view characters, and both
 * ChunkText and DecViewGetDataStream use it. That keeps the positions a selection counts in step
 * with the characters the text view shows: one per character, plus one per paragraph break between
 * runs, which is how Length counts them.
 */
#include "core/flows/flow_view.h"

#include <exception>

#include "core/shared/codepage.h"
#include "core/shared/errors.h"

namespace tw {

namespace {

// Calls emit(bytes consumed, character) for each view character of a chunk's text rendering;
// a line break is '\n' and may stand for two bytes.
template <class Emit>
void ForEachTextChar(std::span<const uint8_t> bytes, Emit&& emit) {
  const size_t n = bytes.size();
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    if (b == '\r' || b == '\n') {
      size_t used = 1;
      // A CR LF or LF CR pair is one break taking two bytes, but CR CR or LF LF is two breaks,
      // since the second byte must differ from the first; "a\r\n\nb" gives a, a 2-byte break, a
      // 1-byte break, then b.
      if (i + 1 < n && (bytes[i + 1] == '\r' || bytes[i + 1] == '\n') && bytes[i + 1] != b)
        used = 2;
      emit(i, used, uint32_t('\n'));
      // Steps over the second byte of a pair; the loop's ++i adds the other one.
      i += used - 1;
    } else {
      // Each emit gets the byte offset, the bytes consumed and the character, so callers can both
      // count positions and copy the source bytes.
      emit(i, size_t(1), b < 32 ? uint32_t('.') : uint32_t(b));
    }
  }
}

void AppendLatin1(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    // Two-byte UTF-8, enough for the 0x80 to 0xFF that callers pass: 0xE9 gives 0xC3 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string HexRun(std::span<const uint8_t> bytes) {
  std::string dump = HexDumpText(bytes);
  std::string out;
  out.reserve(dump.size());
  // Drops every CR of the dump, so each line break in a hex run is a single '\n' position.
  for (char c : dump)
    if (c != '\r') out += c;
  return out;
}

std::string RtfColor(uint32_t bgr) {
  // The colour is 0x00BBGGRR, so the low byte is red: 0x8000 gives red 0, green 128, blue 0.
  return Format("\\red%u\\green%u\\blue%u;", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// RTF text of UTF-8 `text`: control characters escaped, non-ASCII as \uN with '?' fallback.
void AppendRtfText(std::string& out, const std::string& text) {
  std::u16string wide = Utf8ToUtf16(text);
  for (char16_t c : wide) {
    if (c == '\n') {
      out += "\\line\n";
    } else if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
    }
  }
}

}  // namespace

std::string ChunkText(std::span<const uint8_t> bytes) {
  std::string out;
  // The extra eighth leaves room for bytes 128 to 255, which take two bytes each in UTF-8.
  out.reserve(bytes.size() + bytes.size() / 8);
  ForEachTextChar(bytes, [&out](size_t, size_t, uint32_t c) { AppendLatin1(out, c); });
  return out;
}

std::string GapText(uint32_t missing) {
  return Format("[%u bytes missing from the capture]", missing);
}

std::string TFlowRendering::PlainText() const {
  std::string out;
  for (size_t i = 0; i < Runs.size(); ++i) {
    if (i) out += '\n';
    out += Runs[i].Text;
  }
  return out;
}

size_t TFlowRendering::Length() const {
  // Each break between runs is one position, so n runs add n - 1.
  size_t n = Runs.empty() ? 0 : Runs.size() - 1;
  for (const TFlowRun& run : Runs) n += Utf8Length(run.Text);
  return n;
}

TFlowRendering RenderFlow(std::span<const TDecoderData> chunks, TFlowDirection mode,
                          TFlowFormat format) {
  TFlowRendering view;
  view.Format = format;
  view.Mode = mode;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const TDecoderData& chunk = chunks[i];
    // Chunks of the other direction are skipped, but Chunk keeps the index into the full list, so
    // DecViewGetDataStream still finds the right bytes.
    if (mode != fdBoth && chunk.Direction() != mode) continue;
    if (chunk.GapBefore())
      view.Runs.push_back(
          {TFlowRun::rkGap, chunk.Direction(), uint32_t(i), GapText(chunk.GapBefore())});
    view.Runs.push_back({TFlowRun::rkData, chunk.Direction(), uint32_t(i),
                         format == ffHex ? HexRun(chunk.Bytes()) : ChunkText(chunk.Bytes())});
  }
  return view;
}

TFlowViewStyle TFlowViewStyle::FromSettings(const TSettings& settings) {
  TFlowViewStyle style;
  style.Font = settings.Font;
  style.HexFont = settings.HexFont;
  style.ClientColor = settings.ClientDataColor;
  style.ServerColor = settings.ServerDataColor;
  return style;
}

std::string FlowRtf(const TFlowRendering& view, const TFlowViewStyle& style) {
  const TFontSetting& font = style.FontOf(view.Format);
  // One font, f0. The colour table starts with an empty entry, so client is 1, server 2 and gap 3,
  // which is the numbering the \cf index below uses.
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fmodern\\fcharset" +
                    std::to_string(font.Charset) + " ";
  AppendRtfText(out, font.Name);
  out += ";}}\n{\\colortbl ;" + RtfColor(style.ClientColor) + RtfColor(style.ServerColor) +
         RtfColor(style.GapColor) + "}\n";
  // RTF sizes are in half points: size 10 gives \fs20.
  std::string attributes = "\\f0\\fs" + std::to_string(font.Size * 2);
  if (font.Style & fsBold) attributes += "\\b";
  if (font.Style & fsItalic) attributes += "\\i";
  if (font.Style & fsUnderline) attributes += "\\ul";
  if (font.Style & fsStrikeOut) attributes += "\\strike";
  for (size_t i = 0; i < view.Runs.size(); ++i) {
    const TFlowRun& run = view.Runs[i];
    int color = run.Kind == TFlowRun::rkGap ? 3 : run.Direction == fdSTOC ? 2 : 1;
    out += "\\pard" + attributes + "\\cf" + std::to_string(color) + " ";
    AppendRtfText(out, run.Text);
    // The last run gets no \par, so the document does not end in an empty paragraph.
    out += i + 1 < view.Runs.size() ? "\\par\n" : "\n";
  }
  out += "}\n";
  return out;
}

TFlowDataStream DecViewGetDataStream(std::span<const TDecoderData> chunks,
                                     const TFlowRendering* view, int64_t selStart,
                                     int64_t selLength) {
  TFlowDataStream result;
  try {
    // With no view, a hex view or no usable selection, the whole payload of every chunk is
    // returned, whatever the run list's mode.
    if (!view || view->Format != ffText || selLength < 1 || selStart < 0) {
      size_t total = 0;
      for (const TDecoderData& chunk : chunks) total += chunk.Length();
      result.Bytes.reserve(total);
      for (const TDecoderData& chunk : chunks)
        result.Bytes.insert(result.Bytes.end(), chunk.Bytes().begin(), chunk.Bytes().end());
      return result;
    }
    const uint64_t first = static_cast<uint64_t>(selStart);
    // selStart 3 with selLength 2 selects positions 3 and 4.
    const uint64_t last = first + static_cast<uint64_t>(selLength);  // one past the end
    uint64_t pos = 0;
    for (size_t r = 0; r < view->Runs.size() && pos < last; ++r) {
      // The break takes a position but yields no bytes.
      if (r) ++pos;  // the paragraph break between runs
      const TFlowRun& run = view->Runs[r];
      if (run.Kind == TFlowRun::rkGap) {
        pos += Utf8Length(run.Text);
        continue;
      }
      // Thrown here and caught below, so the caller gets it as Error.
      if (run.Chunk >= chunks.size()) throw TError("the view does not match the flow");
      std::span<const uint8_t> bytes = chunks[run.Chunk].Bytes();
      // The whole chunk lies before the selection, so its characters are only counted and not
      // tested.
      if (pos + bytes.size() < first) {  // a chunk has at most as many positions as bytes
        ForEachTextChar(bytes, [&pos](size_t, size_t, uint32_t) { ++pos; });
        continue;
      }
      ForEachTextChar(bytes, [&](size_t at, size_t used, uint32_t) {
        if (pos >= first && pos < last)
          result.Bytes.insert(result.Bytes.end(), bytes.begin() + at, bytes.begin() + at + used);
        ++pos;
      });
    }
  } catch (const std::exception& e) {
    // Any exception, this one included, ends the walk. Bytes keeps what was collected so far.
    result.Error = Format("Exception in DecViewGetDataStream call (%s)", e.what());
  }
  return result;
}

}  // namespace tw
