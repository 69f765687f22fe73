// tarnwick-cli: the Tarnwick engine without windows.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <sstream>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "core/shared/errors.h"

namespace tw::cli {

std::vector<TCommand>& Commands() {
  static std::vector<TCommand> commands;
  return commands;
}

namespace {

// The validator of numbers: digits, and with `fraction` an optional decimal fraction.
CLI::Validator NumberValidator(bool fraction) {
  return CLI::Validator(
      [fraction](std::string& text) -> std::string {
        size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        const size_t whole = i;  // digits before any point
        bool ok = whole > 0;
        if (ok && fraction && i < text.size() && text[i] == '.') {
          const size_t digits = ++i;
          while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
          ok = i > digits;
        }
        if (!ok || i != text.size())
          return "\"" + text + "\" is not a number (" +
                 (fraction ? "decimal digits and a decimal point only" : "decimal digits only") +
                 ")";
        // Leading zeros go, the conversion would read "010" as octal; the last digit before the
        // point stays.
        size_t zeros = 0;
        while (zeros + 1 < whole && text[zeros] == '0') ++zeros;
        text.erase(0, zeros);
        return {};
      },
      "");  // the option's type (UINT, FLOAT) says enough in --help
}

}  // namespace

const CLI::Validator& WholeNumber() {
  static const CLI::Validator validator = NumberValidator(false);
  return validator;
}

const CLI::Validator& DecimalNumber() {
  static const CLI::Validator validator = NumberValidator(true);
  return validator;
}

void PrintError(const std::string& message) {
  std::fflush(stdout);
  // Messages quote what they are about (file names, values from files, texts from frames).
  std::fprintf(stderr, "tarnwick-cli: %s\n", EscapedText(message).c_str());
}

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

}  // namespace tw::cli

int main(int argc, char** argv) {
  using namespace tw::cli;
  GuardStandardOutput();
  CLI::App app{"Tarnwick packet capture and protocol analysis, without windows."};
  app.name("tarnwick-cli");
  app.require_subcommand(1);
  app.set_version_flag("--version", "tarnwick-cli 0.1.0");

  auto& commands = Commands();
  std::stable_sort(commands.begin(), commands.end(),
                   [](const TCommand& a, const TCommand& b) { return a.Order < b.Order; });
  std::vector<std::pair<CLI::App*, std::function<int()>>> runners;
  for (auto& command : commands) {
    CLI::App* sub = app.add_subcommand(command.Name, command.Description);
    runners.emplace_back(sub, command.Setup(*sub));
  }

  // Help and the version go to standard output like any listing: through its guarded stream, and
  // a failed write is exit 1 with the reason.
  auto printInfo = [&](const CLI::ParseError& e) {
    std::ostringstream out, err;
    const int code = app.exit(e, out, err);
    const std::string text = out.str();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputs(err.str().c_str(), stderr);
    const std::string outputError = FinishStandardOutput();
    if (outputError.empty()) return code;
    PrintError(outputError);
    return static_cast<int>(kExitFailure);
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return printInfo(e);
  } catch (const CLI::CallForAllHelp& e) {
    return printInfo(e);
  } catch (const CLI::CallForVersion& e) {
    return printInfo(e);
  } catch (const CLI::ParseError& e) {
    PrintError(e.what());
    std::fprintf(stderr, "Run 'tarnwick-cli --help' for the commands and their options.\n");
    return kExitUsage;
  }

  int code = kExitUsage;
  std::string failure;
  try {
    for (auto& [sub, run] : runners)
      if (sub->parsed()) {
        code = run();
        break;
      }
  } catch (const std::exception& e) {
    code = kExitFailure;
    failure = e.what();
    PrintError(failure);
  }
  // Whatever the command printed must have arrived: a full disk is a failure, not a success.
  const std::string outputError = FinishStandardOutput();
  if (!outputError.empty()) {
    if (outputError != failure) std::fprintf(stderr, "tarnwick-cli: %s\n", outputError.c_str());
    return kExitFailure;
  }
  return code;
}
