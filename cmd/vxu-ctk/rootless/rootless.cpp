#include "cmd/vxu-ctk/rootless/rootless.h"

#include "internal/cli/action.h"

namespace vxu::ctk::rootless {

// Registered so that the command line and its help are complete; its commands come later.
void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Interface>) {
  CLI::App& command = *parent.add_subcommand(
      "rootless", "Provide tools for configuring rootless container runtimes");
  cli::SetAction(command,
                 [] { return Result<>(Fail(Error("vxu-ctk rootless is not available yet"))); });
}

}  // namespace vxu::ctk::rootless
