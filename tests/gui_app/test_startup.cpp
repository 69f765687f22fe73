// The command line, the autostart entry, the install verbs and the instance markers.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/capability.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/gui/gui_test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "gui/app/autostart.h"
#include "gui/app/command_line.h"
#include "gui/app/install_verbs.h"
#include "gui/app/instance_markers.h"
#include "tests/common/test_support.h"

namespace tw::gui {
namespace {

using F = TCommandLineFile;

// As the cases show, only install, uninstall and auto after a single slash or dash count as
// switches, in any letter case and at any position; longer words, a missing prefix, a double dash
// or an attached value do not.
TEST(CommandLine, SwitchesInAnyCaseAndPosition) {
  struct TCase {
    QStringList Args;
    bool Install, Uninstall, Auto;
  } cases[] = {
      {{"/install"}, true, false, false},
      {{"/INSTALL"}, true, false, false},
      {{"-install"}, true, false, false},
      {{"x.cap", "-Uninstall"}, false, true, false},
      {{"/auto", "dump.cap"}, false, false, true},
      {{"-AUTO"}, false, false, true},
      {{"/installer", "install", "--install", "/auto:1"}, false, false, false},
      {{}, false, false, false},
  };
  // SCOPED_TRACE labels each failure with the joined arguments of its case.
  for (const TCase& c : cases) {
    TCommandLine line = ParseCommandLine(c.Args);
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    EXPECT_EQ(line.Install, c.Install);
    EXPECT_EQ(line.Uninstall, c.Uninstall);
    EXPECT_EQ(line.Auto, c.Auto);
  }
}

TEST(CommandLine, FilterAndCaptureFilesInTheirOrder) {
  TCommandLine line = ParseCommandLine({
      "/filter:\"/home/me/my filters/web.xml\"",
      "first.CAP",
      "-FILTER:plain.xml",
      "dump.cap.txt",
      "/auto",
      "second.pcapng",
      "notes.txt",
      "/filter:",
      "third.Pcap",
  });
  // Filters and captures keep their command-line order. Quotes around a filter path are dropped,
  // and "/filter:" with no value still yields an empty filter entry. Files not ending in .cap,
  // .pcap or .pcapng in any case, such as dump.cap.txt and notes.txt, are left out, and so is the
  // /auto switch.
  std::vector<F> expected = {
      {F::Filter, "/home/me/my filters/web.xml"},
      {F::Capture, "first.CAP"},
      {F::Filter, "plain.xml"},
      {F::Capture, "second.pcapng"},
      {F::Filter, ""},
      {F::Capture, "third.Pcap"},
  };
  EXPECT_EQ(line.Files, expected);
  // /auto is recorded as a flag even when it stands among the files.
  EXPECT_TRUE(line.Auto);
}

class Autostart : public ::testing::Test {
 protected:
  QTemporaryDir FDir;
  // Folder is a subfolder that is not yet created; Entry is the path of the program's own entry in
  // it.
  QString Folder() const { return FDir.filePath("autostart"); }
  QString Entry() const { return AutostartEntryPath(Folder()); }
  static QString Read(const QString& path) {
    QFile f(path);
    // A missing file reads as "<missing>", so a comparison fails with visible text instead of an
    // empty string.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
  }
};

TEST_F(Autostart, EntryIsWrittenAndRemovedLeavingOthersAlone) {
  QDir().mkpath(Folder());
  // A second entry in the same folder checks that writing and removing the program's entry leaves
  // other files unchanged byte for byte.
  QFile other(QDir(Folder()).filePath("other.desktop"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("[Desktop Entry]\nExec=other\n");
  other.close();

  ASSERT_TRUE(ApplyAutostart(true, "/opt/tarnwick/bin/tarnwick", Folder()));
  QString text = Read(Entry());
  // The Exec line holds the quoted program path followed by /auto.
  EXPECT_TRUE(text.contains("\nExec=\"/opt/tarnwick/bin/tarnwick\" /auto\n")) << text.toStdString();
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(text.contains("\nType=Application\n"));
  EXPECT_TRUE(IsOwnAutostartEntry(Entry()));

  // Switching off deletes the program's own entry and only that entry.
  ASSERT_TRUE(ApplyAutostart(false, "/opt/tarnwick/bin/tarnwick", Folder()));
  EXPECT_FALSE(QFile::exists(Entry()));
  EXPECT_EQ(Read(other.fileName()), "[Desktop Entry]\nExec=other\n");
  // Switching off with no entry is fine too.
  EXPECT_TRUE(ApplyAutostart(false, "/opt/tarnwick/bin/tarnwick", Folder()));
}

TEST_F(Autostart, AnEntryOfTheSameNameFromElsewhereIsNeverTouched) {
  QDir().mkpath(Folder());
  // A file with the entry's name but another Exec line is not taken as the program's own, so
  // switching on and switching off both return false and leave the file unchanged.
  QFile foreign(Entry());
  ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
  foreign.write("[Desktop Entry]\nExec=someone-else\n");
  foreign.close();
  EXPECT_FALSE(ApplyAutostart(true, "/usr/bin/tarnwick", Folder()));
  EXPECT_FALSE(ApplyAutostart(false, "/usr/bin/tarnwick", Folder()));
  EXPECT_EQ(Read(Entry()), "[Desktop Entry]\nExec=someone-else\n");
}

// Each case checks the single Exec line. The path is wrapped in double quotes. A dollar sign,
// backtick or double quote each gets a backslash, and the file's string escaping doubles it,
// giving two in the text. A backslash becomes four, and % is doubled. A newline is dropped, so the
// path cannot start a second Exec line.
TEST(AutostartText, ProgramPathsAreQuotedForTheExecLine) {
  struct TCase {
    const char* Path;
    const char* Exec;
  } cases[] = {
      {"/usr/bin/tarnwick", "Exec=\"/usr/bin/tarnwick\" /auto"},
      {"/home/a b/tarnwick", "Exec=\"/home/a b/tarnwick\" /auto"},
      {"/x/$HOME`id`\"q\"/t", "Exec=\"/x/\\\\$HOME\\\\`id\\\\`\\\\\"q\\\\\"/t\" /auto"},
      {"/x/back\\slash", "Exec=\"/x/back\\\\\\\\slash\" /auto"},
      {"/x/100%/t", "Exec=\"/x/100%%/t\" /auto"},
      {"/x/line\nExec=evil", "Exec=\"/x/lineExec=evil\" /auto"},
  };
  for (const TCase& c : cases) {
    // Splitting on newlines and keeping the lines that begin with Exec= also proves there is
    // exactly one such line.
    QStringList lines = AutostartEntryText(c.Path).split('\n');
    EXPECT_EQ(lines.filter(QRegularExpression("^Exec=")), QStringList{c.Exec}) << c.Path;
  }
}

// A copy of a small program to change the capabilities of.
// A tree as installed: bin/tarnwick, bin/tarnwick-cli, libexec/tarnwick/tarnwick-capture (all
// copies of `program`, /bin/true unless given).
TInstallTargets InstalledTree(const QTemporaryDir& dir, const QString& group,
                              const QString& program = "/bin/true",
                              const QString& helper = "/bin/true") {
  QDir(dir.path()).mkpath("bin");
  QDir(dir.path()).mkpath("libexec/tarnwick");
  // Only the program and helper copies can be swapped for real binaries; tarnwick-cli is always a
  // copy of /bin/true.
  QFile::copy(program, dir.filePath("bin/tarnwick"));
  QFile::copy("/bin/true", dir.filePath("bin/tarnwick-cli"));
  QFile::copy(helper, dir.filePath("libexec/tarnwick/tarnwick-capture"));
  // The install targets are derived from the program's path alone; the caller then sets the group.
  TInstallTargets targets = InstallTargetsOf(dir.filePath("bin/tarnwick"));
  targets.Group = group;
  return targets;
}

std::string FileCaps(const QString& path) {
  cap_t caps = cap_get_file(path.toLocal8Bit().constData());
  // A file without capabilities, or one whose capabilities cannot be read, gives an empty string,
  // which the tests treat as "no capabilities".
  if (!caps) return "";
  char* text = cap_to_text(caps, nullptr);
  std::string result = text ? text : "";
  cap_free(text);
  cap_free(caps);
  return result;
}

void SetCaps(const QString& path, const char* text) {
  cap_t caps = cap_from_text(text);
  ASSERT_EQ(cap_set_file(path.toLocal8Bit().constData(), caps), 0);
  cap_free(caps);
}

struct stat Stat(const QString& path) {
  struct stat st {};
  // A failing stat leaves the zero-initialised struct, so a missing file shows as uid, gid and
  // mode 0.
  stat(path.toLocal8Bit().constData(), &st);
  return st;
}

// A system group made for the test, removed again with the object (when the test made it).
class TTestGroup {
 public:
  explicit TTestGroup(const QString& name) : FName(name) {
    // Whether the group existed is recorded at construction, so the destructor deletes only a
    // group that was made during the test, such as one the install verb creates.
    FExisted = getgrnam(name.toLocal8Bit().constData()) != nullptr;
  }
  ~TTestGroup() {
    if (!FExisted) test::RunCommand("groupdel " + FName.toStdString() + " 2>/dev/null");
  }
  const QString& Name() const { return FName; }

 private:
  QString FName;
  bool FExisted = false;
};

TEST(InstallVerbs, WithoutPrivilegesOnlyTheWarning) {
  QTemporaryDir dir;
  TInstallTargets targets = InstalledTree(dir, "tarnwick");
  // With the last argument false, each verb returns a single warning and changes nothing; the
  // helper's empty capability text confirms that.
  auto install = RunInstallVerb(true, targets, false);
  ASSERT_EQ(install.size(), 1u);
  EXPECT_TRUE(install[0].Warning);
  EXPECT_EQ(install[0].Text, "The Tarnwick requires administrative privileges to install.");
  auto uninstall = RunInstallVerb(false, targets, false);
  ASSERT_EQ(uninstall.size(), 1u);
  EXPECT_EQ(uninstall[0].Text, "The Tarnwick requires administrative privileges to uninstall.");
  EXPECT_EQ(FileCaps(targets.Helper), "");
}

TEST(InstallVerbs, AnOrdinaryUserMayNotChangeCapabilities) {
  // A non-root run checks directly. As root, capabilities can be changed, so the check runs in a
  // child that has dropped to an unprivileged user.
  if (geteuid() != 0) {
    EXPECT_FALSE(CanChangeFileCapabilities());
    return;
  }
  // As root: check in a child that has become an ordinary user.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group ids are dropped before the user id, because once the user id is no longer root the
    // process could not change its groups. Exit code 2 marks a failed drop and differs from both
    // answers.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    _exit(CanChangeFileCapabilities() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  // Exit code 0 means the unprivileged child found that it could not change capabilities.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(InstallVerbs, TheRightsGoToTheHelperAloneForItsGroup) {
  if (!CanChangeFileCapabilities()) GTEST_SKIP() << "needs root (CAP_SETFCAP)";
  if (!test::HaveProgram("groupadd")) GTEST_SKIP() << "groupadd is not installed";
  QTemporaryDir dir;
  // The group name carries the process id, so concurrent runs do not share a group.
  TTestGroup group(QStringLiteral("twtest%1").arg(getpid()));
  TInstallTargets targets = InstalledTree(dir, group.Name());
  EXPECT_EQ(targets.Helper, dir.filePath("libexec/tarnwick/tarnwick-capture"));
  ASSERT_EQ(targets.Programs.size(), 2);
  // What an older version did: the program files carried the rights.
  SetCaps(targets.Programs[0], "cap_net_raw,cap_net_admin=eip");
  SetCaps(targets.Programs[1], "cap_net_raw,cap_net_admin,cap_sys_time=ep");

  // The second round checks that installing over an installed tree gives the same result and no
  // messages.
  for (int round = 0; round < 2; ++round) {  // installing twice changes nothing
    const auto messages = RunInstallVerb(true, targets, true);
    ASSERT_TRUE(messages.empty()) << messages[0].Text.toStdString();
    const struct group* g = getgrnam(group.Name().toLocal8Bit().constData());
    ASSERT_NE(g, nullptr) << "the group is made when missing";
    const struct stat helper = Stat(targets.Helper);
    EXPECT_EQ(helper.st_uid, 0u);
    EXPECT_EQ(helper.st_gid, g->gr_gid);
    // After install the helper belongs to root and the group with mode 0750, so only root and
    // group members may run it, and it alone holds the capture capabilities.
    EXPECT_EQ(helper.st_mode & 07777, 0750u);
    EXPECT_TRUE(HasCaptureCapabilities(targets.Helper)) << FileCaps(targets.Helper);
    EXPECT_EQ(FileCaps(targets.Programs[0]), "") << "the program never holds them";
    EXPECT_EQ(FileCaps(targets.Programs[1]), "cap_sys_time=ep") << "other rights stay";
  }
  // The install report names the usermod command that adds a user to the group.
  EXPECT_TRUE(InstallVerbReport(true, targets).contains("usermod -aG " + group.Name()));

  EXPECT_TRUE(RunInstallVerb(false, targets, true).empty());
  EXPECT_EQ(FileCaps(targets.Helper), "");
  const struct stat helper = Stat(targets.Helper);
  EXPECT_EQ(helper.st_gid, 0u);
  // Uninstall gives the helper back to group 0 with mode 0755 and clears its capabilities, while
  // the unrelated capability on the program file stays.
  EXPECT_EQ(helper.st_mode & 07777, 0755u);
  EXPECT_EQ(FileCaps(targets.Programs[1]), "cap_sys_time=ep");
  EXPECT_TRUE(RunInstallVerb(false, targets, true).empty()) << "and uninstalling twice";
}

// Installing with a missing helper is an error, not a warning, and names the path; uninstalling
// reports nothing.
TEST(InstallVerbs, AMissingHelperIsAnError) {
  if (!CanChangeFileCapabilities()) GTEST_SKIP() << "needs root (CAP_SETFCAP)";
  TInstallTargets targets;
  targets.Helper = "/nonexistent/libexec/tarnwick/tarnwick-capture";
  targets.Group = "tarnwick";
  auto messages = RunInstallVerb(true, targets, true);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].Warning);
  EXPECT_EQ(messages[0].Text,
            "Cannot find the capture helper /nonexistent/libexec/tarnwick/tarnwick-capture");
  EXPECT_TRUE(RunInstallVerb(false, targets, true).empty()) << "nothing to take away";
}

// The program itself: the verbs end the process without a window, with the privilege warning
// for an ordinary user.
TEST(InstallCourse, TheProgramRunsTheVerbAndExits) {
  std::string program = std::string(TW_BINARY_DIR) + "/gui/tarnwick";
  if (!QFile::exists(QString::fromStdString(program))) GTEST_SKIP() << "tarnwick not built";
  // With the display variables unset the program has no display to open a window on, so the verbs
  // must finish without one.
  const std::string noDisplay = " env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
  if (geteuid() == 0 && test::HaveProgram("setpriv")) {
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    // A build inside a private folder (a fresh clone under mktemp -d) is out of the ordinary
    // user's reach: that user runs a copy from a folder open to all.
    std::string runnable = program;
    QTemporaryDir open;
    // If the unprivileged user cannot execute the built program, it is copied into a temporary
    // folder that others may read and search.
    if (test::RunCommand(asNobody + " test -x " + program + " && echo yes") != "yes\n") {
      ASSERT_TRUE(open.isValid());
      QFile::setPermissions(open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
      runnable = open.path().toStdString() + "/tarnwick";
      ASSERT_TRUE(QFile::copy(QString::fromStdString(program), QString::fromStdString(runnable)));
    }
    int status = -1;
    std::string out = test::RunCommand(asNobody + noDisplay + runnable + " -Install 2>&1", &status);
    // Without privileges the verb exits with a non-zero status and prints the warning, prefixed
    // with the program name.
    EXPECT_NE(status, 0);
    EXPECT_EQ(out, "tarnwick: The Tarnwick requires administrative privileges to install.\n");
    out = test::RunCommand(asNobody + noDisplay + runnable + " /UNINSTALL 2>&1", &status);
    EXPECT_EQ(out, "tarnwick: The Tarnwick requires administrative privileges to uninstall.\n");
  }
  if (!CanChangeFileCapabilities()) GTEST_SKIP() << "granting capabilities needs root";
  if (!test::HaveProgram("groupadd")) GTEST_SKIP() << "groupadd is not installed";
  const std::string helper = std::string(TW_BINARY_DIR) + "/libexec/tarnwick/tarnwick-capture";
  QTemporaryDir dir;
  // The program's own group name is used; an existing group is kept, and one made by the install
  // is deleted afterwards.
  TTestGroup group("tarnwick");  // the program's own group
  TInstallTargets targets = InstalledTree(dir, group.Name(), QString::fromStdString(program),
                                          QString::fromStdString(helper));
  const std::string copy = targets.Programs[0].toStdString();
  int status = -1;
  // The installed copy is run as root, so /install exits with status 0 and prints the same report
  // that InstallVerbReport builds.
  std::string out = test::RunCommand(noDisplay + copy + " /install 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "tarnwick: " + InstallVerbReport(true, targets).toStdString() + "\n");
  EXPECT_TRUE(HasCaptureCapabilities(targets.Helper));
  EXPECT_EQ(FileCaps(targets.Programs[0]), "");
  out = test::RunCommand(noDisplay + copy + " -uninstall 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  // Uninstall takes every capture capability away from the helper.
  EXPECT_FALSE(HasAnyCaptureCapability(targets.Helper));
}

TEST(InstanceMarkers, EveryInstanceHoldsBothNames) {
  QString prefix = QStringLiteral("twtest%1").arg(getpid());
  QString first, second;
  {
    // Held reports that the marker names were taken; a second instance with the same prefix holds
    // them as well.
    TInstanceMarkers one(prefix);
    ASSERT_TRUE(one.Held());
    first = one.Name(0);
    second = one.Name(1);
    // Names start with a slash and end in fixed suffixes; the second contains a backslash as plain
    // text.
    EXPECT_EQ(first, "/" + prefix + "QELXMUTEX");
    EXPECT_EQ(second, "/" + prefix + "Global\\QELXMUTEX");
    // Instances counts the holders of a name and returns -1 once no instance holds it, as the end
    // of the test shows.
    EXPECT_EQ(TInstanceMarkers::Instances(first), 1);
    {
      TInstanceMarkers two(prefix);  // a second instance starts like the first
      EXPECT_TRUE(two.Held());
      EXPECT_EQ(TInstanceMarkers::Instances(first), 2);
      EXPECT_EQ(TInstanceMarkers::Instances(second), 2);
    }
    EXPECT_EQ(TInstanceMarkers::Instances(first), 1);
  }
  EXPECT_EQ(TInstanceMarkers::Instances(first), -1);
  EXPECT_EQ(TInstanceMarkers::Instances(second), -1);
}

}  // namespace
}  // namespace tw::gui
