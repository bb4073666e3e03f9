#include "cmd/vxu-ctk/vxu-tracker/vxu_tracker.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/action.h"
#include "internal/cli/root.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::ctk::vxu_tracker {
namespace {

using vxutracker::Tracker;
using Arguments = std::vector<std::string>;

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

// A command given no arguments prints the program's help, not its own.
void printProgramHelp(const CLI::App& command) {
  std::cout << cli::HelpOf(cli::ProgramOf(command));
}

// Runs one tracker operation on this host; its error is "<failurePrefix><error>".
Result<> runOperation(Result<> (Tracker::*operation)() const, std::string_view failurePrefix) {
  const auto tracker = vxutracker::NewVXUTracker();
  if (auto done = (tracker.*operation)(); !done)
    return Fail(Errorf("{}{}", failurePrefix, done.error()));
  return {};
}

// The accessibility form: the operations print their own outcome, so the command succeeds
// whatever they return.
Result<> setAccessibility(const CLI::App& command, const Arguments& arguments) {
  if (arguments.empty()) {
    printProgramHelp(command);
    return {};
  }
  if (arguments.size() > 2) {
    // Kept as written ("Usgae"): the command's output is matched by administrators' scripts.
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
    // Kept as written, closing quote missing.
    return Fail(cli::Exit("Error: Invalid operation. Must be 'exclusive' or 'shared"));
  }
  return {};
}

Result<> release(const CLI::App& command, const Arguments& arguments) {
  if (arguments.empty()) {
    printProgramHelp(command);
    return {};
  }
  const auto tracker = vxutracker::NewVXUTracker();
  if (auto released = tracker.ReleaseVXUs(arguments.front()); !released)
    return Fail(Errorf("Failed to release GPUs, Error: {}", released.error()));
  return {};
}

// One subcommand of "vxu-ctk vxu-tracker"; each requires root.
struct Subcommand {
  std::string_view name;
  std::string_view help;   // its line in the list of subcommands and its help's first line
  bool hidden;             // left out of the list of subcommands
  std::string_view usage;  // the usage text of its help; CLI11's own when empty
  // The one positional argument it takes and its help; none when empty.
  std::string_view argument;
  std::string_view argumentHelp;
  Result<> (*run)(const CLI::App& command, const Arguments& arguments);
};

// In the order of the help's list. The failure texts are kept as written ("Reset" for disable
// and enable, "GPU"): administrators' scripts match the command's output.
const Subcommand subcommands[] = {
    {.name = "disable",
     .help = "Disable the VXU Tracker",
     .hidden = false,
     .usage = "vxu-ctk vxu-tracker disable [options]",
     .run =
         [](const CLI::App&, const Arguments&) {
           return runOperation(&Tracker::Disable, "Failed to Reset GPU Tracker, Error: ");
         }},
    {.name = "enable",
     .help = "Enable the VXU Tracker",
     .hidden = false,
     .usage = "vxu-ctk vxu-tracker enable [options]",
     .run =
         [](const CLI::App&, const Arguments&) {
           return runOperation(&Tracker::Enable, "Failed to Reset VXU Tracker, Error: ");
         }},
    {.name = "init",
     .help = "Initialize the VXU Tracker",
     .hidden = true,
     .usage = "vxu-ctk vxu-tracker init [options]",
     .run =
         [](const CLI::App&, const Arguments&) {
           return runOperation(&Tracker::Init, "Failed to Initialize GPU Tracker, Error: ");
         }},
    {.name = "reset",
     .help = "Reset the VXU Tracker",
     .hidden = false,
     .usage = "vxu-ctk vxu-tracker reset [options]",
     .run =
         [](const CLI::App&, const Arguments&) {
           return runOperation(&Tracker::Reset, "Failed to Reset VXU Tracker, Error: ");
         }},
    // The poststop hook of every container runs it.
    {.name = "release",
     .help = "Release VXUs used by a container",
     .hidden = true,
     .usage = "vxu-ctk vxu-tracker release [container_id]\n"
              "\n"
              "\tArguments:\n"
              "\t\tcontainer_id  container ID of the container\n"
              "\n"
              "\tExamples:\n"
              "\t\tvxu-ctk vxu-tracker release "
              "8e4f0c1d2b3a49567890abcdef1234567890abcdef1234567890abcdef123456",
     .argument = "container_id",
     .argumentHelp = "container ID of the container",
     .run = release},
    // No container outlives a reboot, but the poststop hooks of those that ran then never ran:
    // the boot unit vxu-tracker-boot.service runs this before the engines start, so that the
    // records of the previous boot hold no device (an exclusive one above all) for ever.
    {.name = "release-all",
     .help = "Release the VXUs of every recorded container (run at boot)",
     .hidden = true,
     .usage = "",
     .run =
         [](const CLI::App&, const Arguments&) {
           return runOperation(&Tracker::ReleaseAll, "Failed to release GPUs, Error: ");
         }},
    {.name = "status",
     .help = "Show Status of VXUs",
     .hidden = false,
     .usage = "vxu-ctk vxu-tracker status [options]",
     .run =
         [](const CLI::App&, const Arguments&) {
           return runOperation(&Tracker::ShowStatus, "Failed to show GPUs status, Error: ");
         }},
};

void addSubcommand(CLI::App& parent, const Subcommand& subcommand) {
  CLI::App& command =
      *parent.add_subcommand(std::string(subcommand.name), std::string(subcommand.help));
  if (subcommand.hidden)
    command.group("");
  if (!subcommand.usage.empty())
    cli::SetUsageText(command, std::string(subcommand.usage));
  auto arguments = std::make_shared<Arguments>();
  if (!subcommand.argument.empty()) {
    command.add_option(std::string(subcommand.argument), *arguments,
                       std::string(subcommand.argumentHelp));
  }
  cli::SetAction(command, cli::WithBefore(cli::RequireRoot, [&command, &subcommand, arguments] {
                   return subcommand.run(command, *arguments);
                 }));
}

}  // namespace

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger>) {
  // Kept as written (two blanks): it is the command's line in the program's help.
  CLI::App& command = *parent.add_subcommand("vxu-tracker", "VXU Tracker  related commands");
  cli::SetUsageText(command, kUsageText);
  auto arguments = std::make_shared<Arguments>();
  command.add_option("arguments", *arguments, "vxu-ids and accessibility");
  cli::SetAction(command, cli::WithBefore(cli::RequireRoot, [&command, arguments] {
                   return setAccessibility(command, *arguments);
                 }));
  for (const Subcommand& subcommand : subcommands)
    addSubcommand(command, subcommand);
}

}  // namespace vxu::ctk::vxu_tracker
