#include "internal/modifier/tracked_devices.h"

#include <algorithm>
#include <set>

namespace vxu::modifier {

TrackedDevices trackedDevicesOf(const std::vector<qovxu::DeviceInfo>& vxus,
                                const std::vector<InjectedDevice>& injected) {
  std::set<int> indices;
  TrackedDevices tracked;
  for (const auto& device : injected) {
    bool found = false;
    for (int index = 0; index < static_cast<int>(vxus.size()); ++index) {
      const auto& owned = vxus[index].DrmDevices;
      const bool ownsANode = std::ranges::any_of(device.drmNodes, [&](const std::string& node) {
        return std::ranges::find(owned, node) != owned.end();
      });
      if (ownsANode) {
        indices.insert(index);
        found = true;
      }
    }
    if (!found)
      tracked.untracked.push_back(device.busID);
  }
  tracked.indices.assign(indices.begin(), indices.end());
  return tracked;
}

Result<TrackedDevices> TrackedDevicesOf(const std::vector<InjectedDevice>& injected) {
  if (injected.empty())
    return TrackedDevices{};
  // The tracker's own enumeration, so that the indices are the ones its state is keyed by.
  auto enumeration = qovxu::EnumerateWithFS(qovxu::DefaultFileSystem);
  if (!enumeration)
    // Kept as written (capitals and ", Error:"): the tracker reports the same failure in these
    // words.
    return Fail(Errorf("Failed to get VXU info, Error: {}", enumeration.error()));
  auto tracked = trackedDevicesOf(enumeration->Devices, injected);
  tracked.enumeration = std::make_shared<const qovxu::Enumeration>(*std::move(enumeration));
  return tracked;
}

}  // namespace vxu::modifier
