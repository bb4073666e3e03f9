// Which VXUs the host's device tracker gives to one container at a time. This is the plugin's one
// view of the tracker: it reads the tracker's state, never changes it, and takes no lock (the
// tracker replaces its state file whole, so a reader sees either the old or the new state).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/vxu-tracker/state.h"

namespace vxu::deviceplugin {

class TrackerSharing {
 public:
  // No VXU exclusive: a tracker that was never set up.
  TrackerSharing() = default;
  // An exclusive mark counts only while the tracker is enabled: a disabled tracker refuses no
  // container, so every VXU may then be shared.
  static TrackerSharing FromState(const vxutracker::TrackerState& state);
  // The state of this host's tracker; no state file is a tracker that was never set up. A state
  // that cannot be read is an error (the caller then treats every VXU as shared).
  static Result<TrackerSharing> Read();

  // True when the tracker holds the VXU at `index`, whose unique id is `uniqueId` ("0x" and
  // hexadecimal digits), exclusive. The tracker names devices by index: a mark recorded for
  // another unique id at that index (the devices have changed since the tracker's state was
  // built) does not count.
  bool Exclusive(int index, std::string_view uniqueId) const;

  bool operator==(const TrackerSharing&) const = default;

 private:
  std::map<int, std::string> exclusive_;  // index -> its recorded unique id, upper case
};

}  // namespace vxu::deviceplugin
