// Which subcommands of a command group a command line can reach, for a group that adds only what
// the line can run: a hook that runc starts on every container names one subcommand of a group,
// and building the group's others would be most of the hook's own start.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vxu::cli {

class Reach {
 public:
  // Every subcommand.
  Reach() = default;
  // Only `subcommand`, the word that follows the group on the command line.
  explicit Reach(std::string subcommand) : only_(std::move(subcommand)) {}

  // Whether the group adds its subcommand `name`. A group asks this of every subcommand it has; a
  // group that never asks adds them all.
  bool Adds(std::string_view name);

  // Whether the group, as built, runs the line `words` (the words after the group's name) as the
  // whole group would: it added everything, or the one subcommand that the first word names, and
  // no later word names another of its subcommands.
  bool Runs(std::span<const std::string> words) const;

 private:
  std::optional<std::string> only_;
  std::vector<std::string> asked_;
};

}  // namespace vxu::cli
