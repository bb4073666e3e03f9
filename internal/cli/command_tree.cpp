/*
 * Flattens a CLI11 command tree into a list, parents before children, so index 0 of `WalkCommands`
 * is the program itself, and splits a command's options into named and positional ones. The nodes
 * and option lists hold pointers into the `CLI::App`, which must outlive them.
 */
#include "internal/cli/command_tree.h"

namespace vxu::cli {
namespace {

void walk(const CLI::App& command, std::vector<std::string> path, bool hidden,
          std::vector<CommandNode>& out) {
  out.push_back({.command = &command, .path = path, .hidden = hidden});
  // In CLI11 a subcommand without a name is an option group, not a word that can be typed.
  const auto subcommands = command.get_subcommands(
      [](const CLI::App* sub) { return !sub->get_name().empty() && !IsHelpCommand(*sub); });
  for (const CLI::App* sub : subcommands) {
    auto subPath = path;
    subPath.push_back(sub->get_name());
    // Hiding is inherited: a listed command below a hidden group is still marked hidden.
    walk(*sub, std::move(subPath), hidden || sub->get_group().empty(), out);
  }
}

}  // namespace

std::vector<CommandNode> WalkCommands(const CLI::App& program) {
  std::vector<CommandNode> nodes;
  walk(program, {}, false, nodes);
  return nodes;
}

std::vector<const CLI::Option*> NamedOptions(const CLI::App& command, bool withHelp) {
  const CLI::Option* help = command.get_help_ptr();
  return command.get_options([help, withHelp](const CLI::Option* option) {
    return option->nonpositional() && (withHelp || option != help);
  });
}

std::vector<const CLI::Option*> PositionalArguments(const CLI::App& command) {
  return command.get_options([](const CLI::Option* option) { return !option->nonpositional(); });
}

bool TakesValue(const CLI::Option& option) {
  // A flag expects no items, so its maximum is 0.
  return option.get_items_expected_max() > 0;
}

std::vector<std::string> TypedNames(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const auto& name : option.get_snames())
    names.push_back("-" + name);
  for (const auto& name : option.get_lnames())
    names.push_back("--" + name);
  return names;
}

bool IsHelpCommand(const CLI::App& command) {
  // The parent check keeps a program that is itself called "help" from matching.
  return command.get_name() == "help" && command.get_parent() != nullptr;
}

}  // namespace vxu::cli
