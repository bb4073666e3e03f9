#include "cmd/vxu-ctk/runtime/runtime.h"

#include "internal/cli/action.h"

namespace vxu::ctk::runtime {

// Registered so that the command line and its help are complete; its commands come later.
void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Interface>) {
  CLI::App& command = *parent.add_subcommand(
      "runtime", "A collection of runtime-related utilities for the ZMR Container Toolkit");
  cli::SetAction(command,
                 [] { return Result<>(Fail(Error("vxu-ctk runtime is not available yet"))); });
}

}  // namespace vxu::ctk::runtime
