// Output of tarnwick-cli's listings: a buffered writer to standard output and JSON texts.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tw::cli {

// Collects output and writes it to standard output in large pieces.
class TOutput {
 public:
  TOutput() { FBuffer.reserve(kFlushAt + 65536); }
  ~TOutput() { Flush(); }
  TOutput(const TOutput&) = delete;
  TOutput& operator=(const TOutput&) = delete;

  std::string& Buffer() { return FBuffer; }
  // Writes out when enough has collected.
  void Line() {
    if (FBuffer.size() >= kFlushAt) Flush();
  }
  void Flush() {
    if (!FBuffer.empty()) std::fwrite(FBuffer.data(), 1, FBuffer.size(), stdout);
    FBuffer.clear();
  }

 private:
  static constexpr size_t kFlushAt = size_t(1) << 20;
  std::string FBuffer;
};

// Appends `text` as a JSON string (quoted and escaped). Bytes that are not valid UTF-8 are taken
// as Windows-1252 characters, so the output is always valid JSON.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace tw::cli
