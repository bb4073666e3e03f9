#include "cmd/vxu-ctk/vxu-tracker/vxu_tracker.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/gofmt.h"
#include "internal/cli/action.h"
#include "internal/cli/root.h"
#include "internal/oci/state.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::ctk::vxu_tracker {
namespace {

using vxutracker::Tracker;
using Arguments = std::vector<std::string>;

constexpr const char* usageText =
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

// What one subcommand was given on its command line.
struct Given {
  Arguments arguments;
  bool dryRun = false;
  std::string format = "text";
};

// A command given no arguments prints the program's help, not its own.
void printProgramHelp(const CLI::App& command) {
  std::cout << cli::HelpOf(cli::ProgramOf(command));
}

// The command's failure for an operation's error: an operation that changed nothing because of
// its input or the state has said why on standard output, and only the exit status is added.
Error failureOf(const Error& err, std::string_view failurePrefix) {
  if (Is(err, vxutracker::ErrNothingChanged))
    return cli::Exit("");
  return Errorf("{}{}", failurePrefix, err);
}

// Runs one tracker operation on this host; its error is "<failurePrefix><error>".
Result<> runOperation(Result<> (Tracker::*operation)() const, std::string_view failurePrefix) {
  const auto tracker = vxutracker::NewVXUTracker();
  if (auto done = (tracker.*operation)(); !done)
    return Fail(failureOf(done.error(), failurePrefix));
  return {};
}

// The accessibility form. The operations print their own outcome; one that changed nothing
// (the tracker disabled, no listed device changed) fails the command with status 1.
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
  Result<> done;
  if (operation == "shared") {
    done = tracker.MakeVXUsShared(vxus);
  } else if (operation == "exclusive") {
    done = tracker.MakeVXUsExclusive(vxus);
  } else {
    // Kept as written, closing quote missing.
    return Fail(cli::Exit("Error: Invalid operation. Must be 'exclusive' or 'shared"));
  }
  if (!done)
    return Fail(failureOf(done.error(), ""));
  return {};
}

// Whether this release runs as the poststop hook of the container: the low-level runtime gives
// a hook the container's state on standard input. A hook must not fail for a container that holds
// nothing (one created while the tracker was disabled, say): a failing poststop hook fails the
// engine's removal of the container.
bool runsAsHookOf(const std::string& containerId) {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode)))
    return false;
  struct pollfd input {
    .fd = STDIN_FILENO, .events = POLLIN, .revents = 0
  };
  if (::poll(&input, 1, 1000) != 1 || (input.revents & POLLIN) == 0)
    return false;
  const auto state = oci::ReadContainerState(std::cin);
  return state && state->ID == containerId;
}

// The holder that `given` names: itself, or the one holder whose id begins with it when it is at
// least as long as the short ids engines print. Unknown ids are named as they are.
Result<std::string> holderNamed(const Tracker& tracker, const std::string& given) {
  constexpr size_t shortestPrefix = 12;
  if (given.size() < shortestPrefix)
    return given;
  const auto holders = tracker.Holders();
  if (!holders)
    return given;
  std::vector<std::string> matches;
  for (const auto& id : *holders) {
    if (id == given)
      return given;
    if (id.starts_with(given))
      matches.push_back(id);
  }
  if (matches.size() > 1) {
    return Fail(cli::Exit(
        fmt::format("Error: {} begins the ids of several containers: {}; give more of the id",
                    given, fmt::join(matches, ", "))));
  }
  return matches.empty() ? given : matches.front();
}

Result<> release(const CLI::App& command, const Given& given) {
  if (given.arguments.empty()) {
    printProgramHelp(command);
    return {};
  }
  const auto tracker = vxutracker::NewVXUTracker();
  const auto holder = holderNamed(tracker, given.arguments.front());
  if (!holder)
    return Fail(holder.error());
  const auto released = tracker.ReleaseVXUs(*holder);
  if (!released)
    return Fail(Errorf("Failed to release GPUs, Error: {}", released.error()));
  // Its message ("Released VXUs [] ...") has said that nothing was released.
  if (released->empty() && !runsAsHookOf(*holder))
    return Fail(cli::Exit(""));
  return {};
}

