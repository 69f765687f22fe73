/*
 * Turns flows into the Data Flows page's cells, icons and row order, and holds the page's fixed
 * texts. A column index selects the same field in FlowColumnText and CompareFlows through
 * TFlowColumn. SortFlows feeds CompareFlows to a stable sort whose direction flips with a counter
 * the caller keeps.
 */
#include "core/flows/flow_list.h"

#include <algorithm>

#include "core/shared/formatting.h"

namespace tw {

const std::array<const char*, kFlowColumnCount> kFlowColumnCaptions = {
    "N",           "Client",      "Client host", "Server",
    "Server host", "Client port", "Server port", "Session len"};

const char* const kFlowNoDataMessage = "There is no data in the current capture";
const char* const kFlowProgressLabel = "Reconstructing TCP sessions";
const char* const kFlowHintLines[2] = {"Select Capture - Reconstruct TCP sessions from",
                                       "the main menu to see the captured TCP sessions"};

int16_t FlowIconIndex(uint16_t clientPort, uint16_t serverPort) {
  auto either = [&](std::initializer_list<uint16_t> ports) {
    for (uint16_t p : ports)
      if (clientPort == p || serverPort == p) return true;
    return false;
  };
  // For example, client port 110 and server port 25 match both mail rules; the later test for 25
  // wins, giving mail submission.
  int16_t icon = fiOther;
  if (either({80})) icon = fiWeb;
  if (either({109, 110, 143})) icon = fiMailRetrieval;
  if (either({25})) icon = fiMailSubmission;
  if (either({21})) icon = fiFileTransfer;
  return icon;
}

std::string FlowColumnText(const TDecoderItem& flow, int column) {
  switch (column) {
    case fcN:
      return std::to_string(flow.N());
    case fcClient:
      return flow.SAddr().Text();
    case fcClientHost:
      return flow.SHost();
    case fcServer:
      return flow.DAddr().Text();
    case fcServerHost:
      return flow.DHost();
    case fcClientPort:
      return std::to_string(flow.SPort());
    case fcServerPort:
      return std::to_string(flow.DPort());
    case fcSessionLen:
      return FormatByteSize(static_cast<int64_t>(flow.TotalLen()));
    default:
      // A column outside the enum yields an empty cell.
      return std::string();
  }
}

namespace {

template <class T>
int Cmp(const T& a, const T& b) {
  // Only operator< is used, so any type ordered by it, such as an address, can be compared.
  return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

int CompareFlows(const TDecoderItem& a, const TDecoderItem& b, int column) {
  switch (column) {
    case fcN:
      return Cmp(a.N(), b.N());
    case fcClient:
      return Cmp(a.SAddr(), b.SAddr());
    case fcClientHost:
      // Host names compare by std::string order, so the sign follows the first differing
      // character.
      return a.SHost().compare(b.SHost());
    case fcServer:
      return Cmp(a.DAddr(), b.DAddr());
    case fcServerHost:
      return a.DHost().compare(b.DHost());
    case fcClientPort:
      return Cmp(a.SPort(), b.SPort());
    case fcServerPort:
      return Cmp(a.DPort(), b.DPort());
    case fcSessionLen:
      return Cmp(a.TotalLen(), b.TotalLen());
    default:
      // An unknown column compares equal everywhere, so the stable sort leaves the order
      // unchanged.
      return 0;
  }
}

void SortFlows(TDecoderList& flows, int column, int& tag) {
  if (flows.Empty()) return;
  ++tag;
  // With tag 0 the first click makes it 1, which is odd and sorts descending; the next click makes
  // it 2, which sorts ascending.
  const bool descending = tag & 1;
  // Stability keeps rows with equal keys in their previous order, so the last column sorted acts
  // as the tie-breaker.
  std::stable_sort(
      flows.Items().begin(), flows.Items().end(),
      [&](const std::unique_ptr<TDecoderItem>& a, const std::unique_ptr<TDecoderItem>& b) {
        int c = CompareFlows(*a, *b, column);
        // Both directions use a strict comparison, as std::stable_sort requires.
        return descending ? c > 0 : c < 0;
      });
}

std::string FlowSizeQuestion(uint64_t totalLen) {
  return "This TCP session is longer than a megabyte (" +
         FormatByteSize(static_cast<int64_t>(totalLen)) +
         ").\r\nIts processing may take a few minutes. Do you want to display it anyway?";
}

std::string FlowProgressText(size_t index, size_t count) {
  return Format("%zu of %zu packets processed", index, count);
}

}  // namespace tw
