// The "install" and "uninstall" verbs. Install grants the capture rights to the capture helper
// tarnwick-capture alone, as the package does: it creates the system group "tarnwick" when it
// is missing, makes the helper owned by root:tarnwick with mode 0750 (only the group's members
// may run it) and gives it cap_net_raw and cap_net_admin (capturing, sending) and cap_bpf and
// cap_perfmon (the kernel's help in telling which process sent a packet), permitted and
// effective. Uninstall takes them away and leaves the helper root:root 0755; the group stays.
// The program files never carry the rights: both verbs take away any capture capabilities that
// an older version gave them. All of this needs root (CAP_SETFCAP, CAP_CHOWN).
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace tw::gui {

struct TVerbMessage {
  bool Warning = false;  // true: the privilege warning; false: an error
  QString Text;
};

struct TInstallTargets {
  QString Helper;        // the capture helper
  QStringList Programs;  // program files that must not carry the rights (those that exist)
  QString Group;         // whose members may run the helper
};

// The targets of the program file `program`: the helper beside it (../libexec/tarnwick/), else
// the one of the install prefix (never one named by the environment), the program file and
// tarnwick-cli beside it.
TInstallTargets InstallTargetsOf(const QString& program);

// True when this process may change a file's capabilities.
bool CanChangeFileCapabilities();
// True when the file carries all the helper's rights, permitted and effective.
bool HasCaptureCapabilities(const QString& file);
// True when the file carries any of them in any set.
bool HasAnyCaptureCapability(const QString& file);

// Runs the verb; `privileged` is CanChangeFileCapabilities() outside tests. Returns the messages
// to show, one box each (none when everything went well). Capabilities a file holds besides the
// helper's rights are kept.
std::vector<TVerbMessage> RunInstallVerb(bool install, const TInstallTargets& targets,
                                         bool privileged);

// What a successful verb did, for standard output.
QString InstallVerbReport(bool install, const TInstallTargets& targets);

}  // namespace tw::gui
