// The rights live capture needs, where the capture helper that holds them is, and how to tell
// the user what is missing.
//
// Capturing and sending need CAP_NET_RAW and CAP_NET_ADMIN. The programs never hold them
// themselves (unless run as root): the small capture helper tarnwick-capture does, and the
// programs start it when they capture or send. Its rights are granted by the install verbs of
// the desktop program or by the package, to members of the group "tarnwick".
#pragma once

#include <string>
#include <vector>

namespace tw {

// Names of the capture rights this process lacks ("CAP_NET_RAW", "CAP_NET_ADMIN"), empty when
// it holds both.
std::vector<std::string> MissingCaptureRights();

// The helper's file name and the group whose members may run it.
inline constexpr const char* kCaptureHelperName = "tarnwick-capture";
inline constexpr const char* kCaptureGroup = "tarnwick";

// Where the capture helper is: $TARNWICK_CAPTURE_HELPER when set (tests, unusual layouts);
// else InstalledCaptureHelperPath(). Empty when there is none.
std::string CaptureHelperPath();
// The helper that belongs to the running program: ../libexec/tarnwick/tarnwick-capture from
// its folder (so in the build tree and in any installed tree), else the one of the configured
// install prefix; never one named by the environment (the install verbs grant rights to this
// one). Empty when neither exists.
std::string InstalledCaptureHelperPath();
// Where the helper belongs for the running program (the second place above), whether it
// exists or not.
std::string CaptureHelperPathBesideProgram();

// True when this process can capture: it holds the rights, or a capture helper is there to run.
bool CaptureAvailable();

// The sentences for a refused capture. Empty when nothing is missing.
// The process lacks `missing` and no helper was found.
std::string CaptureRightsAdvice(const std::vector<std::string>& missing);
// The helper at `helper` cannot be run by this user (only the group's members may).
std::string HelperNotPermittedAdvice(const std::string& helper);
// The helper at `helper` ran but the system refused it: it has not been granted the rights.
std::string HelperLacksRightsAdvice(const std::string& helper);

// Full path of the running program.
std::string ProgramPath();

}  // namespace tw
