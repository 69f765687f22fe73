/*
 * Applies and checks the capture rights through libcap file capabilities. InstallTargetsOf fixes
 * which files are touched. RunInstallVerb first strips the helper's four capabilities from every
 * program file, then either creates the group, sets ownership and mode and grants the rights, or
 * clears them and resets ownership and mode, collecting failures as messages. TCaps frees each
 * cap_t these functions obtain, FilePath resolves symlinks so the attribute lands on the real
 * file, and InstallVerbReport turns a successful run into text.
 */
#include "gui/app/install_verbs.h"

#include <grp.h>
#include <spawn.h>
#include <sys/capability.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "core/platform/capture_rights.h"

namespace tw::gui {

namespace {

// The helper's rights: capturing and sending, and loading the kernel programs that tell which
// process sent a packet.
const cap_value_t kHelperCaps[] = {CAP_NET_RAW, CAP_NET_ADMIN, CAP_BPF, CAP_PERFMON};
// Must equal the number of entries in kHelperCaps, since cap_set_flag receives this count together
// with the array.
constexpr int kHelperCapCount = 4;

// Owns a cap_t.
class TCaps {
 public:
  explicit TCaps(cap_t caps) : FCaps(caps) {}
  ~TCaps() {
    if (FCaps) cap_free(FCaps);
  }
  TCaps(const TCaps&) = delete;
  TCaps& operator=(const TCaps&) = delete;
  cap_t Get() const { return FCaps; }
  // A null FCaps (no attribute on the file, or a failed read) answers false for every capability
  // and flag.
  bool Has(cap_value_t cap, cap_flag_t flag) const {
    cap_flag_value_t v = CAP_CLEAR;
    return FCaps && cap_get_flag(FCaps, cap, flag, &v) == 0 && v == CAP_SET;
  }
  // True when any of the four helper capabilities is set in the permitted, effective or
  // inheritable set; this decides whether a program file needs stripping.
  bool HasAnyOfOurs() const {
    for (cap_value_t c : kHelperCaps)
      for (cap_flag_t flag : {CAP_PERMITTED, CAP_EFFECTIVE, CAP_INHERITABLE})
        if (Has(c, flag)) return true;
    return false;
  }

