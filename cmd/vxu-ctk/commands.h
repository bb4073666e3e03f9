// The top-level commands of vxu-ctk, in the order the help lists them.
//
// How a command group plugs in:
//   * The group lives in its own package cmd/vxu-ctk/<group>/ (target cmd_vxu_ctk_<group>, with
//     "-" as "_") and offers exactly one function in <group>/<group>.h:
//
//       namespace vxu::ctk::<group> {
//       void AddCommand(CLI::App& parent, std::shared_ptr<const vxu::logger::Logger> logger);
//       }
//
//     It adds its command to `parent` (add_subcommand, or cli::NewGroup for a command that only
//     holds subcommands), declares options with CLI11 as usual, and gives every command that does
//     something an action with cli::SetAction (internal/cli/action.h). An action returns
//     vxu::Result<>; its error reaches the frame, which logs it with "%v" and exits with status 1.
//     A check that guards a command and all of its subcommands (the root check, a "before" step)
//     wraps each of their actions with cli::WithBefore. cli::Exit(message) ends the program with
//     a plain message on standard error instead of a log line.
//   * The groups rootless, runtime, config and cdi are already listed in `AddCommands` and in this
//     folder's CMakeLists.txt: filling in their packages needs no change here. A new group is one
//     more call in `AddCommands`, with the name its function gives the command (and its target in
//     DEPS of vxu-ctk). The program builds only the group that a command line needs (see
//     cli::Program::AddCommand).
//   * The logger's level is set from the global options before any action runs; actions must not
//     change it.
#pragma once

#include "internal/cli/program.h"

namespace vxu::ctk {

void AddCommands(cli::Program& program);

}  // namespace vxu::ctk
