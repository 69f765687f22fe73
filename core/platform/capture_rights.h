// The rights live capture needs, and how to tell the user which are missing.
#pragma once

#include <string>
#include <vector>

namespace tw {

// Names of the capture rights this process lacks ("CAP_NET_RAW", "CAP_NET_ADMIN"), empty when
// it holds both.
std::vector<std::string> MissingCaptureRights();

// The sentence for a refused capture: which rights are missing and how to grant them to the
// running program. Empty when nothing is missing.
std::string CaptureRightsAdvice(const std::vector<std::string>& missing);

// Full path of the running program.
std::string ProgramPath();

}  // namespace tw
