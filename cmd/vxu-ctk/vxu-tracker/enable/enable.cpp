/*
 * Describes the enable subcommand for the shared operation code, which runs the tracker method
 * given here. The tracker's error is appended directly to the failure prefix, hence the prefix's
 * trailing blank.
 */
#include "cmd/vxu-ctk/vxu-tracker/enable/enable.h"

#include "cmd/vxu-ctk/vxu-tracker/operation/operation.h"

namespace vxu::ctk::vxu_tracker::enable {

void AddCommand(CLI::App& parent) {
  operation::AddCommand(parent, {.name = "enable",
                                 .usage = "Enable the VXU Tracker",
                                 .usageText = operation::UsageText("enable"),
                                 .hidden = false,
                                 .operation = &vxutracker::vxu_tracker_t::Enable,
                                 .failurePrefix = "Failed to Reset VXU Tracker, Error: "});
}

}  // namespace vxu::ctk::vxu_tracker::enable
