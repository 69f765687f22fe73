// Runs every file of the given directories (or the given files) through the fuzz target once.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Supplied by whichever fuzz target is linked with this runner; each call gets one whole file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

static void RunFile(const fs::path& path, size_t& count) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file; a file that cannot be opened gives zero bytes, which still runs and
  // counts.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  ++count;
}

int main(int argc, char** argv) {
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    fs::path p(argv[i]);
    // The error_code overloads keep these checks from throwing; an argument that is neither a
    // directory nor a regular file is skipped.
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (const auto& e : fs::recursive_directory_iterator(p, ec))
        if (e.is_regular_file()) RunFile(e.path(), count);
    } else if (fs::is_regular_file(p, ec)) {
      RunFile(p, count);
    }
  }
  std::printf("replayed %zu inputs\n", count);
  return 0;
}
