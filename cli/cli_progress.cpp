/*
 * Draws one progress line on standard error, overwriting itself on each update, only when standard
 * error is a terminal, and erases it when the object is destroyed.
 */
#include "cli/cli_progress.h"

#include <cstdio>

#include "cli/cli_output.h"
#include "cli/command.h"

namespace tw::cli {

TProgressLine::TProgressLine() : FEnabled(StderrIsTerminal()) {}

TProgressLine::~TProgressLine() {
  // "\r\033[K" returns to the start of the line and clears it; this happens only if something was
  // drawn.
  if (FShown) std::fprintf(stderr, "\r\033[K");
}

void TProgressLine::Show(const TProgressInfo& info) {
  if (!FEnabled) return;
  // A Max of 0 gives 0%; otherwise Position 50 of Max 200 gives 25.
  unsigned percent = info.Max ? static_cast<unsigned>(info.Position * 100 / info.Max) : 0;
  // The label is escaped, so a file name cannot move the cursor or break the line.
  std::fprintf(stderr, "\r\033[K%s (%u%%)", EscapedText(info.Label).c_str(), percent);
  std::fflush(stderr);
  FShown = true;
}

TProgressCallback TProgressLine::Callback() {
  if (!FEnabled) return {};
  // The callback captures this, so the TProgressLine must outlive every call to it.
  return [this](const TProgressInfo& info) { Show(info); };
}

}  // namespace tw::cli
