// A program's commands as its documentation and its completion script see them: the build
// writes the man page and the bash completion of a program from this walk, so neither can list a
// command or an option that the program does not have.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace vxu::cli {

struct CommandNode {
  const CLI::App* command = nullptr;
  std::vector<std::string> path;  // the words that select it, the program's name excluded
  bool hidden = false;            // left out of the help (itself or a group above it)
};

// The program, then every command below it, depth first in the order the help lists them. The
// "help" commands of the frame are left out: `IsHelpCommand` tells them apart for callers that
// want them.
std::vector<CommandNode> WalkCommands(const CLI::App& program);

// The options of `command` that are typed by name (positional arguments left out), in the order
// they were declared; the help flag only when `withHelp`.
std::vector<const CLI::Option*> NamedOptions(const CLI::App& command, bool withHelp);

// The command's positional arguments, in order.
std::vector<const CLI::Option*> PositionalArguments(const CLI::App& command);

// Whether the option is typed with a value ("--output FILE") rather than alone ("--debug").
bool TakesValue(const CLI::Option& option);

// "-d", "--debug": every name of the option as it is typed.
std::vector<std::string> TypedNames(const CLI::Option& option);

// The frame's "help [command]" subcommand, present in every command that has subcommands.
bool IsHelpCommand(const CLI::App& command);

}  // namespace vxu::cli