Result<> prune(const Given& given) {
  const auto tracker = vxutracker::NewVXUTracker();
  const auto pruned = tracker.Prune(given.dryRun);
  if (!pruned)
    return Fail(Errorf("Failed to prune VXU Tracker, Error: {}", pruned.error()));
  return {};
}

std::string accessibilityName(vxutracker::AccessMode accessibility) {
  if (accessibility == vxutracker::SharedAccess)
    return "shared";
  if (accessibility == vxutracker::ExclusiveAccess)
    return "exclusive";
  return "invalid";
}

// The status as one JSON object (see the command's usage text), read without waiting for the
// lock and without creating the state; devices that changed since the state was built fail the
// command, as the table's message does.
Result<> printStatusJson() {
  const auto status = vxutracker::NewVXUTracker().Status();
  if (!status)
    return Fail(Errorf("Failed to show GPUs status, Error: {}", status.error()));
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const auto& device : status->devices) {
    devices.push_back({{"index", device.index},
                       {"uuid", device.uuid},
                       {"accessibility", accessibilityName(device.accessibility)},
                       {"containerIds", device.containerIds}});
  }
  const nlohmann::ordered_json out = {{"initialized", status->initialized},
                                      {"enabled", status->enabled},
                                      {"devicesValid", status->devicesValid},
                                      {"devices", std::move(devices)}};
  std::cout << out.dump() << std::endl;
  if (!status->devicesValid)
    return Fail(cli::Exit(""));
  return {};
}

Result<> showStatus(const Given& given) {
  if (given.format == "json")
    return printStatusJson();
  if (given.format != "text")
    return Fail(cli::Exit(
        fmt::format("Error: Invalid format {}. Must be 'text' or 'json'", Quote(given.format))));
  return runOperation(&Tracker::ShowStatus, "Failed to show GPUs status, Error: ");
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
  bool takesDryRun = false;
  bool takesFormat = false;
  Result<> (*run)(const CLI::App& command, const Given& given);
};

