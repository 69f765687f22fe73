/*
 * Test helpers for finding the capture corpus and its files, turning hex text into frame bytes,
 * running shell commands and reading their output, and making temporary folders. CorpusFiles
 * builds on CorpusDir, and HaveProgram builds on RunCommand. No function here keeps state between
 * calls.
 */
#include "tests/common/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace fs = std::filesystem;

namespace tw::test {

fs::path CorpusDir() {
  // A TW_CORPUS_DIR that is set but empty turns the corpus off. A non-empty one is used as it
  // stands, without checking that it exists.
  if (const char* env = std::getenv("TW_CORPUS_DIR")) {
    if (*env == 0) return {};
    return fs::path(env);
  }
  fs::path dir = fs::path(TW_SHARED_DIR) / "captures";
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return fs::weakly_canonical(dir, ec);
  return {};
}

fs::path DataDir() {
  return fs::path(TW_TEST_DATA_DIR);
}

std::vector<fs::path> CorpusFiles(const std::string& sub) {
  std::vector<fs::path> files;
  fs::path root = CorpusDir();
  if (root.empty()) return files;
  if (!sub.empty()) root /= sub;
  std::error_code ec;
  if (!fs::exists(root, ec)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (!entry.is_regular_file()) continue;
    // The manifest is not a capture and is skipped. The sort gives every run the same file order,
    // which recursive iteration does not promise.
    if (entry.path().filename() == "MANIFEST.md") continue;
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  // nibble holds the first digit of a pair, or -1 between pairs, so "0a:1B" gives 0x0a and then
  // 0x1b.
  int nibble = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == '\n' || c == '\t' || c == ':' || c == '\r')
      continue;
    else {
      // After this failure the bytes parsed so far are still returned.
      ADD_FAILURE() << "bad hex character '" << c << "' in fixture";
      return out;
    }
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  if (nibble >= 0) ADD_FAILURE() << "odd number of hex digits in fixture";
  return out;
}

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  std::array<char, 65536> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  int rc = pclose(pipe);
  // Only standard output is captured. A child ended by a signal reports -1, the same as a failed
  // popen.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

bool HaveProgram(const std::string& program) {
  int status = 0;
  RunCommand("command -v " + program + " >/dev/null 2>&1", &status);
  return status == 0;
}

TTempDir::TTempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // create_directory fails on a name that already exists, so no existing folder is reused. After
    // 100 failures FPath stays empty and the destructor removes nothing.
    fs::path candidate = fs::temp_directory_path() / ("tarnwick-test-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      FPath = candidate;
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary directory";
}

TTempDir::~TTempDir() {
  std::error_code ec;
  if (!FPath.empty()) fs::remove_all(FPath, ec);
}

}  // namespace tw::test
