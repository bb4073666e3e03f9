/*
 * Registers the hidden release subcommand, which takes a container ID and has the tracker release
 * that container's devices. Parsing fills a shared argument list, and the action, which runs later
 * and requires root, reads it.
 */
#include "cmd/vxu-ctk/vxu-tracker/release/release.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "internal/cli/action.h"
#include "internal/cli/root.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::ctk::vxu_tracker::release {

void AddCommand(CLI::App& parent) {
  CLI::App& command = *parent.add_subcommand("release", "Release VXUs used by a container");
  command.group("");
  cli::SetUsageText(command,
                    "vxu-ctk vxu-tracker release [container_id]\n"
                    "\n"
                    "\tArguments:\n"
                    "\t\tcontainer_id  container ID of the container\n"
                    "\n"
                    "\tExamples:\n"
                    "\t\tvxu-ctk vxu-tracker release "
                    "8e4f0c1d2b3a49567890abcdef1234567890abcdef1234567890abcdef123456");
  // Shared ownership keeps the list alive after this function returns: the option writes to it
  // during parsing and the action reads it afterwards.
  auto arguments = std::make_shared<std::vector<std::string>>();
  command.add_option("container_id", *arguments, "container ID of the container");
  cli::SetAction(command, cli::WithBefore(cli::RequireRoot, [&command, arguments]() -> Result<> {
                   // Without an ID, this prints the whole program's help and succeeds, without
                   // touching the tracker. With several, only the first is used.
                   if (arguments->empty()) {
                     std::cout << cli::HelpOf(cli::ProgramOf(command));
                     return {};
                   }
                   const auto tracker = vxutracker::NewVXUTracker();
                   if (auto released = tracker.ReleaseVXUs(arguments->front()); !released) {
                     return Fail(Errorf("Failed to release GPUs, Error: {}", released.error()));
                   }
                   return {};
                 }));
}

}  // namespace vxu::ctk::vxu_tracker::release
