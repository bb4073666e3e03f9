/*
 * Empties the tracker's records by releasing each recorded container through the tracker itself. A
 * pure function first works out the list of releases from the state read, repeats included, and
 * the loop then carries them out one by one.
 */
#include "cmd/vxu-ctk/vxu-tracker/release_all.h"

#include <algorithm>
#include <map>

namespace vxu::ctk::vxu_tracker {

Result<> ReleaseAll(const vxutracker::Tracker& tracker) {
  auto initialized = tracker.isVXUTrackerInitialized();
  if (!initialized)
    return Fail(Errorf("failed to check the tracker state: {}", initialized.error()));
  if (!*initialized)
    return {};
  // Read outside the lock: a container reserved after this read is not among the releases, and
  // every release takes the lock itself.
  auto data = tracker.readVXUTrackerFile();
  if (!data)
    return Fail(Errorf("failed to read the tracker state: {}", data.error()));
  // The first failure ends the loop; releases already made stay in effect.
  for (const auto& id : releasesClearingAll(*data)) {
    if (auto released = tracker.ReleaseVXUs(id); !released)
      return Fail(Errorf("Failed to release GPUs, Error: {}", released.error()));
  }
  return {};
}

std::vector<std::string> releasesClearingAll(const vxutracker::TrackerState& data) {
  std::vector<std::string> order;
  std::map<std::string, size_t> times;
  for (const auto& [index, status] : data.VXUsStatus) {
    std::map<std::string, size_t> onDevice;
    for (const auto& id : status.ContainerIds) {
      if (!times.contains(id) && !onDevice.contains(id))
        order.push_back(id);
      ++onDevice[id];
    }
    // One release clears one occurrence on every device, so the largest count on a single device
    // is enough, not the sum: a, b, a on one device and a on another give a, a, b.
    for (const auto& [id, n] : onDevice)
      times[id] = std::max(times[id], n);
  }
  std::vector<std::string> releases;
  for (const auto& id : order)
    releases.insert(releases.end(), times[id], id);
  return releases;
}

}  // namespace vxu::ctk::vxu_tracker
