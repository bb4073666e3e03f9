// Which VXUs the host's device tracker gives to one container at a time. This is the plugin's one
// view of the tracker: its read-only status, which takes no lock and changes nothing.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::deviceplugin {

class TrackerSharing {
 public:
  // No VXU exclusive: a tracker that was never set up.
  TrackerSharing() = default;
  // An exclusive mark counts only while the tracker is enabled (a disabled tracker refuses no
  // container) and its record of the devices is still the host's (otherwise it refuses every
  // container until it is reset, and its indices may name other devices).
  static TrackerSharing FromStatus(const vxutracker::TrackerStatus& status);
  // The status of this host's tracker. A state that cannot be read is an error (the caller then
  // treats every VXU as shared).
  static Result<TrackerSharing> Read();

  // True when the tracker holds the VXU at `index`, whose unique id is `uniqueId` ("0x" and
  // hexadecimal digits), exclusive; a mark recorded for another unique id does not count.
  bool Exclusive(int index, std::string_view uniqueId) const;
  // True when the enabled tracker's record of the devices is no longer the host's.
  bool Stale() const { return stale_; }

  bool operator==(const TrackerSharing&) const = default;

 private:
  std::map<int, std::string> exclusive_;  // index -> its recorded unique id, upper case
  bool stale_ = false;
};

}  // namespace vxu::deviceplugin