 private:
  cap_t FCaps;
};

QString ErrnoText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// canonicalFilePath is empty when the file does not exist; the given path is then used unchanged.
QByteArray FilePath(const QString& file) {
  QString canonical = QFileInfo(file).canonicalFilePath();
  return (canonical.isEmpty() ? file : canonical).toLocal8Bit();
}

// Sets the file's capabilities to its current ones with ours set (grant) or cleared; the
// attribute goes away when nothing is left. False with errno set on failure.
bool ChangeCaps(const QByteArray& path, bool grant) {
  // A file without the attribute gives a null cap_t, and editing starts from the empty set of
  // cap_init; otherwise from a copy, so other capabilities in the attribute survive both grant and
  // removal.
  TCaps current(cap_get_file(path.constData()));
  TCaps wanted(current.Get() ? cap_dup(current.Get()) : cap_init());
  if (!wanted.Get()) return false;
  const cap_flag_value_t value = grant ? CAP_SET : CAP_CLEAR;
  for (cap_flag_t flag : {CAP_PERMITTED, CAP_EFFECTIVE})
    if (cap_set_flag(wanted.Get(), flag, kHelperCapCount, kHelperCaps, value) != 0) return false;
  // Only removal clears the inheritable bits; a grant leaves them as they were.
  if (!grant &&
      cap_set_flag(wanted.Get(), CAP_INHERITABLE, kHelperCapCount, kHelperCaps, CAP_CLEAR) != 0)
    return false;
  TCaps none(cap_init());
  // Compared with an all-clear set: when nothing remains, cap_set_file gets null and removes the
  // attribute instead of writing an empty one.
  const bool empty = none.Get() && cap_compare(wanted.Get(), none.Get()) == 0;
  // Nothing to remove and nothing to write, as when removing from a file that never had the
  // attribute.
  if (empty && !current.Get()) return true;
  return cap_set_file(path.constData(), empty ? nullptr : wanted.Get()) == 0;
}

// The group's id, creating it as a system group when missing. -1 with `error` set on failure.
gid_t EnsureGroup(const QString& name, QString& error) {
  const QByteArray group = name.toLocal8Bit();
  if (const struct group* g = getgrnam(group.constData())) return g->gr_gid;
  // posix_spawnp takes non-const char* arguments, hence the writable arrays.
  char program[] = "groupadd";
  char system[] = "--system";
  char* argv[] = {program, system, const_cast<char*>(group.constData()), nullptr};
  // A fixed PATH, not the caller's environment, decides which groupadd runs.
  char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char* envp[] = {path, nullptr};
  pid_t pid = -1;
  int status = -1;
  const int spawned = posix_spawnp(&pid, program, nullptr, nullptr, argv, envp);
  if (spawned != 0) {
    error = QStringLiteral("Unable to create the group %1 (groupadd: %2)")
                .arg(name, ErrnoText(spawned));
    return static_cast<gid_t>(-1);
  }
  // Retries only when interrupted; if waitpid fails otherwise, status stays -1.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Success is judged by the group existing afterwards, not by groupadd's exit status, so a group
  // created meanwhile also counts.
  const struct group* g = getgrnam(group.constData());
  if (!g) {
    error = QStringLiteral("Unable to create the group %1 (groupadd ended with status %2)")
                .arg(name)
                .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return static_cast<gid_t>(-1);
  }
  return g->gr_gid;
}

}  // namespace

TInstallTargets InstallTargetsOf(const QString& program) {
  TInstallTargets t;
  t.Group = QString::fromLatin1(kCaptureGroup);
  const QFileInfo self(program);
  // For /usr/bin/tarnwick this is /usr/bin/../libexec/tarnwick/ plus the helper name, cleaned
  // below to /usr/libexec/tarnwick/ plus the name.
  const QString beside = self.dir().filePath(QStringLiteral("../libexec/tarnwick/") +
                                             QString::fromLatin1(kCaptureHelperName));
  t.Helper = QFileInfo(beside).isFile() ? QDir::cleanPath(beside)
                                        : QString::fromStdString(InstalledCaptureHelperPath());
  t.Programs << program;
  const QString cli = self.dir().filePath(QStringLiteral("tarnwick-cli"));
  // The CLI is listed only when present; the program itself is always listed.
  if (QFileInfo(cli).isFile()) t.Programs << cli;
  return t;
}

bool CanChangeFileCapabilities() {
  TCaps own(cap_get_proc());
  // Reads this process's own effective set, so the answer depends on CAP_SETFCAP being effective
  // now, not on the user id.
  return own.Has(CAP_SETFCAP, CAP_EFFECTIVE);
}

bool HasCaptureCapabilities(const QString& file) {
  TCaps caps(cap_get_file(FilePath(file).constData()));
  for (cap_value_t c : kHelperCaps)
    if (!caps.Has(c, CAP_PERMITTED) || !caps.Has(c, CAP_EFFECTIVE)) return false;
  return true;
}

bool HasAnyCaptureCapability(const QString& file) {
  TCaps caps(cap_get_file(FilePath(file).constData()));
  return caps.HasAnyOfOurs();
}

std::vector<TVerbMessage> RunInstallVerb(bool install, const TInstallTargets& targets,
                                         bool privileged) {
  // Without the right nothing is attempted, and the single message is a warning rather than an
  // error.
  if (!privileged) {
    return {{true,
             install ? QStringLiteral("The Tarnwick requires administrative privileges to install.")
                     : QStringLiteral(
                           "The Tarnwick requires administrative privileges to uninstall.")}};
  }
  std::vector<TVerbMessage> messages;
  auto fail = [&](const QString& text) { messages.push_back({false, text}); };

  // The program files never keep the rights, whatever happens to the helper.
  for (const QString& program : targets.Programs) {
    // Missing files and files holding none of the four bits are skipped, so a program file is only
    // written when it needs stripping.
    if (!QFileInfo(program).isFile() || !HasAnyCaptureCapability(program)) continue;
    // Cleared so the text shown comes from this attempt.
    errno = 0;
    if (!ChangeCaps(FilePath(program), false))
      fail(QStringLiteral("Unable to remove the capture capabilities from %1 (%2)")
               .arg(program, ErrnoText(errno)));
  }

  // A missing helper is an error only for install; uninstall returns just the program-file
  // messages.
  if (targets.Helper.isEmpty() || !QFileInfo(targets.Helper).isFile()) {
    if (install) {
      fail(QStringLiteral("Cannot find the capture helper %1")
               .arg(targets.Helper.isEmpty()
                        ? QString::fromStdString(CaptureHelperPathBesideProgram())
                        : targets.Helper));
    }
    return messages;
  }
  const QByteArray helper = FilePath(targets.Helper);
  errno = 0;
  if (install) {
    QString error;
    const gid_t group = EnsureGroup(targets.Group, error);
    // Stops here, so without the group the helper's owner, mode and capabilities stay unchanged.
    if (group == static_cast<gid_t>(-1)) {
      fail(error);
      return messages;
    }
    // Ownership first: changing it takes a file's capabilities away.
    if (chown(helper.constData(), 0, group) != 0 || chmod(helper.constData(), 0750) != 0 ||
        !ChangeCaps(helper, true)) {
      fail(QStringLiteral("Unable to grant the capture capabilities to %1 (%2)")
               .arg(targets.Helper, ErrnoText(errno)));
    }
    return messages;
  }
  // Removal runs the other way round: capabilities first, then owner root:root and mode 0755.
  if (!ChangeCaps(helper, false) || chown(helper.constData(), 0, 0) != 0 ||
      chmod(helper.constData(), 0755) != 0) {
    fail(QStringLiteral("Unable to remove the capture capabilities from %1 (%2)")
             .arg(targets.Helper, ErrnoText(errno)));
  }
  return messages;
}

QString InstallVerbReport(bool install, const TInstallTargets& targets) {
  if (!install) {
    // No helper file, no report.
    if (!QFileInfo(targets.Helper).isFile()) return {};
    return QStringLiteral("The capture helper %1 no longer holds the capture rights.")
        .arg(targets.Helper);
  }
  return QStringLiteral(
             "The capture helper %1 now holds the capture rights and captures for the members "
             "of the group %2. Add a user with: sudo usermod -aG %2 USER (it takes effect at the "
             "user's next login).")
      .arg(targets.Helper, targets.Group);
}

}  // namespace tw::gui
