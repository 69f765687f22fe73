/*
 * Restricts the helper's own process through Linux calls: close_range for descriptors, libcap and
 * prctl for capabilities and no_new_privs, and signal() for the terminal's signals.
 */
#include "helper/privileges.h"

#include <signal.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace tw::helper {

void CloseOtherDescriptors(int keep) {
  // The close is done as two ranges around `keep`. With keep 5 it closes 3..4 and then 6 upward;
  // with keep 1 only the range from 3 upward is closed.
  if (keep > 3) close_range(3, static_cast<unsigned>(keep) - 1, 0);
  close_range(static_cast<unsigned>(keep > 2 ? keep + 1 : 3), UINT_MAX, 0);
}

bool DropCapabilities(std::string& error) {
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  cap_t none = cap_init();
  const bool dropped = none && cap_set_proc(none) == 0;
  // errno is saved here because cap_free may change it before the message is built.
  const int saved = errno;
  if (none) cap_free(none);
  if (!dropped) {
    error = std::string("cannot drop the capture rights: ") + std::strerror(saved);
    return false;
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    error = std::string("cannot forbid new privileges: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void IgnoreTerminalSignals() {
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
}

}  // namespace tw::helper
