// What the helper does to its own process: it keeps no descriptor it was not given, no
// capability once the interface is open, and no way to gain new privileges.
#pragma once

#include <string>

namespace tw::helper {

// Closes every descriptor above 2 but `keep`.
void CloseOtherDescriptors(int keep);

// Drops every capability (permitted, effective, inheritable, ambient) and forbids gaining any
// again (no_new_privs). False with `error` set when the system refused.
bool DropCapabilities(std::string& error);

// The terminal's interrupt and hang-up signals go to the whole process group: the program that
// started the helper decides when capture ends (it closes the stream), so the helper ignores
// them and ends with its parent instead.
void IgnoreTerminalSignals();

}  // namespace tw::helper
