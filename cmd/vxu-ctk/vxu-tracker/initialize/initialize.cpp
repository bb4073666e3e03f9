/*
 * Describes the init subcommand for the shared operation code, which runs the tracker method given
 * here after a root check. Being hidden only keeps it out of the help; it can still be called by
 * name.
 */
#include "cmd/vxu-ctk/vxu-tracker/initialize/initialize.h"

#include "cmd/vxu-ctk/vxu-tracker/operation/operation.h"

namespace vxu::ctk::vxu_tracker::initialize {

void AddCommand(CLI::App& parent) {
  operation::AddCommand(parent, {.name = "init",
                                 .usage = "Initialize the VXU Tracker",
                                 .usageText = operation::UsageText("init"),
                                 .hidden = true,
                                 .operation = &vxutracker::vxu_tracker_t::Init,
                                 .failurePrefix = "Failed to Initialize GPU Tracker, Error: "});
}

}  // namespace vxu::ctk::vxu_tracker::initialize
