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
    if (status.Accessibility == vxutracker::exclusiveAccess)
      sharing.exclusive_.emplace(index, upper(status.UUID));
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

bool TrackerSharing::Exclusive(int index, std::string_view uniqueId) const {
  const auto mark = exclusive_.find(index);
  if (mark == exclusive_.end())
    return false;
  // The tracker writes "0x" and upper-case digits, or nothing when it did not know the unique id.
  return mark->second.empty() || mark->second == upper(uniqueId);
}

}  // namespace vxu::deviceplugin
