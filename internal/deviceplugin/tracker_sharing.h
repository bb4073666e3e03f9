// Which VXUs the host's device tracker gives to one container at a time. This is the plugin's one
// view of the tracker: it reads the tracker's state, never changes it, and takes no lock (the
// tracker replaces its state file whole, so a reader sees either the old or the new state).
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

  // True when the tracker holds the VXU with the unique id `uniqueId` ("0x" and hexadecimal
  // digits) and the device nodes `nodes` exclusive. The tracker names devices by index, which
  // changes when another device leaves the host; a device is known by what the tracker recorded
  // of it instead: its unique id (unless the tracker did not know it) and its nodes.
  bool Exclusive(std::string_view uniqueId, const std::vector<std::string>& nodes) const;

  bool operator==(const TrackerSharing&) const = default;

 private:
  struct Recorded {
    std::string uniqueId;  // upper case; empty when unknown
    std::vector<std::string> nodes;
    bool operator==(const Recorded&) const = default;
  };
  std::vector<Recorded> exclusive_;
};

}  // namespace vxu::deviceplugin
