// An operating-system failure on a file: the message names the file, the reason is the system's
// own text for the error.
#pragma once

#include <string>

#include "shared/errors.h"

namespace tw {

class TFileError : public TError {
 public:
  TFileError(const std::string& message, const std::string& reason)
      : TError(message), FReason(reason) {}
  const std::string& Reason() const { return FReason; }

 private:
  std::string FReason;
};

}  // namespace tw
