/*
 * Walks the tool's devices for a visitor: an index is turned into a handle, filtered by name and
 * only then passed on, so a failing lookup ends the walk before the skip list is consulted.
 */
#include "pkg/q7100lib/device/device.h"

namespace vxu::q7100lib::device {

Result<> DeviceLib::VisitDevices(const Visitor& visitor) const {
  for (const auto& index : smi_->DeviceGetIndexs()) {
    auto handle = smi_->DeviceGetHandleByIndex(index);
    if (!handle) {
      // Kept as written ("hanlde"): the CDI commands print this text to administrators.
      return Fail(Errorf("error getting device hanlde for index '{}': {}", index, handle.error()));
    }
    // The match is exact and on the whole name, series, blank and vendor together.
    if (options_.skippedDevices.contains((*handle)->GetName()))
      continue;
    if (auto done = visitor(index, std::move(*handle)); !done)
      return Fail(Errorf("error visiting device: {}", done.error()));
  }
  return {};
}

std::shared_ptr<const DeviceLib> New(std::shared_ptr<const q7100smi::ManagementTool> smi,
                                     Options options) {
  return std::make_shared<const DeviceLib>(std::move(smi), std::move(options));
}

}  // namespace vxu::q7100lib::device
