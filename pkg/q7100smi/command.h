// Running the management tool: a prepared command line run to completion without a shell, its
// standard output and standard error kept in memory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "internal/base/error.h"

namespace vxu::q7100smi {

struct preparedCommand {
  std::vector<std::string> args;  // the program first
  std::string Stdout;
  std::string Stderr;
};

// Runs a prepared command, filling in its output; an error when it cannot be started or does not
// exit with status 0.
using runCmd = std::function<Result<>(preparedCommand&)>;

// Starts the program with the caller's environment and standard input from /dev/null, reads both
// outputs until it exits. A failure is "error running command: %w" around "fork/exec <program>:
// <reason>", "exit status <n>" or "signal: <name>".
Result<> defaultRunCmd(preparedCommand& command);

}  // namespace vxu::q7100smi
