// Output files that appear whole or not at all, never written through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/shared/atomic_file.h"
#include "tests/common/test_support.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

size_t Entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Returns the TFileError text from creating, writing three bytes and committing at path, or an
// empty string when all of it succeeds, so each case compares one message.
std::string CreateError(const std::string& path) {
  try {
    TAtomicFile file(path);
    file.Write("new", 3);
    file.Commit();
  } catch (const TFileError& e) {
    return e.what();
  }
  return "";
}

TEST(AtomicFile, AppearsOnlyWhenCommittedAndKeepsTheOldFilesMode) {
  TTempDir dir;
  const fs::path target = dir / "out.txt";
  // The old file is then made owner read/write only (0600), so the commit can be checked to carry
  // that mode over to the new file.
  Write(target, "old");
  ::chmod(target.c_str(), 0600);
  {
    TAtomicFile file(target.string());
    file.Write("new ", 4);
    std::fputs("and more", file.Stream());
    EXPECT_EQ(Read(target), "old");
    // While the object is open the target still holds its old bytes, and the temporary file is a
    // second entry in the same folder.
    EXPECT_EQ(Entries(dir.Path()), 2u);  // the target and the temporary file beside it
  }
  // Dropped before Commit: the old file stays, nothing else is left.
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Entries(dir.Path()), 1u);

  TAtomicFile file(target.string());
  file.Write("new ", 4);
  std::fputs("and more", file.Stream());
  file.Commit();
  EXPECT_EQ(Read(target), "new and more");
  // Masking with perms::all keeps only the nine permission bits, which must match the 0600 set
  // before the first write.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Entries(dir.Path()), 1u);
}

TEST(AtomicFile, ALinkOrFolderInTheWayIsAnErrorNamingIt) {
  TTempDir dir;
  Write(dir / "victim", "precious");
  fs::create_symlink(dir / "victim", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_directory(dir / "folder");
  struct TCase {
    const char* Name;
    const char* Reason;
  } cases[] = {{"link", "it is a symbolic link"},
               {"dangling", "it is a symbolic link"},
               {"folder", "it is a folder"}};
  // Each entry in the way is refused with its own reason after the quoted path, and neither the
  // linked file nor the dangling link's target is touched.
  for (const TCase& c : cases) {
    const std::string path = (dir / c.Name).string();
    EXPECT_EQ(CreateError(path), "Cannot create file \"" + path + "\": " + c.Reason);
  }
  EXPECT_EQ(
      CreateError((dir / "no" / "such").string()),
      "Cannot create file \"" + (dir / "no" / "such").string() + "\": No such file or directory");
  EXPECT_EQ(Read(dir / "victim"), "precious");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));

  // A link planted while the file is being written is found before the rename.
  {
    TAtomicFile file((dir / "late").string());
    file.Write("new", 3);
    // The link is planted after the constructor and Write, so only a check made inside Commit can
    // catch it.
    fs::create_symlink(dir / "victim", dir / "late");
    EXPECT_THROW(file.Commit(), TFileError);
  }
  EXPECT_TRUE(fs::is_symlink(dir / "late"));
  EXPECT_EQ(Read(dir / "victim"), "precious");
  // Five entries remain: victim, link, dangling, folder and the planted late link; the temporary
  // file is gone after the throw.
  EXPECT_EQ(Entries(dir.Path()), 5u);
}

}  // namespace
}  // namespace tw::test
