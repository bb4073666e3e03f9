// The tracker's record of which containers hold which VXU devices and how each device may be used,
// and the one JSON file under /var/log in which every process on the host finds it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/unique_fd.h"
#include "internal/qovxu/qovxu.h"

namespace vxu::vxutracker {

// How many containers may hold a device. Values other than these two are kept as read and shown
// as invalid.
using AccessMode = std::int64_t;
inline constexpr AccessMode SharedAccess = 0;     // any number of containers
inline constexpr AccessMode ExclusiveAccess = 1;  // at most one container

struct DeviceStatus {
  std::string UUID;  // "0x" and the unique id in upper-case hexadecimal, or "" when unknown
  std::string PartitionType;
  AccessMode Accessibility = SharedAccess;
  std::vector<std::string> ContainerIds;  // in the order of reservation; may repeat
  bool operator==(const DeviceStatus&) const = default;
};

// How to ask later whether a holder still exists: the low-level runtime that created it and the
// state root it was given ("" for the runtime's default).
struct ContainerRuntime {
  std::string Runtime;
  std::string Root;
  bool operator==(const ContainerRuntime&) const = default;
};

// Both device maps are keyed by VXU index.
struct TrackerState {
  bool Enabled = false;
  std::map<int, DeviceStatus> VXUsStatus;
  std::map<int, qovxu::DeviceInfo> VXUsInfo;  // the devices when the state was (re)built
  // The runtime of each holder that was recorded when it reserved; written only when there is
  // one, so that a state without them reads and writes as it always has. Readers that do not
  // know the member ignore it (and drop it when they write: its holders are then unknown).
  std::map<std::string, ContainerRuntime> Containers;
};

inline constexpr std::string_view VXUTrackerFile = "/var/log/vxu-tracker.json";

// The file's text: compact JSON, members of each map ordered by the text of their keys, "<", ">"
// and "&" escaped, one line break at the end; "containers" only when there are any.
std::string EncodeVXUTrackerData(const TrackerState& data);
// Reads the first JSON value of `text`; what follows it is ignored. A value of the wrong type
// anywhere is an error, never a silent default. The written form is read by ReadWrittenState;
// every other text by DecodeVXUTrackerDataInAnyForm.
Result<TrackerState> DecodeVXUTrackerData(std::string_view text);
// The general reader through a JSON tree: nulls, repeated members, escapes, and the error texts.
// Reads any text that ReadWrittenState accepts to the same state (the fuzz target checks it).
Result<TrackerState> DecodeVXUTrackerDataInAnyForm(std::string_view text);

// The state file at `path`, reached through its directory: the directory's own path is the
// administrator's and is followed, the file's name never is. Whatever stands in the file's place
// (a symbolic link, a FIFO, a directory) is read as an error, and a write replaces the entry by a
// rename: it never writes through it. One value serves one operation: the directory is opened at
// its first use and kept open until the value goes.
class StateFile {
 public:
  explicit StateFile(std::string path);

  const std::string& Path() const { return path_; }
  // Whether the entry exists (the tracker is initialised): "Error checking file ..." otherwise.
  Result<bool> Exists() const;
  // "Error opening file, Error: ..." or "Failed to decode JSON, Error: ...".
  Result<TrackerState> Read() const;
  // Writes the state to a temporary file beside it and renames that over the entry. A failure
  // names its step ("Error creating temp file", "Error encoding JSON to temp file", "Error syncing
  // temp file", "Error renaming temp file") and leaves the old state and no temporary file; an
  // entry with other hard links, or a bind-mounted one, is refused rather than written in place.
  // SIGINT and SIGTERM wait until the write is over, so a terminated process leaves no
  // temporary file either.
  Result<> Write(const TrackerState& data) const;

 private:
  // The directory's descriptor, or errno of the failure to open it.
  int directory() const;

  std::string path_;
  std::string directoryPath_;
  std::string name_;
  std::string temporaryName_;
  mutable UniqueFd directory_;
};

}  // namespace vxu::vxutracker
