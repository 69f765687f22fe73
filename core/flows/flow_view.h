// The data-flow view's contents: a flow's chunks rendered as text or hex per display mode, as
// runs that a rich-text widget shows one paragraph each in the client's or the server's colour;
// the same view as RTF; and the raw bytes behind the view or behind a selection in it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/flows/decoder_item.h"
#include "core/shared/formatting.h"
#include "core/shared/settings.h"

namespace tw {

enum TFlowFormat : int { ffText = 0, ffHex = 1 };

// One paragraph of the view.
struct TFlowRun {
  enum TKind : uint8_t {
    rkData,  // the rendering of chunk `Chunk`
    rkGap,   // the note on bytes missing from the capture before chunk `Chunk`
  };
  TKind Kind = rkData;
  TFlowDirection Direction = fdCTOS;  // whose colour
  uint32_t Chunk = 0;                 // index in the chunk list
  std::string Text;                   // UTF-8; '\n' breaks a line
};

struct TFlowRendering {
  TFlowFormat Format = ffText;
  TFlowDirection Mode = fdBoth;
  std::vector<TFlowRun> Runs;

  // The view's plain text: the runs joined by one paragraph break ('\n') each. Positions in the
  // view count one per character and one per break, as QTextDocument counts them.
  std::string PlainText() const;
  // Number of positions of PlainText().
  size_t Length() const;
};

// Text rendering of one chunk: bytes below 32 other than CR and LF become '.', CR LF, LF CR, a
// lone CR and a lone LF each become one line break, every other byte the character with the
// same code (128 to 255 as U+0080 to U+00FF).
std::string ChunkText(std::span<const uint8_t> bytes);
// The note shown where bytes are missing: "[N bytes missing from the capture]".
std::string GapText(uint32_t missing);

// Renders the chunks of `mode` (every chunk for fdBoth) in delivery order, each chunk one run,
// preceded by a gap run where bytes are missing before it. Hex runs are HexDumpText lines.
TFlowRendering RenderFlow(std::span<const TDecoderData> chunks, TFlowDirection mode,
                          TFlowFormat format);

// Fonts and colours of the view (section "Decoder" of the settings).
struct TFlowViewStyle {
  TFontSetting Font{"Courier New", 0, 1, 10};
  TFontSetting HexFont{"Courier New", 0, 1, 9};
  uint32_t ClientColor = 0xFF0000;  // 0x00BBGGRR
  uint32_t ServerColor = 0x8000;
  uint32_t GapColor = 0x808080;

  static TFlowViewStyle FromSettings(const TSettings& settings);
  const TFontSetting& FontOf(TFlowFormat format) const { return format == ffHex ? HexFont : Font; }
  uint32_t ColorOf(const TFlowRun& run) const {
    return run.Kind == TFlowRun::rkGap ? GapColor
           : run.Direction == fdSTOC   ? ServerColor
                                       : ClientColor;
  }
};

// "Save as Rich Text": the rendering with its font and colours as an RTF document.
std::string FlowRtf(const TFlowRendering& view, const TFlowViewStyle& style);

struct TFlowDataStream {
  TBytes Bytes;
  std::string Error;  // "Exception in DecViewGetDataStream call (...)", or empty
};

// "Save as Raw Data". Without a selection (`selLength` below 1, or no view): the payload bytes
// of every chunk of both directions in delivery order, whatever the display mode. With a
// selection of the text view (positions as PlainText() counts them): the payload bytes shown
// in the selected range, in order; paragraph breaks between chunks and gap notes add no bytes,
// a line break gives back the CR and LF bytes it stands for. A hex view has no selection here
// (its raw save is not offered). Never throws.
TFlowDataStream DecViewGetDataStream(std::span<const TDecoderData> chunks,
                                     const TFlowRendering* view, int64_t selStart,
                                     int64_t selLength);

}  // namespace tw
