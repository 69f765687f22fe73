// Errors of the engine. Every failure carries the message the user reads.
#pragma once

#include <stdexcept>
#include <string>

namespace tw {

// Base of every error the engine raises on purpose; what() is the user's message.
class TError : public std::runtime_error {
 public:
  explicit TError(const std::string& message) : std::runtime_error(message) {}
};

// A decoder found too few bytes or an impossible field; DecodeFrame turns it into the error node.
class TDecodeError : public TError {
 public:
  using TError::TError;
};

// A result code of the capture layer turned into its text (CheckSdkResult).
class TSdkError : public TError {
 public:
  TSdkError(int code, const std::string& message) : TError(message), FCode(code) {}
  int Code() const { return FCode; }

 private:
  int FCode;
};

// An operating-system failure on a file: the message names the file, the reason is the system's
// own text for the error.
class TFileError : public TError {
 public:
  TFileError(const std::string& message, const std::string& reason)
      : TError(message), FReason(reason) {}
  const std::string& Reason() const { return FReason; }

 private:
  std::string FReason;
};

}  // namespace tw