// In the order of the help's list. The failure texts are kept as written ("Reset" for disable
// and enable, "GPU"): administrators' scripts match the command's output.
const Subcommand subcommands[] = {
    {.name = "disable",
     .help = "Disable the VXU Tracker",
     .hidden = false,
     .usage = "vxu-ctk vxu-tracker disable [options]",
     .run =
         [](const CLI::App&, const Given&) {
           return runOperation(&Tracker::Disable, "Failed to Reset GPU Tracker, Error: ");
         }},
    {.name = "enable",
     .help = "Enable the VXU Tracker",
     .hidden = false,
     .usage = "vxu-ctk vxu-tracker enable [options]",
     .run =
         [](const CLI::App&, const Given&) {
           return runOperation(&Tracker::Enable, "Failed to Reset VXU Tracker, Error: ");
         }},
    {.name = "init",
     .help = "Initialize the VXU Tracker",
     .hidden = true,
     .usage = "vxu-ctk vxu-tracker init [options]",
     .run =
         [](const CLI::App&, const Given&) {
           return runOperation(&Tracker::Init, "Failed to Initialize GPU Tracker, Error: ");
         }},
    {.name = "reset",
     .help = "Reset the VXU Tracker",
     .hidden = false,
     .usage = "vxu-ctk vxu-tracker reset [options]",
     .run =
         [](const CLI::App&, const Given&) {
           return runOperation(&Tracker::Reset, "Failed to Reset VXU Tracker, Error: ");
         }},
    // The poststop hook of every container runs it; administrators run it for a container that
    // went without it.
    {.name = "release",
     .help = "Release VXUs used by a container",
     .hidden = false,
     .usage = "vxu-ctk vxu-tracker release [container_id]\n"
              "\n"
              "\tArguments:\n"
              "\t\tcontainer_id  container ID of the container, or the first 12 or more of its\n"
              "\t\t              characters when no other holder's ID begins with them\n"
              "\n"
              "\tReleases nothing and exits with status 1 when no VXU is held by the container.\n"
              "\n"
              "\tExamples:\n"
              "\t\tvxu-ctk vxu-tracker release "
              "8e4f0c1d2b3a49567890abcdef1234567890abcdef1234567890abcdef123456\n"
              "\t\tvxu-ctk vxu-tracker release 8e4f0c1d2b3a",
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
         [](const CLI::App&, const Given&) {
           return runOperation(&Tracker::ReleaseAll, "Failed to release GPUs, Error: ");
         }},
    {.name = "prune",
     .help = "Release the VXUs of containers that no longer exist",
     .hidden = false,
     .usage =
         "vxu-ctk vxu-tracker prune [--dry-run]\n"
         "\n"
         "\tAsks the low-level runtime that created each holder whether the container still\n"
         "\texists, and releases the VXUs of those that do not (their engine was killed, or\n"
         "\tthe host lost power, before their poststop hook ran). A holder whose runtime was\n"
         "\tnot recorded when it reserved, or that its runtime cannot tell, is kept and named.",
     .takesDryRun = true,
     .run = [](const CLI::App&, const Given& given) { return prune(given); }},
    {.name = "status",
     .help = "Show Status of VXUs",
     .hidden = false,
     .usage = "vxu-ctk vxu-tracker status [options]\n"
              "\n"
              "\t--format json prints one JSON object on one line, read without creating the\n"
              "\tstate:\n"
              "\t\t{\"initialized\": bool, \"enabled\": bool, \"devicesValid\": bool,\n"
              "\t\t \"devices\": [{\"index\": int, \"uuid\": string,\n"
              "\t\t               \"accessibility\": \"shared\"|\"exclusive\"|\"invalid\",\n"
              "\t\t               \"containerIds\": [string, ...]}, ...]}\n"
              "\tdevicesValid is false (and the exit status 1) when the devices changed since\n"
              "\tthe tracker was reset.",
     .takesFormat = true,
     .run = [](const CLI::App&, const Given& given) { return showStatus(given); }},
};

void addSubcommand(CLI::App& parent, const Subcommand& subcommand) {
  CLI::App& command =
      *parent.add_subcommand(std::string(subcommand.name), std::string(subcommand.help));
  if (subcommand.hidden)
    command.group("");
  if (!subcommand.usage.empty())
    cli::SetUsageText(command, std::string(subcommand.usage));
  auto given = std::make_shared<Given>();
  if (!subcommand.argument.empty()) {
    command.add_option(std::string(subcommand.argument), given->arguments,
                       std::string(subcommand.argumentHelp));
  }
  if (subcommand.takesDryRun)
    command.add_flag("--dry-run", given->dryRun, "Name the holders to release, release none");
  if (subcommand.takesFormat)
    command.add_option("--format", given->format, "Output format: text or json");
  cli::SetAction(command, cli::WithBefore(cli::RequireRoot, [&command, &subcommand, given] {
                   return subcommand.run(command, *given);
                 }));
}

}  // namespace

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger>, cli::Reach& reach) {
  // Kept as written (two blanks): it is the command's line in the program's help.
  CLI::App& command = *parent.add_subcommand("vxu-tracker", "VXU Tracker  related commands");
  cli::SetUsageText(command, usageText);
  auto arguments = std::make_shared<Arguments>();
  command.add_option("arguments", *arguments, "vxu-ids and accessibility");
  cli::SetAction(command, cli::WithBefore(cli::RequireRoot, [&command, arguments] {
                   return setAccessibility(command, *arguments);
                 }));
  for (const Subcommand& subcommand : subcommands) {
    if (reach.Adds(subcommand.name))
      addSubcommand(command, subcommand);
  }
}

}  // namespace vxu::ctk::vxu_tracker
