/*
 * Describes the disable subcommand as data and leaves the rest to the shared operation code, which
 * builds the command, checks for root, calls the tracker method named here and reports its error.
 */
#include "cmd/vxu-ctk/vxu-tracker/disable/disable.h"

#include "cmd/vxu-ctk/vxu-tracker/operation/operation.h"

namespace vxu::ctk::vxu_tracker::disable {

void AddCommand(CLI::App& parent) {
  operation::AddCommand(parent, {.name = "disable",
                                 .usage = "Disable the VXU Tracker",
                                 .usageText = operation::UsageText("disable"),
                                 .hidden = false,
                                 .operation = &vxutracker::vxu_tracker_t::Disable,
                                 .failurePrefix = "Failed to Reset GPU Tracker, Error: "});
}

}  // namespace vxu::ctk::vxu_tracker::disable
