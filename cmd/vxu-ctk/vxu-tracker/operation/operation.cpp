/*
 * Builds a tracker subcommand from its description: names, help texts and a pointer to the tracker
 * method to run.
 */
#include "cmd/vxu-ctk/vxu-tracker/operation/operation.h"

#include "internal/cli/action.h"
#include "internal/cli/root.h"

namespace vxu::ctk::vxu_tracker::operation {

void AddCommand(CLI::App& parent, Command command) {
  CLI::App& app = *parent.add_subcommand(command.name, command.usage);
  if (command.hidden)
    app.group("");
  cli::SetUsageText(app, command.usageText);
  // The action runs after this function has returned, so it holds its own copy of the description.
  // The operation pointer is called unchecked and must be set, as its default is null.
  cli::SetAction(app, cli::WithBefore(cli::RequireRoot, [command]() -> Result<> {
                   const auto tracker = vxutracker::NewVXUTracker();
                   if (auto done = (tracker.*command.operation)(); !done) {
                     return Fail(Errorf("{}{}", command.failurePrefix, done.error()));
                   }
                   return {};
                 }));
}

std::string UsageText(const std::string& name) {
  return "vxu-ctk vxu-tracker " + name + " [options]";
}

}  // namespace vxu::ctk::vxu_tracker::operation
