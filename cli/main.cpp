// tarnwick-cli: the Tarnwick engine without windows.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "core/shared/errors.h"

namespace tw::cli {

std::vector<TCommand>& Commands() {
  static std::vector<TCommand> commands;
  return commands;
}

void PrintError(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "tarnwick-cli: %s\n", message.c_str());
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

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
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
