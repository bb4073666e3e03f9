/*
 * Describes the reset subcommand for the shared operation code, which creates the tracker only
 * when the command runs, calls the method given here and puts the failure prefix before any error.
 */
#include "cmd/vxu-ctk/vxu-tracker/reset/reset.h"

#include "cmd/vxu-ctk/vxu-tracker/operation/operation.h"

namespace vxu::ctk::vxu_tracker::reset {

void AddCommand(CLI::App& parent) {
  operation::AddCommand(parent, {.name = "reset",
                                 .usage = "Reset the VXU Tracker",
                                 .usageText = operation::UsageText("reset"),
                                 .hidden = false,
                                 .operation = &vxutracker::vxu_tracker_t::Reset,
                                 .failurePrefix = "Failed to Reset VXU Tracker, Error: "});
}

}  // namespace vxu::ctk::vxu_tracker::reset
