// The "install" and "uninstall" verbs: grant or remove the capture capabilities of the program
// file (cap_net_raw and cap_net_admin, permitted and effective), so that users who are not root
// can capture. Changing a file's capabilities needs root (CAP_SETFCAP).
#pragma once

#include <QString>
#include <vector>

namespace tw::gui {

struct TVerbMessage {
  bool Warning = false;  // true: the privilege warning; false: an error
  QString Text;
};

// True when this process may change a file's capabilities.
bool CanChangeFileCapabilities();
// True when the file already carries both capture capabilities, permitted and effective.
bool HasCaptureCapabilities(const QString& program);

// Runs the verb on `program`; `privileged` is CanChangeFileCapabilities() outside tests. Returns
// the messages to show, one box each (none when everything went well). Capabilities the file
// holds besides the two capture ones are kept.
std::vector<TVerbMessage> RunInstallVerb(bool install, const QString& program, bool privileged);

}  // namespace tw::gui
