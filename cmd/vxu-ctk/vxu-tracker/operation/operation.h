// A tracker subcommand that runs one operation of the tracker on this host, as root only, and
// reports the operation's error with the subcommand's own wording.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "internal/base/error.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::ctk::vxu_tracker::operation {

struct Command {
  std::string name;
  std::string usage;
  std::string usageText;
  bool hidden = false;
  Result<> (vxutracker::vxu_tracker_t::*operation)() const = nullptr;
  std::string failurePrefix;  // the error is "<failurePrefix><operation's error>"
};

void AddCommand(CLI::App& parent, Command command);

// The subcommand's usage text, with the wording every tracker subcommand shares.
std::string UsageText(const std::string& name);

}  // namespace vxu::ctk::vxu_tracker::operation
