#include "internal/vxu-tracker/tracker.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "internal/base/gofmt.h"

namespace vxu::vxutracker {
namespace {

enum class devicesRead { whenNeeded, beforeLock };

// The common frame of every operation: the one view of the host's devices, the lock around it,
// the signal handler that gives the lock back, and every exception turned into the operation's
// error. The lock is released when the handle goes out of scope, by whatever path.
template <typename Body>
auto underLock(const vxu_tracker_t& tracker, std::string_view lockName, std::string_view operation,
               Body body, devicesRead when = devicesRead::whenNeeded)
    -> decltype(body(std::declval<const deviceSnapshot&>())) {
  try {
    const deviceSnapshot devices(tracker.devices);
    // The lock guards the state file, not the host's devices: an operation that needs them in
    // any case reads them before it waits, which keeps the time it holds the lock short.
    if (when == devicesRead::beforeLock)
      devices.read();
    auto lock = acquireLock(tracker.vxuTrackerLockFile, tracker.lockWait);
    if (!lock)
      return Fail(Errorf("{} lock failed: {}", lockName, lock.error()));
    setupSignalHandler(lock->get());
    return body(devices);
  } catch (const std::exception& err) {
    return Fail(Errorf("Panic in {}: {}", operation, err.what()));
  } catch (...) {
    return Fail(Errorf("Panic in {}: unknown exception", operation));
  }
}

Result<bool> checkInitialized(const vxu_tracker_t& tracker) {
  auto initialized = tracker.isVXUTrackerInitialized();
  if (!initialized) {
    say(tracker.output, "Failed to check if VXU Tracker is initialized, Error:{}\n",
        initialized.error());
  }
  return initialized;
}

// A tracker that was never initialised is initialised (disabled) before its first use.
Result<> initializeIfNeeded(const vxu_tracker_t& tracker, const deviceSnapshot& devices,
                            bool initialized) {
  if (initialized)
    return {};
  return tracker.initializeVXUTracker(devices);
}

Result<> ensureInitialized(const vxu_tracker_t& tracker, const deviceSnapshot& devices) {
  const auto initialized = checkInitialized(tracker);
  if (!initialized)
    return Fail(initialized.error());
  return initializeIfNeeded(tracker, devices, *initialized);
}

using reporter = std::function<void(const Error&)>;

// Reads the state; a failure is reported in the operation's words before it is returned.
Result<vxu_tracker_data_t> readState(const vxu_tracker_t& tracker, const reporter& report) {
  auto data = tracker.readVXUTrackerFile();
  if (!data)
    report(data.error());
  return data;
}

reporter statusUnreadable(const messageSink& output) {
  return [&output](const Error& err) {
    say(output, "Failed to show VXU Tracker status, Error: {}\n", err);
  };
}

// The state of an enabled tracker whose recorded devices are still the host's. Empty when the
// operation ends here with success: the tracker is disabled or its devices changed, and that has
// been said.
Result<std::optional<vxu_tracker_data_t>> enabledState(const vxu_tracker_t& tracker,
                                                       const deviceSnapshot& devices,
                                                       const reporter& reportUnreadable) {
  if (auto ready = ensureInitialized(tracker, devices); !ready)
    return Fail(ready.error());
  auto data = readState(tracker, reportUnreadable);
  if (!data)
    return Fail(data.error());
  if (!data->Enabled) {
    say(tracker.output, "VXU Tracker is disabled\n");
    return std::nullopt;
  }
  const auto valid = tracker.validateVXUsInfo(devices, data->VXUsInfo, tracker.output);
  if (!valid)
    return Fail(valid.error());
  if (!*valid)
    return std::nullopt;
  return std::move(*data);
}

Result<> setEnabled(const vxu_tracker_t& tracker, bool enabled) {
  auto data = tracker.readVXUTrackerFile();
  if (!data)
    return Fail(data.error());
  data->Enabled = enabled;
  return tracker.writeVXUTrackerFile(*data);
}

// Discards every reservation and exclusive setting by enumerating the devices again.
Result<> rebuild(const vxu_tracker_t& tracker, const deviceSnapshot& devices, bool enabled) {
  if (auto initialized = tracker.initializeVXUTracker(devices); !initialized)
    return initialized;
  auto data = tracker.readVXUTrackerFile();
  if (!data)
    return Fail(data.error());
  if (!enabled)
    return {};
  data->Enabled = true;
  return tracker.writeVXUTrackerFile(*data);
}

void reportIgnored(const messageSink& output, const parsedVXUsList& parsed) {
  if (!parsed.invalidRanges.empty()) {
    say(output, "Ignoring {} VXUs Ranges as they are invalid\n", GoList(parsed.invalidRanges));
  }
  if (!parsed.invalidItems.empty()) {
    say(output, "Ignoring {} VXUs as they are invalid\n", GoList(parsed.invalidItems));
  }
}

std::string accessibilityText(const messageSink& output, accessibility value) {
  if (value == sharedAccess)
    return "Shared";
  if (value == exclusiveAccess)
    return "Exclusive";
  say(output, "Invalid accessibility value {}\n", value);
  return "";
}

void printStatusTable(const messageSink& output, const vxu_tracker_data_t& data) {
  const std::string rule(120, '-');
  say(output, "{}\n", rule);
  say(output, "{:<10}{:<25}{:<20}{:<65}\n", "GPU Id", "UUID", "Accessibility", "Container Ids");
  say(output, "{}\n", rule);
  for (int index = 0; index < static_cast<int>(data.VXUsStatus.size()); ++index) {
    const auto entry = data.VXUsStatus.find(index);
    const vxu_status_t status = entry == data.VXUsStatus.end() ? vxu_status_t{} : entry->second;
    const std::string access = accessibilityText(output, status.Accessibility);
    if (status.ContainerIds.empty()) {
      say(output, "{:<10}{:<25}{:<20}{:<65}\n", index, status.UUID, access, "None");
      continue;
    }
    say(output, "{:<10}{:<25}{:<20}{:<65}\n", index, status.UUID, access, status.ContainerIds[0]);
    for (size_t i = 1; i < status.ContainerIds.size(); ++i) {
      say(output, "{:<10}{:<25}{:<20}{:<65}\n", "", "", "", status.ContainerIds[i]);
    }
  }
}

bool canGrant(const vxu_status_t& status) {
  return status.Accessibility == sharedAccess ||
         (status.Accessibility == exclusiveAccess && status.ContainerIds.empty());
}

}  // namespace

Result<> vxu_tracker_t::Init() const {
  return underLock(*this, "Init", "Init", [&](const deviceSnapshot& devices) -> Result<> {
    if (auto initialized = initializeVXUTracker(devices); !initialized) {
      return Fail(Errorf("Failed to initialize GPU Tracker, Error: {}", initialized.error()));
    }
    return {};
  });
}

Result<> vxu_tracker_t::Enable() const {
  return underLock(*this, "Enable", "Enable", [&](const deviceSnapshot& devices) -> Result<> {
    const auto initialized = isVXUTrackerInitialized();
    if (!initialized) {
      return Fail(Errorf("Failed to check if VXU Tracker is initialized, Error: {}\n",
                         initialized.error()));
    }
    if (auto ready = initializeIfNeeded(*this, devices, *initialized); !ready)
      return ready;
    const auto data = readState(*this, statusUnreadable(output));
    if (!data)
      return Fail(data.error());
    if (data->Enabled) {
      say(output, "VXU Tracker is already enabled\n");
      return {};
    }
    if (auto enabled = rebuild(*this, devices, true); !enabled) {
      say(output, "Failed to enable VXU Tracker, Error: {}\n", enabled.error());
      return enabled;
    }
    say(output, "VXU Tracker has been enabled\n");
    return {};
  });
}

Result<> vxu_tracker_t::Disable() const {
  return underLock(*this, "Disable", "Disable", [&](const deviceSnapshot& devices) -> Result<> {
    const auto initialized = checkInitialized(*this);
    if (!initialized)
      return Fail(initialized.error());
    const auto disabled = *initialized ? setEnabled(*this, false) : initializeVXUTracker(devices);
    if (!disabled) {
      say(output, "Failed to disable VXU Tracker, Error: {}\n", disabled.error());
      return disabled;
    }
    say(output, "VXU Tracker has been disabled\n");
    return {};
  });
}

Result<> vxu_tracker_t::Reset() const {
  return underLock(*this, "Reset", "Reset", [&](const deviceSnapshot& devices) -> Result<> {
    const auto initialized = checkInitialized(*this);
    if (!initialized)
      return Fail(initialized.error());
    bool wasEnabled = false;
    Result<> reset = {};
    if (!*initialized) {
      reset = initializeVXUTracker(devices);
    } else if (const auto data = readVXUTrackerFile(); !data) {
      reset = Fail(data.error());
    } else {
      wasEnabled = data->Enabled;
      reset = rebuild(*this, devices, wasEnabled);
    }
    if (!reset) {
      say(output, "Failed to reset VXU Tracker, Error: {}\n", reset.error());
      return reset;
    }
    say(output, "VXU Tracker has been reset\n");
    if (wasEnabled) {
      say(output,
          "Since VXU Tracker was enabled, it is recommended to stop and restart running "
          "containers to get the most accurate GPU Tracker status\n");
    }
    return {};
  });
}

Result<> vxu_tracker_t::ShowStatus() const {
  return underLock(*this, "ShowStatus", "ShowStatus",
                   [&](const deviceSnapshot& devices) -> Result<> {
                     const auto data = enabledState(*this, devices, statusUnreadable(output));
                     if (!data)
                       return Fail(data.error());
                     if (*data)
                       printStatusTable(output, **data);
                     return {};
                   });
}

Result<> vxu_tracker_t::MakeVXUsExclusive(const std::string& vxus) const {
  return underLock(
      *this, "MakeVXUsExclusive", "MakeVXUsExclusive",
      [&](const deviceSnapshot& devices) -> Result<> {
        auto state = enabledState(*this, devices, [&](const Error& err) {
          say(output, "Failed to make VXUs exclusive, Error: {}\n", err);
        });
        if (!state || !*state)
          return state ? Result<>{} : Fail(state.error());
        auto& data = *state;
        const auto parsed = parseVXUsList(devices, vxus, output);
        if (!parsed) {
          say(output, "Failed to parse VXUs list, Error: {}\n", parsed.error());
          return Fail(parsed.error());
        }
        std::vector<int> changed;
        std::vector<int> refused;
        for (const int index : parsed->valid) {
          vxu_status_t& status = data->VXUsStatus[index];
          if (status.ContainerIds.size() >= 2) {
            refused.push_back(index);
            continue;
          }
          status.Accessibility = exclusiveAccess;
          changed.push_back(index);
        }
        if (auto written = writeVXUTrackerFile(*data); !written) {
          say(output, "Failed to make VXUs exclusive, Error: {}\n", written.error());
          return written;
        }
        if (!changed.empty())
          say(output, "VXUs {} have been made exclusive\n", GoList(changed));
        if (!refused.empty()) {
          say(output,
              "VXUs {} have not been made exclusive because more than one container is currently "
              "using it\n",
              GoList(refused));
        }
        reportIgnored(output, *parsed);
        return {};
      });
}

Result<> vxu_tracker_t::MakeVXUsShared(const std::string& vxus) const {
  return underLock(
      *this, "MakeVXUsShared", "MakeVXUsShared", [&](const deviceSnapshot& devices) -> Result<> {
        auto state = enabledState(*this, devices, [&](const Error& err) {
          say(output, "Failed to make VXUs {} shared, Error: {}\n", vxus, err);
        });
        if (!state || !*state)
          return state ? Result<>{} : Fail(state.error());
        auto& data = *state;
        const auto parsed = parseVXUsList(devices, vxus, output);
        if (!parsed) {
          say(output, "Failed to parse VXUs list {}, Error: {}\n", vxus, parsed.error());
          return Fail(parsed.error());
        }
        for (const int index : parsed->valid)
          data->VXUsStatus[index].Accessibility = sharedAccess;
        if (auto written = writeVXUTrackerFile(*data); !written) {
          say(output, "Failed to make VXUs shared, Error: {}\n", written.error());
          return written;
        }
        if (!parsed->valid.empty())
          say(output, "VXUs {} have been made shared\n", GoList(parsed->valid));
        reportIgnored(output, *parsed);
        return {};
      });
}

Result<std::vector<int>> vxu_tracker_t::ReserveVXUs(const std::string& vxus,
                                                    const std::string& containerId) const {
  return underLock(
      *this, "ReserveVXUs", "ReserveVXUs",
      [&](const deviceSnapshot& devices) -> Result<std::vector<int>> {
        if (auto ready = ensureInitialized(*this, devices); !ready)
          return Fail(ready.error());
        auto data = readState(*this, [&](const Error& err) {
          say(output, "Failed to reserve VXUs {}, Error:{}\n", vxus, err);
        });
        if (!data)
          return Fail(data.error());
        const auto parsed = parseVXUsList(devices, vxus, output);
        if (!parsed) {
          say(output, "Failed to parse VXUs list {}, Error: {}\n", vxus, parsed.error());
          return Fail(parsed.error());
        }
        reportIgnored(output, *parsed);
        if (!data->Enabled)
          return parsed->valid;
        if (const auto valid = validateVXUsInfo(devices, data->VXUsInfo, output);
            !valid || !*valid) {
          return Fail(Error("VXUs info is invalid, Please reset VXU Tracker.\n"));
        }
        std::vector<int> granted;
        std::vector<int> busy;
        for (const int index : parsed->valid) {
          vxu_status_t& status = data->VXUsStatus[index];
          if (!canGrant(status)) {
            busy.push_back(index);
            continue;
          }
          status.ContainerIds.push_back(containerId);
          granted.push_back(index);
        }
        if (auto written = writeVXUTrackerFile(*data); !written) {
          say(output, "Failed to reserve VXUs {}, Error:{}\n", GoList(parsed->valid),
              written.error());
          return Fail(written.error());
        }
        if (!granted.empty())
          say(output, "VXUs {} allocated\n", GoList(granted));
        if (!busy.empty()) {
          const std::string message =
              fmt::format("VXUs {} are exclusive and already in use\n", GoList(busy));
          say(output, "{}", message);
          return Fail(Error(message));
        }
        return granted;
      },
      devicesRead::beforeLock);
}

Result<> vxu_tracker_t::ReleaseVXUs(const std::string& containerId) const {
  return underLock(*this, "ReleaseGPUs", "ReleaseVXUs", [&](const deviceSnapshot&) -> Result<> {
    const auto initialized = checkInitialized(*this);
    if (!initialized)
      return Fail(initialized.error());
    // Nothing was ever reserved, and a release creates no state.
    if (!*initialized)
      return {};
    const reporter reportFailure = [&](const Error& err) {
      say(output, "Failed to release VXUs used by container {}, Error: {}\n", containerId, err);
    };
    auto data = readState(*this, reportFailure);
    if (!data)
      return Fail(data.error());
    std::vector<int> released;
    for (auto& [index, status] : data->VXUsStatus) {
      const auto holder = std::ranges::find(status.ContainerIds, containerId);
      if (holder == status.ContainerIds.end())
        continue;
      status.ContainerIds.erase(holder);
      released.push_back(index);
    }
    if (auto written = writeVXUTrackerFile(*data); !written) {
      reportFailure(written.error());
      return written;
    }
    say(output, "Released VXUs {} used by container {}\n", GoList(released), containerId);
    return {};
  });
}

Result<bool> isVXUTrackerInitialized() {
  return isVXUTrackerInitializedAt(std::string(vxuTrackerFile));
}

Result<> initializeVXUTracker(const deviceSnapshot& devices) {
  return initializeVXUTrackerFrom(devices, writeVXUTrackerFile);
}

Result<parsedVXUsList> parseVXUsList(const deviceSnapshot& devices, const std::string& vxus,
                                     const messageSink& output) {
  return parseVXUsListFrom(devices, vxus, output);
}

Result<vxu_tracker_data_t> readVXUTrackerFile() {
  return readVXUTrackerFileAt(std::string(vxuTrackerFile));
}

Result<> writeVXUTrackerFile(const vxu_tracker_data_t& data) {
  return writeVXUTrackerFileAt(std::string(vxuTrackerFile), data);
}

Result<bool> validateVXUsInfo(const deviceSnapshot& devices,
                              const std::map<int, qovxu::DeviceInfo>& recorded,
                              const messageSink& output) {
  return validateVXUsInfoFrom(devices, recorded, output);
}

vxu_tracker_t NewVXUTracker() {
  return vxu_tracker_t{
      .vxuTrackerLockFile = std::string(vxuTrackerLockFile),
      .devices = hostDevices(),
      .isVXUTrackerInitialized = isVXUTrackerInitialized,
      .initializeVXUTracker = initializeVXUTracker,
      .parseVXUsList = parseVXUsList,
      .readVXUTrackerFile = readVXUTrackerFile,
      .writeVXUTrackerFile = writeVXUTrackerFile,
      .validateVXUsInfo = validateVXUsInfo,
  };
}

vxu_tracker_t newVXUTrackerIn(const std::string& dir, deviceSource devices) {
  const std::string stateFile = dir + "/vxu-tracker.json";
  auto write = [stateFile](const vxu_tracker_data_t& data) {
    return writeVXUTrackerFileAt(stateFile, data);
  };
  return vxu_tracker_t{
      .vxuTrackerLockFile = dir + "/vxu-tracker.lock",
      .devices = std::move(devices),
      .isVXUTrackerInitialized = [stateFile] { return isVXUTrackerInitializedAt(stateFile); },
      .initializeVXUTracker =
          [write](const deviceSnapshot& devices) {
            return initializeVXUTrackerFrom(devices, write);
          },
      .parseVXUsList = parseVXUsList,
      .readVXUTrackerFile = [stateFile] { return readVXUTrackerFileAt(stateFile); },
      .writeVXUTrackerFile = write,
      .validateVXUsInfo = validateVXUsInfo,
  };
}

}  // namespace vxu::vxutracker
