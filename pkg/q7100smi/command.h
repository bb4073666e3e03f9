// Running the management tool: a prepared command line run to completion without a shell, its
// standard output and standard error kept in memory.
#pragma once

#include <functional>

#include "internal/base/child_process.h"
#include "internal/base/error.h"

namespace vxu::q7100smi {

// Runs a prepared command, filling in its output; an error when it cannot be started or does not
// exit with status 0. The tool answers in milliseconds; the command's deadline (10 s by default)
// keeps one that hangs from hanging its caller.
using CommandRunner = std::function<Result<>(ChildCommand&)>;

// RunChild, its failure as "error running command: %w" around RunChild's error.
Result<> DefaultRunCmd(ChildCommand& command);

}  // namespace vxu::q7100smi
