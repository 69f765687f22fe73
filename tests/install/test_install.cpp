// Installing and packaging as a user does it: cmake --install into a folder, the installed
// programs run from elsewhere, the desktop entry, the AppStream metadata, the manual pages, bash
// completion against the program's own --help, and the Debian package.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/common/test_support.h"

using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// The build tree; cmake --install, the GUI check and cpack all run against it.
const std::string kBuild = TW_BINARY_DIR;

// Wraps a path or argument in single quotes so the shell keeps one with spaces as a single word.
std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// One installation into a folder of its own for the whole program (installing takes a while).
class Installed {
 public:
  // A function-local static, built on the first call, so every Install test shares one
  // installation; a failed one is not retried, and each later test fails with the same output.
  static const Installed& Get() {
    static Installed installed;
    return installed;
  }
  bool Ok() const { return FOk; }
  const std::string& Output() const { return FOutput; }
  // Under DESTDIR, --prefix /usr puts the files at the temporary folder's usr subfolder.
  fs::path Prefix() const { return FDir.Path() / "usr"; }
  fs::path Root() const { return FDir.Path(); }

 private:
  Installed() {
    // Starts at -1, so only an exit status of 0 reported by RunCommand marks the installation
    // good.
    int status = -1;
    // DESTDIR as packagers use it, with the prefix a package has.
    FOutput = RunCommand("DESTDIR=" + Quote(FDir.Path().string()) + " cmake --install " +
                             Quote(kBuild) + " --prefix /usr 2>&1",
                         &status);
    FOk = status == 0;
  }
  TTempDir FDir;
  std::string FOutput;
  bool FOk = false;
};

// Declares `installed` in the calling test, which the test body then uses; fails with cmake's
// output when installing failed, and skips when the build has no command-line program.
#define TW_NEED_INSTALL()                                   \
  const Installed& installed = Installed::Get();            \
  ASSERT_TRUE(installed.Ok()) << installed.Output();        \
  if (!fs::exists(installed.Prefix() / "bin/tarnwick-cli")) \
    GTEST_SKIP() << "tarnwick-cli is not part of this build";

// Looks in the build tree, not the installation, so the GUI's files are expected only when it was
// built.
bool HaveGui() {
  return fs::exists(kBuild + "/gui/tarnwick");
}

