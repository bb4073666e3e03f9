/*
 * Reduces the tracker's status to a map of exclusive marks by device index, plus a flag for a
 * stale record. Ids are put in upper case both when stored and when asked for, so their case does
 * not matter.
 */
#include "internal/deviceplugin/tracker_sharing.h"

#include <algorithm>
#include <cctype>

namespace vxu::deviceplugin {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values, hence the unsigned char.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

}  // namespace

TrackerSharing TrackerSharing::FromStatus(const vxutracker::TrackerStatus& status) {
  TrackerSharing sharing;
  if (!status.initialized || !status.enabled)
    return sharing;
  // A stale record yields the flag and no marks, so Exclusive is false for every index.
  if (!status.devicesValid) {
    sharing.stale_ = true;
    return sharing;
  }
  for (const auto& device : status.devices) {
    if (device.accessibility == vxutracker::ExclusiveAccess)
      sharing.exclusive_.emplace(device.index, upper(device.uuid));
  }
  return sharing;
}

Result<TrackerSharing> TrackerSharing::Read() {
  auto status = vxutracker::NewVXUTracker([](std::string_view) {}).Status();
  if (!status)
    return Fail(status.error());
  return FromStatus(*status);
}

bool TrackerSharing::Exclusive(int index, std::string_view uniqueId) const {
  // A mark stored as "0XAB" matches a query for "0xab", since the query's prefix is raised too.
  const auto mark = exclusive_.find(index);
  // The tracker writes "0x" and upper-case digits, or nothing when it did not know the unique id.
  return mark != exclusive_.end() && (mark->second.empty() || mark->second == upper(uniqueId));
}

}  // namespace vxu::deviceplugin
