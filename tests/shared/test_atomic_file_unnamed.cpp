// A new output file is written without a name and linked in place when complete: nothing shows
// in the folder before, nothing is left when it is dropped, and a file that appears at the name
// meanwhile is replaced as an existing one would be.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/shared/atomic_file.h"
#include "tests/common/test_support.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t EntryCount(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicFileUnnamed, NewFilesAppearOnlyWhenCommitted) {
  TTempDir dir;
  const fs::path target = dir / "new.bin";
  {
    TAtomicFile dropped(target.string());
    dropped.Write("lost", 4);
  }
  EXPECT_EQ(EntryCount(dir.Path()), 0u);

  TAtomicFile file(target.string());
  file.Write("one ", 4);
  std::fputs("two", file.Stream());
  EXPECT_FALSE(fs::exists(target));
  file.Commit();
  EXPECT_EQ(ReadText(target), "one two");
  EXPECT_EQ(EntryCount(dir.Path()), 1u);

  // A regular file written at the name meanwhile is replaced; nothing else is left.
  const fs::path raced = dir / "raced.bin";
  TAtomicFile late(raced.string());
  late.Write("ours", 4);
  std::ofstream(raced) << "theirs";
  late.Commit();
  EXPECT_EQ(ReadText(raced), "ours");
  EXPECT_EQ(EntryCount(dir.Path()), 2u);

  // A relative name is made in the current folder.
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  {
    TAtomicFile here("here.bin");
    here.Write("x", 1);
    here.Commit();
  }
  fs::current_path(before);
  EXPECT_EQ(ReadText(dir / "here.bin"), "x");
}

}  // namespace
}  // namespace tw::test
