// Output of tarnwick-cli's listings: a buffered writer to standard output and JSON texts.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tw::cli {

// Collects output and writes it to standard output in large pieces. A failed write throws TError
// with the system's reason, so that a command stops at the first one.
class TOutput {
 public:
  TOutput() { FBuffer.reserve(kFlushAt + 65536); }
  // Writes what is left without throwing: a failure stays on stdout for FinishStandardOutput.
  ~TOutput() {
    if (!FBuffer.empty()) std::fwrite(FBuffer.data(), 1, FBuffer.size(), stdout);
  }
  TOutput(const TOutput&) = delete;
  TOutput& operator=(const TOutput&) = delete;

  std::string& Buffer() { return FBuffer; }
  // Writes out when enough has collected.
  void Line() {
    if (FBuffer.size() >= kFlushAt) Flush();
  }
  void Flush();

 private:
  static constexpr size_t kFlushAt = size_t(1) << 20;
  std::string FBuffer;
};

// Flushes standard output and checks that everything written to it arrived. Returns an empty text
// when it did, else the failure's message ("Unable to write to the standard output (No space
// left on device)").
std::string FinishStandardOutput();
// "Unable to write to the standard output (reason)".
std::string StandardOutputFailure(const std::string& reason);
// Puts standard output on a stream that remembers the reason of its first failed write, for
// FinishStandardOutput (stdio forgets it once the buffer is dropped). Call first thing in main.
void GuardStandardOutput();

// Appends `text` to a line of text output with its control characters escaped, so that nothing
// a field holds (a process path, a host name, a caption from a frame, a file name) can end the
// line, start a forged one or move the cursor: line feed, carriage return and tab as \n, \r and
// \t, the other C0 controls and DEL as \xNN, the C1 controls (U+0080 to U+009F) as \u0080 to
// \u009F, and bytes that are not UTF-8 as \xNN. Other text, UTF-8 included, goes as it is.
void AppendText(std::string& out, std::string_view text);
// The same as a string of its own.
std::string EscapedText(std::string_view text);

// Appends `text` as a JSON string (quoted and escaped). Bytes that are not valid UTF-8 are taken
// as Windows-1252 characters, so the output is always valid JSON.
void AppendJsonString(std::string& out, std::string_view text);
// The same as a string of its own.
std::string JsonString(std::string_view text);

}  // namespace tw::cli
