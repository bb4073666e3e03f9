// The host-wide device tracker: which containers hold which VXU devices, and whether each device
// may be shared by several containers or given to one only. Every operation is one short critical
// section under the tracker lock; nothing stays in memory between operations, so `vxu-ctk`, the
// runtime and the containers' poststop hooks can all use it at once.
//
// A VXU index is a device's position in the tracker's enumeration (devices.h): whole PCI devices
// and compute partitions, grouped by unique id. It is what the state file is keyed by and what
// administrators and containers name in a device list ("0,2-3"). Callers that hold devices in other
// terms (the device nodes they inject) ask the tracker for the indices: IndicesOf.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/vxu-tracker/devices.h"
#include "internal/vxu-tracker/holders.h"
#include "internal/vxu-tracker/lock.h"
#include "internal/vxu-tracker/output.h"
#include "internal/vxu-tracker/state.h"
#include "internal/vxu-tracker/vxu_list.h"

namespace vxu::vxutracker {

// The cause of the error of an operation that changed nothing (or, for ShowStatus, showed nothing)
// because of its input or the tracker's state; its messages have said why.
extern const Error ErrNothingChanged;

// Where a tracker keeps its record. Each file is reached through its directory and never through
// a symbolic link in its own place.
struct TrackerFiles {
  std::string state{VXUTrackerFile};
  std::string lock{VXUTrackerLockFile};

  // Both files in `dir`, under their usual names: for tests and simulated hosts.
  static TrackerFiles In(const std::string& dir);
};

// One device as the state records it, for readers that change nothing.
struct DeviceAccess {
  int index = 0;
  std::string uuid;
  AccessMode accessibility = SharedAccess;
  std::vector<std::string> containerIds;
};

// What the state says now, read without the lock (the state is only ever replaced whole, so a
// reader sees one state or the next) and without initialising anything.
struct TrackerStatus {
  bool initialized = false;
  bool enabled = false;
  // False when the recorded devices are no longer the host's (or the host's cannot be read): the
  // tracker needs a reset. Checked only when the tracker is enabled.
  bool devicesValid = true;
  std::vector<DeviceAccess> devices;  // by VXU index
};

class Tracker {
 public:
  explicit Tracker(TrackerFiles files, DeviceSource devices = HostDevices(),
                   MessageSink output = PrintToStandardOutput, LockTiming lockWait = {});

  const TrackerFiles& Files() const { return files_; }

  // Writes a fresh, disabled state (all shared, no holders) over whatever existed.
  Result<> Init() const;
  // Starts enforcing and recording reservations, from a fresh state.
  Result<> Enable() const;
  // Stops enforcing; holders and accessibility are kept.
  Result<> Disable() const;
  // Rebuilds the state from the devices present now, keeping only the enabled flag.
  Result<> Reset() const;
  // Gives the table of devices, their accessibility and their holders, one row per message;
  // ErrNothingChanged when the devices changed since the state was built.
  Result<> ShowStatus() const;
  // The device lists of these two are typed by an administrator (vxu_list.h). ErrNothingChanged
  // when the tracker is disabled, its devices changed, or no listed device could be changed.
  Result<> MakeVXUsExclusive(const std::string& vxus) const;
  Result<> MakeVXUsShared(const std::string& vxus) const;

  // The host's devices as this tracker numbers them, read at their first use. A caller that asks
  // for the indices of its devices passes the same snapshot to the reservation, so that both come
  // from one enumeration.
  DeviceSnapshot Devices() const { return DeviceSnapshot(devices_); }

  // Records the container against the devices and returns the granted indices; while the tracker
  // is disabled, returns the indices and records nothing. When some devices are exclusive and
  // busy it fails, but the other devices stay granted: release the container then (the poststop
  // hook "vxu-ctk vxu-tracker release <id>" does it when the container goes).
  //
  // `vxus` as a container gives it in VXU_VISIBLE_DEVICES (vxu_list.h):
  Result<std::vector<int>> ReserveVXUs(const std::string& vxus,
                                       const std::string& containerId) const;
  // Given indices (IndicesOf of the same snapshot gives those of some devices); one that names no
  // device of the snapshot is said and ignored, as an invalid item of a list is. With `runtime`,
  // the state records how to ask later whether the container still exists (Prune).
  Result<std::vector<int>> ReserveVXUs(const DeviceSnapshot& devices,
                                       const std::vector<int>& indices,
                                       const std::string& containerId,
                                       const std::optional<ContainerRuntime>& runtime = {}) const;

  // Removes the container once from every device that lists it; the released indices.
  Result<std::vector<int>> ReleaseVXUs(const std::string& containerId) const;
  // Removes every container from every device in one write, and says what each one held; the
  // accessibility and the enabled flag are kept. Nothing when no device is held.
  Result<> ReleaseAll() const;
  // Releases, in one write, every holder whose runtime says it no longer exists; a holder whose
  // runtime was not recorded, or that cannot be asked, is kept and said. With `dryRun` nothing is
  // released. The holders found gone.
  Result<std::vector<std::string>> Prune(bool dryRun) const;

  // Each device's accessibility and holders, changing nothing (see TrackerStatus); an enabled
  // tracker's devices are checked against `devices`, which a reservation may then use too.
  Result<TrackerStatus> Status(const DeviceSnapshot& devices) const;
  Result<TrackerStatus> Status() const { return Status(Devices()); }
  // Each holder once, from the state alone: no lock and no reading of the host's devices, so that
  // a release hook that only needs the ids costs what reading one small file costs.
  Result<std::vector<std::string>> Holders() const;
  // Whether the tracker enforces reservations (initialised and enabled), from the state alone,
  // like Holders: a release needs none of the host's devices.
  Result<bool> Enforcing() const;

 private:
  // The state as recorded; none while the tracker was never initialised.
  Result<std::optional<TrackerState>> recordedState() const;

  TrackerFiles files_;
  DeviceSource devices_;
  MessageSink output_;
  LockTiming lockWait_;
};

// The tracker on this host: lock file "/var/log/vxu-tracker.lock", state file
// "/var/log/vxu-tracker.json", devices from sysfs, messages to `output`.
Tracker NewVXUTracker(MessageSink output = PrintToStandardOutput);

}  // namespace vxu::vxutracker
