// A progress line on standard error for long work, shown only when standard error is a terminal.
#pragma once

#include <string>

#include "core/files/session_file.h"

namespace tw::cli {

class TProgressLine {
 public:
  TProgressLine();
  ~TProgressLine();  // clears the line
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // Shows the label with a percentage; a no-op when standard error is not a terminal.
  void Show(const TProgressInfo& info);
  // A callback for the engine's progress reports.
  TProgressCallback Callback();

 private:
  bool FEnabled;
  bool FShown = false;
};

}  // namespace tw::cli
