// The tracker's record of which containers hold which VXU devices and how each device may be used,
// and the one JSON file under /var/log in which every process on the host finds it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/qovxu/qovxu.h"

namespace vxu::vxutracker {

// How many containers may hold a device. Values other than these two are kept as read and shown
// as invalid.
using AccessMode = std::int64_t;
inline constexpr AccessMode sharedAccess = 0;     // any number of containers
inline constexpr AccessMode exclusiveAccess = 1;  // at most one container

struct DeviceStatus {
  std::string UUID;  // "0x" and the unique id in upper-case hexadecimal, or "" when unknown
  std::string PartitionType;
  AccessMode Accessibility = sharedAccess;
  std::vector<std::string> ContainerIds;  // in the order of reservation; may repeat
  bool operator==(const DeviceStatus&) const = default;
};

// Both maps are keyed by VXU index.
struct TrackerState {
  bool Enabled = false;
  std::map<int, DeviceStatus> VXUsStatus;
  std::map<int, qovxu::DeviceInfo> VXUsInfo;  // the devices when the state was (re)built
};

inline constexpr std::string_view vxuTrackerFile = "/var/log/vxu-tracker.json";

// The file's text: compact JSON, members of each map ordered by the text of their keys, "<", ">"
// and "&" escaped, one line break at the end.
std::string encodeVXUTrackerData(const TrackerState& data);
// Reads the first JSON value of `text`; what follows it is ignored. A value of the wrong type
// anywhere is an error, never a silent default. The written form is read by readWrittenState;
// every other text by decodeVXUTrackerDataInAnyForm.
Result<TrackerState> decodeVXUTrackerData(std::string_view text);
// The general reader through a JSON tree: nulls, repeated members, escapes, and the error texts.
// Reads any text that readWrittenState accepts to the same state (the fuzz target checks it).
Result<TrackerState> decodeVXUTrackerDataInAnyForm(std::string_view text);

// The routines behind the tracker's function fields, for a state file at `path`.
Result<bool> isVXUTrackerInitializedAt(const std::string& path);
Result<TrackerState> readVXUTrackerFileAt(const std::string& path);
Result<> writeVXUTrackerFileAt(const std::string& path, const TrackerState& data);

}  // namespace vxu::vxutracker
