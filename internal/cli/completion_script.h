// The bash completion script of a program, written from its command tree at build time, so that
// a new command or option is completed without a second list to keep.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vxu::cli {

// A script for bash-completion's directory: it completes the visible commands (and their "help"
// commands), the options of the command typed so far, and file names as the values of options
// that take one. `program.get_name()` is the command it completes.
std::string BashCompletionScript(const CLI::App& program);

}  // namespace vxu::cli
