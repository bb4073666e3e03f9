// What a command of a command-line program does, in terms the program's frame (program.h) can
// report: actions return errors as values, groups show their help, and a command may carry its
// own usage text. CLI11 callbacks cannot return errors; the action's error travels to the frame
// through `RunParse`, never further.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "internal/base/error.h"

namespace vxu::cli {

using Action = std::function<Result<>()>;

// Makes `action` what `command` does when the command line ends at it (when one of its
// subcommands is named, that subcommand's action runs instead). An error fails the run: the frame
// logs it at error level and exits with status 1.
void SetAction(CLI::App& command, Action action);

// `action`, preceded by `before`; a failing `before` is the result and `action` does not run.
// A group whose check guards all of its subcommands wraps each of their actions with it.
Action WithBefore(Action before, Action action);

// A command whose only job is to hold subcommands: named alone, it prints its help and succeeds.
CLI::App& NewGroup(CLI::App& parent, const std::string& name, const std::string& usage);

// The error of a command that ends the program with a plain message on standard error (no log
// line) and exit status 1; an empty message, for a command that has said why on standard output,
// writes nothing.
Error Exit(std::string message);
bool IsExit(const Error& err);

// The usage text shown in the command's help in place of the generated usage line.
void SetUsageText(CLI::App& command, std::string usageText);

// The help of `command` itself (not of a selected subcommand), its usage line naming the whole
// command chain ("vxu-ctk vxu-tracker status").
std::string HelpOf(const CLI::App& command);

// The outermost command (the program) above `command`.
const CLI::App& ProgramOf(const CLI::App& command);

// Runs a parse of the command line; the error of the failing action, if any. Parser errors
// (CLI::ParseError, help and version included) pass through for the frame to handle.
Result<> RunParse(const std::function<void()>& parse);

}  // namespace vxu::cli
