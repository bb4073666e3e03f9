/*
 * Describes the status subcommand for the shared operation code, which requires root for it as for
 * the others. That code prints nothing on success, so any status output has to come from the
 * tracker method.
 */
#include "cmd/vxu-ctk/vxu-tracker/status/status.h"

#include "cmd/vxu-ctk/vxu-tracker/operation/operation.h"

namespace vxu::ctk::vxu_tracker::status {

void AddCommand(CLI::App& parent) {
  operation::AddCommand(parent, {.name = "status",
                                 .usage = "Show Status of VXUs",
                                 .usageText = operation::UsageText("status"),
                                 .hidden = false,
                                 .operation = &vxutracker::vxu_tracker_t::ShowStatus,
                                 .failurePrefix = "Failed to show GPUs status, Error: "});
}

}  // namespace vxu::ctk::vxu_tracker::status
