// The "install" and "uninstall" courses of the program: run before any window exists, they
// grant or take away the capture helper's rights (install_verbs.h), say what they did on
// standard output or show what went wrong, and end the process.
#pragma once

#include <optional>

namespace tw::gui {

// When the command line holds the "install" or "uninstall" switch: runs that verb, shows each
// message in its own box (and on standard error; only there when no display is at hand) and
// returns the process's exit code (0, or 1 when something failed). Otherwise nullopt, and the
// normal start goes on. Call before the application object exists.
std::optional<int> RunInstallCourse(int argc, char** argv);

}  // namespace tw::gui
