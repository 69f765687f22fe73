// tarnwick-cli commands register themselves here; each lives in a source file of its own.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace tw::cli {

// Exit codes: 0 success, 1 the work failed (bad file, decode error...), 2 bad usage.
enum TExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

struct TCommand {
  std::string Name;
  std::string Description;
  // Adds the command's options to its subcommand and returns the function that runs it.
  std::function<std::function<int()>(CLI::App& sub)> Setup;
  int Order = 100;  // position in --help
};

std::vector<TCommand>& Commands();

struct TCommandRegistrar {
  explicit TCommandRegistrar(TCommand command) { Commands().push_back(std::move(command)); }
};

// Numbers on the command line: plain decimal digits, with a fraction for DecimalNumber (seconds).
// The conversion alone would take blanks, a sign ("-1" as the largest number), hexadecimal and
// octal ("010" as 8), "inf" and "nan".
const CLI::Validator& WholeNumber();
const CLI::Validator& DecimalNumber();

// Writes "tarnwick-cli: message" to standard error.
void PrintError(const std::string& message);
// True when standard error is a terminal (progress is shown only then).
bool StderrIsTerminal();

}  // namespace tw::cli
