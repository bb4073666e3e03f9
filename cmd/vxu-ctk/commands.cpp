/*
 * Registers the command groups of the program, each as a name with the function that builds it.
 * The function is passed, not called, so the program can build just the group a command line
 * needs.
 */
#include "cmd/vxu-ctk/commands.h"

#include "cmd/vxu-ctk/cdi/cdi.h"
#include "cmd/vxu-ctk/config/config.h"
#include "cmd/vxu-ctk/hook/hook.h"
#include "cmd/vxu-ctk/info/info.h"
#include "cmd/vxu-ctk/rootless/rootless.h"
#include "cmd/vxu-ctk/runtime/runtime.h"
#include "cmd/vxu-ctk/vxu-tracker/vxu_tracker.h"

namespace vxu::ctk {

// Each name must equal the one the group's own function gives its command.
void AddCommands(cli::Program& program) {
  program.AddCommand({.name = "rootless", .add = rootless::AddCommand});
  // Given no arguments, the group and its release print the program's help.
  program.AddCommand(
      {.name = "vxu-tracker", .add = vxu_tracker::AddCommand, .showsProgramHelp = true});
  program.AddCommand({.name = "runtime", .add = runtime::AddCommand});
  program.AddCommand({.name = "config", .add = config::AddCommand});
  program.AddCommand({.name = "hook", .add = hook::AddCommand});
  program.AddCommand({.name = "cdi", .add = cdi::AddCommand});
  program.AddCommand({.name = "info", .add = info::AddCommand});
}

}  // namespace vxu::ctk
