#include "cmd/vxu-ctk/vxu-tracker/vxu_tracker.h"

#include <iostream>
#include <string>
#include <vector>

#include "cmd/vxu-ctk/vxu-tracker/disable/disable.h"
#include "cmd/vxu-ctk/vxu-tracker/enable/enable.h"
#include "cmd/vxu-ctk/vxu-tracker/initialize/initialize.h"
#include "cmd/vxu-ctk/vxu-tracker/release-all/release_all.h"
#include "cmd/vxu-ctk/vxu-tracker/release/release.h"
#include "cmd/vxu-ctk/vxu-tracker/reset/reset.h"
#include "cmd/vxu-ctk/vxu-tracker/status/status.h"
#include "internal/cli/action.h"
#include "internal/cli/root.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::ctk::vxu_tracker {
namespace {

constexpr const char* kUsageText =
    "vxu-ctk vxu-tracker [vxu-ids] [accessibility]\n"
    "    Arguments:\n"
    "        vxu-ids          Comma-separated list of VXU IDs (comma separated list, range "
    "operator, all)\n"
    "        accessibility    Must be either 'exclusive' or 'shared'\n"
    "\t\t\n"
    "\tExamples:\n"
    "        vxu-ctk vxu-tracker 0,1,2 exclusive\n"
    "        vxu-ctk vxu-tracker 0,1-2 shared\n"
    "        vxu-ctk vxu-tracker all shared\n"
    "\n"
    "OR\n"
    "\n"
    "vxu-ctk vxu-tracker [command] [options]";

// The accessibility form: the operations print their own outcome, so the command succeeds
// whatever they return.
Result<> setAccessibility(const CLI::App& command, const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    std::cout << cli::HelpOf(cli::ProgramOf(command));
    return {};
  }
  if (arguments.size() > 2) {
    return Fail(cli::Exit("Error: Missing arguments. Usgae: vxu-tracker <vxu_id> <operation>"));
  }
  const std::string& vxus = arguments[0];
  const std::string operation = arguments.size() > 1 ? arguments[1] : "";
  const auto tracker = vxutracker::NewVXUTracker();
  if (operation == "shared") {
    (void)tracker.MakeVXUsShared(vxus);
  } else if (operation == "exclusive") {
    (void)tracker.MakeVXUsExclusive(vxus);
  } else {
    return Fail(cli::Exit("Error: Invalid operation. Must be 'exclusive' or 'shared"));
  }
  return {};
}

}  // namespace

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger>) {
  CLI::App& command = *parent.add_subcommand("vxu-tracker", "VXU Tracker  related commands");
  cli::SetUsageText(command, kUsageText);
  auto arguments = std::make_shared<std::vector<std::string>>();
  command.add_option("arguments", *arguments, "vxu-ids and accessibility");
  cli::SetAction(command, cli::WithBefore(cli::RequireRoot, [&command, arguments] {
                   return setAccessibility(command, *arguments);
                 }));
  disable::AddCommand(command);
  enable::AddCommand(command);
  initialize::AddCommand(command);
  reset::AddCommand(command);
  release::AddCommand(command);
  release_all::AddCommand(command);
  status::AddCommand(command);
}

}  // namespace vxu::ctk::vxu_tracker
