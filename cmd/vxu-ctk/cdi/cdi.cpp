#include "cmd/vxu-ctk/cdi/cdi.h"

#include "internal/cli/action.h"

namespace vxu::ctk::cdi {

// Registered so that the command line and its help are complete; its commands come later.
void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Interface>) {
  CLI::App& command = *parent.add_subcommand(
      "cdi", "Provide tools for interacting with Container Device Interface specifications");
  cli::SetAction(command, [] { return Result<>(Fail(Error("vxu-ctk cdi is not available yet"))); });
}

}  // namespace vxu::ctk::cdi
