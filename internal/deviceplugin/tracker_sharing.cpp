#include "internal/deviceplugin/tracker_sharing.h"

#include <algorithm>
#include <cctype>

#include "internal/vxu-tracker/tracker.h"

namespace vxu::deviceplugin {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

}  // namespace

TrackerSharing TrackerSharing::FromState(const vxutracker::TrackerState& state) {
  TrackerSharing sharing;
  if (!state.Enabled)
    return sharing;
  for (const auto& [index, status] : state.VXUsStatus) {
    const auto info = state.VXUsInfo.find(index);
    if (status.Accessibility == vxutracker::exclusiveAccess && info != state.VXUsInfo.end())
      sharing.exclusive_.push_back({upper(status.UUID), info->second.DrmDevices});
  }
  return sharing;
}

Result<TrackerSharing> TrackerSharing::Read() {
  auto initialized = vxutracker::isVXUTrackerInitialized();
  if (!initialized)
    return Fail(initialized.error());
  if (!*initialized)
    return TrackerSharing();
  auto state = vxutracker::readVXUTrackerFile();
  if (!state)
    return Fail(state.error());
  return FromState(*state);
}

bool TrackerSharing::Exclusive(std::string_view uniqueId,
                               const std::vector<std::string>& nodes) const {
  // The tracker writes "0x" and upper-case digits, or nothing when it did not know the unique id.
  const std::string recordedForm = upper(uniqueId);
  return std::ranges::any_of(exclusive_, [&](const Recorded& mark) {
    return mark.nodes == nodes && (mark.uniqueId.empty() || mark.uniqueId == recordedForm);
  });
}

}  // namespace vxu::deviceplugin
