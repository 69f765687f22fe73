// Helpers shared by every test program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tw::test {

// ../shared/captures beside the repository, or an empty path when it is not there
// (a fresh clone): corpus tests call SkipWithoutCorpus() first.
std::filesystem::path CorpusDir();
// tests/data of this repository: our own small fixtures.
std::filesystem::path DataDir();

// Every capture file below CorpusDir()/sub (recursively), sorted by name.
std::vector<std::filesystem::path> CorpusFiles(const std::string& sub = "");

// Parses "00 1a 2B..." (blanks, newlines and colons ignored) into bytes; fails the test on bad
// input.
std::vector<uint8_t> Hex(const std::string& text);

// Runs a shell command, returns its standard output; `status` receives the exit status.
std::string RunCommand(const std::string& command, int* status = nullptr);
// True when `program` is found on PATH.
bool HaveProgram(const std::string& program);

// A fresh, empty temporary directory removed when the object goes away.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

 private:
  std::filesystem::path FPath;
};

}  // namespace tw::test

// Skips the current test (with a message saying why) when ../shared/captures is absent.
#define TW_SKIP_WITHOUT_CORPUS()                                                         \
  do {                                                                                   \
    if (tw::test::CorpusDir().empty())                                                   \
      GTEST_SKIP() << "corpus test skipped: ../shared/captures is not beside the clone"; \
  } while (0)
