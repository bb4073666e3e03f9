// The host-wide device tracker: which containers hold which VXU devices, and whether each device
// may be shared by several containers or given to one only. Every operation is one short critical
// section under the tracker lock; nothing stays in memory between operations, so `vxu-ctk`, the
// runtime and the containers' poststop hooks can all use it at once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/qovxu/qovxu.h"
#include "internal/vxu-tracker/devices.h"
#include "internal/vxu-tracker/lock.h"
#include "internal/vxu-tracker/output.h"
#include "internal/vxu-tracker/state.h"
#include "internal/vxu-tracker/vxu_list.h"

namespace vxu::vxutracker {

using InitializedCheck = std::function<Result<bool>()>;
using StateInitializer = std::function<Result<>(const DeviceSnapshot& devices)>;
using VXUsListParser = std::function<Result<ParsedVXUsList>(
    const DeviceSnapshot& devices, const std::string& vxus, const MessageSink& output)>;
using StateReader = std::function<Result<TrackerState>()>;
using StateWriter = std::function<Result<>(const TrackerState& data)>;
using DevicesValidator = std::function<Result<bool>(
    const DeviceSnapshot& devices, const std::map<int, qovxu::DeviceInfo>& recorded,
    const MessageSink& output)>;

// The operations reach the state file and the host's devices only through the fields, so any of
// those routines can be replaced (tests replace them to run without /var/log and without
// devices). Each operation enumerates the host's devices at most once and gives its progress and
// failures to `output`, message by message.
struct Tracker {
  std::string vxuTrackerLockFile;
  LockTiming lockWait;
  DeviceSource devices;
  MessageSink output = printToStandardOutput;
  InitializedCheck isVXUTrackerInitialized;
  StateInitializer initializeVXUTracker;
  VXUsListParser parseVXUsList;
  StateReader readVXUTrackerFile;
  StateWriter writeVXUTrackerFile;
  DevicesValidator validateVXUsInfo;

  // Writes a fresh, disabled state (all shared, no holders) over whatever existed.
  Result<> Init() const;
  // Starts enforcing and recording reservations, from a fresh state.
  Result<> Enable() const;
  // Stops enforcing; holders and accessibility are kept.
  Result<> Disable() const;
  // Rebuilds the state from the devices present now, keeping only the enabled flag.
  Result<> Reset() const;
  // Gives the table of devices, their accessibility and their holders, one row per message.
  Result<> ShowStatus() const;
  Result<> MakeVXUsExclusive(const std::string& vxus) const;
  Result<> MakeVXUsShared(const std::string& vxus) const;
  // Records the container against the listed devices and returns the granted indices; while the
  // tracker is disabled, returns the listed indices and records nothing. When some devices are
  // exclusive and busy it fails, but the other devices stay granted: release the container then.
  Result<std::vector<int>> ReserveVXUs(const std::string& vxus,
                                       const std::string& containerId) const;
  // Removes the container once from every device that lists it.
  Result<> ReleaseVXUs(const std::string& containerId) const;
};

// The tracker on this host: lock file "/var/log/vxu-tracker.lock", state file
// "/var/log/vxu-tracker.json", devices from sysfs, messages on standard output.
Tracker NewVXUTracker();

// The routines behind the fields of NewVXUTracker.
Result<bool> isVXUTrackerInitialized();
Result<> initializeVXUTracker(const DeviceSnapshot& devices);
Result<ParsedVXUsList> parseVXUsList(const DeviceSnapshot& devices, const std::string& vxus,
                                     const MessageSink& output);
Result<TrackerState> readVXUTrackerFile();
Result<> writeVXUTrackerFile(const TrackerState& data);
Result<bool> validateVXUsInfo(const DeviceSnapshot& devices,
                              const std::map<int, qovxu::DeviceInfo>& recorded,
                              const MessageSink& output);

// The same tracker with its lock and state files in `dir` and its devices from `devices`: for
// tests and for tools that drive a tracker of a simulated host.
Tracker newVXUTrackerIn(const std::string& dir, DeviceSource devices);

}  // namespace vxu::vxutracker
