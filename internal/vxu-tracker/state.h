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
using accessibility = std::int64_t;
inline constexpr accessibility sharedAccess = 0;     // any number of containers
inline constexpr accessibility exclusiveAccess = 1;  // at most one container

struct vxu_status_t {
  std::string UUID;  // "0x" and the unique id in upper-case hexadecimal, or "" when unknown
  std::string PartitionType;
  accessibility Accessibility = sharedAccess;
  std::vector<std::string> ContainerIds;  // in the order of reservation; may repeat
  bool operator==(const vxu_status_t&) const = default;
};

// Both maps are keyed by VXU index.
struct vxu_tracker_data_t {
  bool Enabled = false;
  std::map<int, vxu_status_t> VXUsStatus;
  std::map<int, qovxu::DeviceInfo> VXUsInfo;  // the devices when the state was (re)built
};

inline constexpr std::string_view vxuTrackerFile = "/var/log/vxu-tracker.json";

// The file's text: compact JSON, members of each map ordered by the text of their keys, "<", ">"
// and "&" escaped, one line break at the end.
std::string encodeVXUTrackerData(const vxu_tracker_data_t& data);
// Reads the first JSON value of `text`; what follows it is ignored. A value of the wrong type
// anywhere is an error, never a silent default.
Result<vxu_tracker_data_t> decodeVXUTrackerData(std::string_view text);

// The routines behind the tracker's function fields, for a state file at `path`.
Result<bool> isVXUTrackerInitializedAt(const std::string& path);
Result<vxu_tracker_data_t> readVXUTrackerFileAt(const std::string& path);
Result<> writeVXUTrackerFileAt(const std::string& path, const vxu_tracker_data_t& data);

}  // namespace vxu::vxutracker
