#include "gui/app/install_verbs.h"

#include <sys/capability.h>

#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace tw::gui {

namespace {

const cap_value_t kCaptureCaps[] = {CAP_NET_RAW, CAP_NET_ADMIN};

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
  bool Has(cap_value_t cap, cap_flag_t flag) const {
    cap_flag_value_t v = CAP_CLEAR;
    return FCaps && cap_get_flag(FCaps, cap, flag, &v) == 0 && v == CAP_SET;
  }

 private:
  cap_t FCaps;
};

QString ErrnoText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray FilePath(const QString& program) {
  QString canonical = QFileInfo(program).canonicalFilePath();
  return (canonical.isEmpty() ? program : canonical).toLocal8Bit();
}

}  // namespace

bool CanChangeFileCapabilities() {
  TCaps own(cap_get_proc());
  return own.Has(CAP_SETFCAP, CAP_EFFECTIVE);
}

bool HasCaptureCapabilities(const QString& program) {
  TCaps caps(cap_get_file(FilePath(program).constData()));
  for (cap_value_t c : kCaptureCaps)
    if (!caps.Has(c, CAP_PERMITTED) || !caps.Has(c, CAP_EFFECTIVE)) return false;
  return true;
}

std::vector<TVerbMessage> RunInstallVerb(bool install, const QString& program, bool privileged) {
  if (!privileged) {
    return {{true,
             install ? QStringLiteral("The Tarnwick requires administrative privileges to install.")
                     : QStringLiteral(
                           "The Tarnwick requires administrative privileges to uninstall.")}};
  }
  QByteArray path = FilePath(program);
  if (!QFileInfo(program).isFile())
    return {{false, QStringLiteral("Cannot find the program file %1").arg(program)}};

  errno = 0;
  TCaps current(cap_get_file(path.constData()));
  bool hasAny = false;
  for (cap_value_t c : kCaptureCaps)
    hasAny = hasAny || current.Has(c, CAP_PERMITTED) || current.Has(c, CAP_EFFECTIVE) ||
             current.Has(c, CAP_INHERITABLE);

  if (install) {
    if (HasCaptureCapabilities(program)) return {};
    TCaps wanted(current.Get() ? cap_dup(current.Get()) : cap_init());
    if (!wanted.Get() || cap_set_flag(wanted.Get(), CAP_PERMITTED, 2, kCaptureCaps, CAP_SET) != 0 ||
        cap_set_flag(wanted.Get(), CAP_EFFECTIVE, 2, kCaptureCaps, CAP_SET) != 0 ||
        cap_set_file(path.constData(), wanted.Get()) != 0) {
      return {{false, QStringLiteral("Unable to grant the capture capabilities to %1 (%2)")
                          .arg(program, ErrnoText(errno))}};
    }
    return {};
  }

  if (!hasAny) return {};
  TCaps remaining(cap_dup(current.Get()));
  bool ok = remaining.Get() != nullptr;
  for (cap_flag_t flag : {CAP_PERMITTED, CAP_EFFECTIVE, CAP_INHERITABLE})
    ok = ok && cap_set_flag(remaining.Get(), flag, 2, kCaptureCaps, CAP_CLEAR) == 0;
  if (ok) {
    // Without any capability left the attribute goes away altogether.
    TCaps none(cap_init());
    bool empty = none.Get() && cap_compare(remaining.Get(), none.Get()) == 0;
    ok = cap_set_file(path.constData(), empty ? nullptr : remaining.Get()) == 0;
  }
  if (!ok) {
    return {{false, QStringLiteral("Unable to remove the capture capabilities from %1 (%2)")
                        .arg(program, ErrnoText(errno))}};
  }
  return {};
}

}  // namespace tw::gui
