// Running the management tool: a prepared command line run to completion without a shell, its
// standard output and standard error kept in memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "internal/base/error.h"

namespace vxu::q7100smi {

struct preparedCommand {
  std::vector<std::string> args;  // the program first
  std::string Stdout;
  std::string Stderr;
  // The tool answers in milliseconds; one that hangs must not hang its caller.
  std::chrono::milliseconds deadline = std::chrono::seconds(10);
  // How long the outputs may stay open once the program has exited (held by a child it left).
  std::chrono::milliseconds closeGrace = std::chrono::seconds(1);
  size_t maxOutputBytes = 16 << 20;  // for each of the two outputs
};

// Runs a prepared command, filling in its output; an error when it cannot be started or does not
// exit with status 0.
using runCmd = std::function<Result<>(preparedCommand&)>;

// Starts the program with the caller's environment and standard input from /dev/null, reads both
// outputs until it exits. A failure is "error running command: %w" around "fork/exec <program>:
// <reason>", "exit status <n>", "signal: <name>", "timed out after <deadline>" (the program is
// then killed), "output still open <grace> after exit" (a process it left holds an output) or
// "output larger than <n> bytes" (the program is killed).
Result<> defaultRunCmd(preparedCommand& command);

}  // namespace vxu::q7100smi
