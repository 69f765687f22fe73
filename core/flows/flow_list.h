// The data-flow list as the Data Flows page shows it: icon rule, column texts, sorting by a
// clicked column, and the texts of the page.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/flows/decoder_item.h"

namespace tw {

// Icon of a flow from its ports; later rules override earlier ones: web (80), then mail
// retrieval (109, 110, 143), then mail submission (25), then file transfer (21); else other.
int16_t FlowIconIndex(uint16_t clientPort, uint16_t serverPort);

enum TFlowColumn : int {
  fcN = 0,
  fcClient,
  fcClientHost,
  fcServer,
  fcServerHost,
  fcClientPort,
  fcServerPort,
  fcSessionLen
};
constexpr int kFlowColumnCount = 8;
extern const std::array<const char*, kFlowColumnCount> kFlowColumnCaptions;

// The text of a flow's cell; "Session len" as FormatByteSize of TotalLen.
std::string FlowColumnText(const TDecoderItem& flow, int column);

// A column click: ignored on an empty list; otherwise increments `tag` and sorts the list by
// the column, descending when `tag` is odd (so the first click on any column sorts descending
// and every further click reverses the direction). Numbers stay with their flows.
void SortFlows(TDecoderList& flows, int column, int& tag);
// The comparison behind SortFlows: negative, zero or positive, ascending.
int CompareFlows(const TDecoderItem& a, const TDecoderItem& b, int column);

// Flows longer than this are displayed only after the question below.
constexpr uint64_t kFlowQuestionLimit = 1048576;
inline bool FlowNeedsQuestion(uint64_t totalLen) {
  return totalLen > kFlowQuestionLimit;
}
std::string FlowSizeQuestion(uint64_t totalLen);

// Texts of the reconstruction and of the page.
extern const char* const kFlowNoDataMessage;  // the capture holds no frame
extern const char* const kFlowProgressLabel;  // the progress window's first label
extern const char* const kFlowHintLines[2];   // the empty list's hint
std::string FlowProgressText(size_t index, size_t count);

}  // namespace tw
