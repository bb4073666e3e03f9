// Running a program to completion without a shell: its standard output and standard error kept in
// memory, a deadline on the whole run, and bounds on what it may write, so that a program that
// hangs or floods its outputs cannot hang or exhaust its caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "internal/base/error.h"

namespace vxu {

struct ChildCommand {
  std::vector<std::string> args;  // the program first, found through PATH when it has no "/"
  std::string Stdout;             // filled in by RunChild
  std::string Stderr;             // filled in by RunChild
  std::chrono::milliseconds deadline = std::chrono::seconds(10);
  // How long the outputs may stay open once the program has exited (held by a child it left).
  std::chrono::milliseconds closeGrace = std::chrono::seconds(1);
  size_t maxOutputBytes = 16 << 20;  // for each of the two outputs
};

// Starts the program with the caller's environment and standard input from /dev/null, in a process
// group of its own, and reads both outputs until it exits; the program is reaped on every path. A
// failure is "exec: no command", "fork/exec <program>: <reason>", "exit status <n>", "signal:
// <name>", "timed out after <deadline>", "output still open <grace> after exit" (a process it left
// holds an output) or "output larger than <n> bytes"; the last three kill the program's process
// group, so that what the program started ends with it.
Result<> RunChild(ChildCommand& command);

}  // namespace vxu