// The words of `text` that look like options ("-i", "--interface").
std::set<std::string> Options(const std::string& text) {
  std::set<std::string> options;
  // An option must start a line or follow whitespace or a comma, and group 2 is the option itself:
  // "  -i, --interface NAME" gives "-i" and "--interface", while the "-all" in "owner-all" follows
  // a letter and is not taken.
  static const std::regex option(R"((^|[\s,])(--?[a-z][a-z0-9-]*))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it)
    options.insert((*it)[2]);
  return options;
}

// The commands `tarnwick-cli --help` lists.
std::vector<std::string> Commands(const std::string& cli) {
  const std::string help = RunCommand(Quote(cli) + " --help");
  std::vector<std::string> commands;
  // The help must contain "Subcommands:"; without it, find gives npos and substr throws
  // std::out_of_range.
  std::istringstream in(help.substr(help.find("Subcommands:")));
  std::string line;
  // Skips the heading line itself.
  std::getline(in, line);
  while (std::getline(in, line)) {
    // A command line is indented by exactly two spaces: "  list FILE" is taken, while continuation
    // lines indented further (a space at index 2) and lines shorter than three characters are
    // skipped.
    if (line.size() < 3 || line[0] != ' ' || line[2] == ' ') continue;
    // The length is the distance from index 2 to the next space; with no space, npos - 2 is huge
    // and substr takes the rest of the line.
    commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return commands;
}

// What the completion offers for `line` (the last word is being completed).
std::string Complete(const fs::path& script, const std::string& line) {
  // Emulates bash completion: the script is sourced, `line` arrives as $1 (with "_" as $0) and is
  // split into COMP_WORDS, a trailing space appends an empty word so a new word is completed,
  // COMP_CWORD points at the last word, and _tarnwick_cli's COMPREPLY is printed one per line. For
  // "tarnwick-cli ", COMP_WORDS is ("tarnwick-cli" "") and COMP_CWORD is 1.
  return RunCommand("bash -c 'source " + Quote(script.string()) +
                    "; read -ra COMP_WORDS <<< \"$1\"; [[ $1 == *\" \" ]] && COMP_WORDS+=(\"\"); "
                    "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tarnwick_cli; "
                    "printf \"%s\\n\" \"${COMPREPLY[@]}\"' _ " +
                    Quote(line));
}

}  // namespace

TEST(Install, TheInstalledProgramsRunFromAnywhereWithTheirFilesInPlace) {
  TW_NEED_INSTALL();
  const fs::path usr = installed.Prefix();
  EXPECT_TRUE(fs::exists(usr / "libexec/tarnwick/tarnwick-capture"));
  EXPECT_TRUE(fs::exists(usr / "share/tarnwick/sample.pcap"));
  EXPECT_TRUE(fs::exists(usr / "share/man/man1/tarnwick-cli.1.gz"));
  EXPECT_TRUE(fs::exists(usr / "share/bash-completion/completions/tarnwick-cli"));
  if (HaveGui()) {
    EXPECT_TRUE(fs::exists(usr / "bin/tarnwick"));
    EXPECT_TRUE(fs::exists(usr / "share/applications/tarnwick.desktop"));
    EXPECT_TRUE(fs::exists(usr / "share/metainfo/com.olvanti.tarnwick.metainfo.xml"));
    for (const char* size :
         {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
      // One PNG per hicolor size; each must exist before its header is read.
      const fs::path png = usr / "share/icons/hicolor" / size / "apps/tarnwick.png";
      ASSERT_TRUE(fs::exists(png)) << png;
      std::ifstream in(png, std::ios::binary);
      char magic[8] = {};
      in.read(magic, 8);
      // A PNG signature carries the letters "PNG" at bytes 1 to 3.
      EXPECT_EQ(std::string(magic + 1, 3), "PNG") << png;
    }
    EXPECT_TRUE(fs::exists(usr / "share/icons/hicolor/scalable/apps/tarnwick.svg"));
  }

  // From a folder far from the source and build trees, on the installed sample.
  int status = -1;
  // Run from the root folder, so no relative path can reach the source or build trees.
  const std::string out =
      RunCommand("cd / && " + Quote((usr / "bin/tarnwick-cli").string()) + " list " +
                     Quote((usr / "share/tarnwick/sample.pcap").string()) + " 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << out;
  // rfind at position 0 returning 0 means the output begins with the list's header.
  EXPECT_EQ(out.rfind("N\tTime\t", 0), 0u) << out;
  // More than five newlines: the header plus several frames.
  EXPECT_GT(std::count(out.begin(), out.end(), '\n'), 5) << out;
  // The vendor list is part of the program: vendor names show without any file beside it.
  const std::string decoded =
      RunCommand("cd / && " + Quote((usr / "bin/tarnwick-cli").string()) + " decode " +
                 Quote((usr / "share/tarnwick/sample.pcap").string()) + " --frame 0 2>&1");
  EXPECT_NE(decoded.find("Destination"), std::string::npos) << decoded;
}

TEST(Install, DesktopEntryAndMetadataValidate) {
  TW_NEED_INSTALL();
  if (!HaveGui()) GTEST_SKIP() << "the desktop program is not part of this build";
  const fs::path usr = installed.Prefix();
  int status = -1;
  if (HaveProgram("desktop-file-validate")) {
    const std::string out =
        RunCommand("desktop-file-validate " +
                       Quote((usr / "share/applications/tarnwick.desktop").string()) + " 2>&1",
                   &status);
    EXPECT_EQ(status, 0) << out;
    // The validator's combined output must be empty, not just its status zero.
    EXPECT_EQ(out, "") << "no warnings either";
  } else {
    ADD_FAILURE() << "desktop-file-validate (desktop-file-utils) is not installed";
  }
  if (HaveProgram("appstreamcli")) {
    const std::string out = RunCommand(
        "appstreamcli validate --no-net " +
            Quote((usr / "share/metainfo/com.olvanti.tarnwick.metainfo.xml").string()) + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
  } else {
    ADD_FAILURE() << "appstreamcli (appstream) is not installed";
  }
  std::ifstream entry(usr / "share/applications/tarnwick.desktop");
  const std::string text((std::istreambuf_iterator<char>(entry)), {});
  EXPECT_NE(text.find("\nCategories=Network;Monitor;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=tarnwick\n"), std::string::npos) << text;
}

TEST(Install, ManualPagesRenderWithoutWarnings) {
  TW_NEED_INSTALL();
  if (!HaveProgram("man")) GTEST_SKIP() << "man (man-db) is not installed";
  std::vector<std::string> pages = {"tarnwick-cli"};
  if (HaveGui()) pages.push_back("tarnwick");
  for (const std::string& page : pages) {
    const fs::path file = installed.Prefix() / "share/man/man1" / (page + ".1.gz");
    int status = -1;
    const std::string warnings = RunCommand(
        "MANWIDTH=80 man --warnings -l " + Quote(file.string()) + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 0) << page;
    EXPECT_EQ(warnings, "") << page;
    const std::string text =
        RunCommand("MANWIDTH=80 man -l " + Quote(file.string()) + " 2>/dev/null");
    EXPECT_NE(text.find("NAME"), std::string::npos) << text;
    EXPECT_NE(text.find("CAPTURE RIGHTS"), std::string::npos) << text;
    // A placeholder left unfilled by the build would show here verbatim.
    EXPECT_EQ(text.find("@PROJECT_VERSION@"), std::string::npos) << "the version is filled in";
  }
  // Every command of the program has its entry in the page.
  const std::string cli = RunCommand(
      "MANWIDTH=200 man -l " +
      Quote((installed.Prefix() / "share/man/man1/tarnwick-cli.1.gz").string()) + " 2>/dev/null");
  // At MANWIDTH=200 no entry is wrapped; each command is searched as a line indented by seven
  // spaces with the word followed by a space.
  for (const std::string& command : Commands((installed.Prefix() / "bin/tarnwick-cli").string()))
    EXPECT_NE(cli.find("\n       " + command + " "), std::string::npos) << command;
}

TEST(Install, CompletionOffersEveryCommandAndOptionTheProgramHas) {
  TW_NEED_INSTALL();
  if (!HaveProgram("bash")) GTEST_SKIP() << "bash is not installed";
  const fs::path script = installed.Prefix() / "share/bash-completion/completions/tarnwick-cli";
  const std::string cli = (installed.Prefix() / "bin/tarnwick-cli").string();
  const std::vector<std::string> commands = Commands(cli);
  // A floor of 20 makes a broken parse of --help, which would yield few or no commands, fail here
  // rather than pass vacuously.
  ASSERT_GE(commands.size(), 20u);
  std::set<std::string> offered;
  std::istringstream words(Complete(script, "tarnwick-cli "));
  for (std::string w; words >> w;) offered.insert(w);
  for (const std::string& command : commands) {
    EXPECT_TRUE(offered.count(command)) << command;
    // Each option its --help names (but --help itself) is offered after "command -".
    std::set<std::string> options = Options(RunCommand(Quote(cli) + " " + command + " --help"));
    // Only "-h" is excused; "--help" stays in the set and must be offered.
    options.erase("-h");
    const std::string completed = Complete(script, "tarnwick-cli " + command + " -");
    std::set<std::string> got;
    std::istringstream in(completed);
    for (std::string w; in >> w;) got.insert(w);
    for (const std::string& option : options)
      EXPECT_TRUE(got.count(option)) << command << " " << option << ": offered " << completed;
  }
  // Values: interfaces, the words of a choice.
  EXPECT_NE(Complete(script, "tarnwick-cli capture -i l").find("lo"), std::string::npos);
  // Exact output: order and the trailing newline from printf both count.
  EXPECT_EQ(Complete(script, "tarnwick-cli capture --hardware owner-"),
            "owner-all\nowner-received\n");
  EXPECT_EQ(Complete(script, "tarnwick-cli stats "), "protocols\nhosts\nsizes\nflow\n");
}

TEST(Package, CpackMakesADebWithItsRuntimeDependencies) {
  if (!HaveProgram("cpack") || !HaveProgram("dpkg-deb") || !HaveProgram("dpkg-shlibdeps"))
    GTEST_SKIP() << "cpack, dpkg-deb and dpkg-shlibdeps (dpkg-dev) are needed";
  TTempDir dir;
  int status = -1;
  // cpack runs in the build tree and writes its output into the temporary folder.
  const std::string out = RunCommand(
      "cd " + Quote(kBuild) + " && cpack -G DEB -B " + Quote(dir.Path().string()) + " 2>&1",
      &status);
  ASSERT_EQ(status, 0) << out;
  fs::path deb;
  // If several .deb files appear, the last one the directory iteration yields is used.
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << out;
  EXPECT_EQ(deb.filename().string().rfind("tarnwick_", 0), 0u) << deb;

  const std::string info = RunCommand("dpkg-deb -I " + Quote(deb.string()) + " 2>&1", &status);
  ASSERT_EQ(status, 0) << info;
  // Found by shlibdeps from what the programs link, besides those the scripts need.
  for (const char* package : {"libpcap0.8", "libc6", "libcap2", "libcap2-bin", "passwd"})
    EXPECT_NE(info.find(package), std::string::npos) << package << "\n" << info;
  if (HaveGui()) {
    EXPECT_NE(info.find("libqt6widgets6"), std::string::npos) << info;
  }
  // The control archive's listing names postinst with a leading space.
  EXPECT_NE(info.find(" postinst"), std::string::npos) << info;

  const std::string postinst =
      RunCommand("dpkg-deb --ctrl-tarfile " + Quote(deb.string()) + " | tar -xO ./postinst 2>&1");
  EXPECT_NE(postinst.find("chown root:tarnwick \"$HELPER\""), std::string::npos) << postinst;
  EXPECT_NE(postinst.find("setcap cap_net_raw,cap_net_admin,cap_bpf,cap_perfmon=ep \"$HELPER\""),
            std::string::npos);

  // The content listing has paths with a leading "./", which the searched paths include.
  const std::string files = RunCommand("dpkg-deb -c " + Quote(deb.string()) + " 2>&1");
  for (const char* path :
       {"./usr/bin/tarnwick-cli", "./usr/libexec/tarnwick/tarnwick-capture",
        "./usr/share/man/man1/tarnwick-cli.1.gz", "./usr/share/tarnwick/sample.pcap"})
    EXPECT_NE(files.find(path), std::string::npos) << path << "\n" << files;
}
