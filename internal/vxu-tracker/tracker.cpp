/*
 * Carries out the tracker's operations as read-change-write cycles on the state file, each under
 * the tracker lock. A public method hands its work to underLock as a lambda, which makes sure that
 * a state exists, reads it, changes the copy in memory, writes it back and then reports to the
 * output sink. The methods that show or change accessibility go through enabledState, which ends
 * them early when the tracker is disabled or the devices have changed. The helpers take no lock
 * themselves and rely on running inside underLock. At the end, the default routines are bound to
 * the host's state file, or to one in a chosen directory.
 */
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

// Tells underLock whether to read the devices before it waits for the lock or to leave that to the
// body, which may finish without needing them.
enum class DevicesRead { whenNeeded, beforeLock };

// The common frame of every operation: the one view of the host's devices, the lock around it,
// the signal handler that gives the lock back, and every exception turned into the operation's
// error. The lock is released when the handle goes out of scope, by whatever path.
template <typename Body>
auto underLock(const Tracker& tracker, std::string_view lockName, std::string_view operation,
               Body body, DevicesRead when = DevicesRead::whenNeeded)
    -> decltype(body(std::declval<const DeviceSnapshot&>())) {
  // The body's return type is also the frame's, so it must be a Result that an error from Fail
  // converts to. Objects made inside the try block are destroyed before a catch clause runs, so
  // the lock is already released when a thrown error is turned into a result.
  try {
    const DeviceSnapshot devices(tracker.devices);
    // The lock guards the state file, not the host's devices: an operation that needs them in
    // any case reads them before it waits, which keeps the time it holds the lock short.
    if (when == DevicesRead::beforeLock)
      devices.read();
    auto lock = acquireLock(tracker.vxuTrackerLockFile, tracker.lockWait);
    // The lock's name is passed apart from the operation's name because the two differ for a
    // release: "ReleaseGPUs" in this text, "ReleaseVXUs" in the texts below.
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

// Reports a failed check and still returns it, so callers pass the error on without printing it
// again. A result of false is no failure; it means that no state exists yet.
Result<bool> checkInitialized(const Tracker& tracker) {
  auto initialized = tracker.isVXUTrackerInitialized();
  if (!initialized) {
    // Kept as written (no blank after "Error:"): administrators and their scripts read these texts.
    say(tracker.output, "Failed to check if VXU Tracker is initialized, Error:{}\n",
        initialized.error());
  }
  return initialized;
}

// A tracker that was never initialised is initialised (disabled) before its first use.
Result<> initializeIfNeeded(const Tracker& tracker, const DeviceSnapshot& devices,
                            bool initialized) {
  if (initialized)
    return {};
  return tracker.initializeVXUTracker(devices);
}

// On a host without a state this writes one, so even an operation that merely shows something can
// create the file. The check's failure is reported here, a failed initialisation is just returned.
Result<> ensureInitialized(const Tracker& tracker, const DeviceSnapshot& devices) {
  const auto initialized = checkInitialized(tracker);
  if (!initialized)
    return Fail(initialized.error());
  return initializeIfNeeded(tracker, devices, *initialized);
}

using Reporter = std::function<void(const Error&)>;

// Reads the state; a failure is reported in the operation's words before it is returned.
Result<TrackerState> readState(const Tracker& tracker, const Reporter& report) {
  auto data = tracker.readVXUTrackerFile();
  if (!data)
    report(data.error());
  return data;
}

// The reporter keeps a reference to the sink, so it must not outlive it. It is used within the
// operation that made it, where the sink is the tracker's own member.
Reporter statusUnreadable(const MessageSink& output) {
  return [&output](const Error& err) {
    say(output, "Failed to show VXU Tracker status, Error: {}\n", err);
  };
}

// The state of an enabled tracker whose recorded devices are still the host's. Empty when the
// operation ends here with success: the tracker is disabled or its devices changed, and that has
// been said.
Result<std::optional<TrackerState>> enabledState(const Tracker& tracker,
                                                 const DeviceSnapshot& devices,
                                                 const Reporter& reportUnreadable) {
  // The caller gets one of three outcomes: an error, success with an empty optional, or success
  // with a state. After a first initialisation the state is disabled, so such a call ends with the
  // "disabled" message.
  if (auto ready = ensureInitialized(tracker, devices); !ready)
    return Fail(ready.error());
  auto data = readState(tracker, reportUnreadable);
  if (!data)
    return Fail(data.error());
  // Tested before the devices are validated, so a disabled tracker does not complain about changed
  // devices.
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

// Changes the flag in the state as read and writes everything else back, which is how a disable
// keeps the holders. The caller must hold the lock, or a change made between the read and the
// write would be lost.
Result<> setEnabled(const Tracker& tracker, bool enabled) {
  auto data = tracker.readVXUTrackerFile();
  if (!data)
    return Fail(data.error());
  data->Enabled = enabled;
  return tracker.writeVXUTrackerFile(*data);
}

// Discards every reservation and exclusive setting by enumerating the devices again.
Result<> rebuild(const Tracker& tracker, const DeviceSnapshot& devices, bool enabled) {
  // The first step already replaces the old state with a fresh, disabled one. If the read or the
  // write after it fails, the old reservations are gone and the tracker stays disabled.
  if (auto initialized = tracker.initializeVXUTracker(devices); !initialized)
    return initialized;
  auto data = tracker.readVXUTrackerFile();
  if (!data)
    return Fail(data.error());
  if (!enabled)
    return {};
  // The flag is set in a second write because initialisation leaves the tracker disabled.
  data->Enabled = true;
  return tracker.writeVXUTrackerFile(*data);
}

void reportIgnored(const MessageSink& output, const ParsedVXUsList& parsed) {
  if (!parsed.invalidRanges.empty()) {
    say(output, "Ignoring {} VXUs Ranges as they are invalid\n", GoList(parsed.invalidRanges));
  }
  if (!parsed.invalidItems.empty()) {
    say(output, "Ignoring {} VXUs as they are invalid\n", GoList(parsed.invalidItems));
  }
}

// For any other value, such as 7, the message is printed at once, which puts it above the device's
// row, and the column stays empty.
std::string accessibilityText(const MessageSink& output, AccessMode value) {
  if (value == sharedAccess)
    return "Shared";
  if (value == exclusiveAccess)
    return "Exclusive";
  say(output, "Invalid accessibility value {}\n", value);
  return "";
}

void printStatusTable(const MessageSink& output, const TrackerState& data) {
  // The rule is as wide as the four columns together: 10 + 25 + 20 + 65 = 120.
  const std::string rule(120, '-');
  say(output, "{}\n", rule);
  // The table is kept column for column ("GPU Id" included): scripts read the status.
  say(output, "{:<10}{:<25}{:<20}{:<65}\n", "GPU Id", "UUID", "Accessibility", "Container Ids");
  say(output, "{}\n", rule);
  for (int index = 0; index < static_cast<int>(data.VXUsStatus.size()); ++index) {
    const auto entry = data.VXUsStatus.find(index);
    const DeviceStatus status = entry == data.VXUsStatus.end() ? DeviceStatus{} : entry->second;
    const std::string access = accessibilityText(output, status.Accessibility);
    if (status.ContainerIds.empty()) {
      say(output, "{:<10}{:<25}{:<20}{:<65}\n", index, status.UUID, access, "None");
      continue;
    }
    say(output, "{:<10}{:<25}{:<20}{:<65}\n", index, status.UUID, access, status.ContainerIds[0]);
    // Further holders get rows of their own with the first three columns blank, so a device with
    // three holders takes three rows.
    for (size_t i = 1; i < status.ContainerIds.size(); ++i) {
      say(output, "{:<10}{:<25}{:<20}{:<65}\n", "", "", "", status.ContainerIds[i]);
    }
  }
}

// A shared device takes any number of holders, an exclusive one takes a holder only while it has
// none. An accessibility that is neither 0 nor 1 is refused even without holders. The container
// asking is not considered, so the present holder of an exclusive device is refused as well.
bool canGrant(const DeviceStatus& status) {
  return status.Accessibility == sharedAccess ||
         (status.Accessibility == exclusiveAccess && status.ContainerIds.empty());
}

}  // namespace

// Inside the methods, names such as initializeVXUTracker mean the tracker's function fields, not
// the free functions of the same name declared beside the class, because class members are found
// first. Replacing a field therefore changes what the operations call.
Result<> Tracker::Init() const {
  return underLock(*this, "Init", "Init", [&](const DeviceSnapshot& devices) -> Result<> {
    if (auto initialized = initializeVXUTracker(devices); !initialized) {
      // Kept as written ("GPU"), like the other texts of the tracker.
      return Fail(Errorf("Failed to initialize GPU Tracker, Error: {}", initialized.error()));
    }
    return {};
  });
}

Result<> Tracker::Enable() const {
  return underLock(*this, "Enable", "Enable", [&](const DeviceSnapshot& devices) -> Result<> {
    // Calls the field directly instead of checkInitialized, because this operation puts the
    // failure into its returned error and prints nothing.
    const auto initialized = isVXUTrackerInitialized();
    if (!initialized) {
      // Kept as written, line break inside the error included.
      return Fail(Errorf("Failed to check if VXU Tracker is initialized, Error: {}\n",
                         initialized.error()));
    }
    if (auto ready = initializeIfNeeded(*this, devices, *initialized); !ready)
      return ready;
    const auto data = readState(*this, statusUnreadable(output));
    if (!data)
      return Fail(data.error());
    // Returning here keeps the current reservations; going on to the rebuild would discard them.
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

Result<> Tracker::Disable() const {
  return underLock(*this, "Disable", "Disable", [&](const DeviceSnapshot& devices) -> Result<> {
    const auto initialized = checkInitialized(*this);
    if (!initialized)
      return Fail(initialized.error());
    // A fresh state is disabled already, so an uninitialised tracker needs no second write. The
    // present flag is not looked at: disabling twice succeeds and gives the same message.
    const auto disabled = *initialized ? setEnabled(*this, false) : initializeVXUTracker(devices);
    if (!disabled) {
      say(output, "Failed to disable VXU Tracker, Error: {}\n", disabled.error());
      return disabled;
    }
    say(output, "VXU Tracker has been disabled\n");
    return {};
  });
}

Result<> Tracker::Reset() const {
  return underLock(*this, "Reset", "Reset", [&](const DeviceSnapshot& devices) -> Result<> {
    const auto initialized = checkInitialized(*this);
    if (!initialized)
      return Fail(initialized.error());
    bool wasEnabled = false;
    Result<> reset = {};
    // Without a state there is no flag to keep and a fresh one is enough. A state that cannot be
    // read makes the reset fail rather than being overwritten, since its flag is unknown; Init
    // replaces it without reading.
    if (!*initialized) {
      reset = initializeVXUTracker(devices);
    } else if (const auto data = readVXUTrackerFile(); !data) {
      reset = Fail(data.error());
    } else {
      // The flag has to be saved before the rebuild, whose first write clears it.
      wasEnabled = data->Enabled;
      reset = rebuild(*this, devices, wasEnabled);
    }
    if (!reset) {
      say(output, "Failed to reset VXU Tracker, Error: {}\n", reset.error());
      return reset;
    }
    say(output, "VXU Tracker has been reset\n");
    // The rebuild dropped the holders, so containers that are still running no longer appear
    // against their devices.
    if (wasEnabled) {
      say(output,
          // Kept as written ("GPU Tracker").
          "Since VXU Tracker was enabled, it is recommended to stop and restart running "
          "containers to get the most accurate GPU Tracker status\n");
    }
    return {};
  });
}

Result<> Tracker::ShowStatus() const {
  return underLock(*this, "ShowStatus", "ShowStatus",
                   [&](const DeviceSnapshot& devices) -> Result<> {
                     const auto data = enabledState(*this, devices, statusUnreadable(output));
                     if (!data)
                       return Fail(data.error());
                     // The first dereference gives the optional inside the result, the second the
                     // state itself. An empty optional prints no table, as the reason has been
                     // said already.
                     if (*data)
                       printStatusTable(output, **data);
                     return {};
                   });
}

Result<> Tracker::MakeVXUsExclusive(const std::string& vxus) const {
  return underLock(
      *this, "MakeVXUsExclusive", "MakeVXUsExclusive",
      [&](const DeviceSnapshot& devices) -> Result<> {
        auto state = enabledState(*this, devices, [&](const Error& err) {
          say(output, "Failed to make VXUs exclusive, Error: {}\n", err);
        });
        // An error is passed on, while an empty optional ends the operation with success.
        if (!state || !*state)
          return state ? Result<>{} : Fail(state.error());
        // This names the optional, not the state in it, which is why the state is reached with an
        // arrow or a star below.
        auto& data = *state;
        const auto parsed = parseVXUsList(devices, vxus, output);
        if (!parsed) {
          say(output, "Failed to parse VXUs list, Error: {}\n", parsed.error());
          return Fail(parsed.error());
        }
        std::vector<int> changed;
        std::vector<int> refused;
        for (const int index : parsed->valid) {
          DeviceStatus& status = data->VXUsStatus[index];
          // One holder is no obstacle: it keeps the device, and canGrant then refuses further
          // ones. Entries are counted, not distinct containers, so one container listed twice also
          // blocks the change.
          if (status.ContainerIds.size() >= 2) {
            refused.push_back(index);
            continue;
          }
          status.Accessibility = exclusiveAccess;
          changed.push_back(index);
        }
        // All changes go out in one write, and the success messages follow it, so a failed write
        // never reports devices as changed.
        if (auto written = writeVXUTrackerFile(*data); !written) {
          say(output, "Failed to make VXUs exclusive, Error: {}\n", written.error());
          return written;
        }
        if (!changed.empty())
          say(output, "VXUs {} have been made exclusive\n", GoList(changed));
        if (!refused.empty()) {
          say(output,
              // Kept as written ("using it").
              "VXUs {} have not been made exclusive because more than one container is currently "
              "using it\n",
              GoList(refused));
        }
        reportIgnored(output, *parsed);
        return {};
      });
}

Result<> Tracker::MakeVXUsShared(const std::string& vxus) const {
  return underLock(
      *this, "MakeVXUsShared", "MakeVXUsShared", [&](const DeviceSnapshot& devices) -> Result<> {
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
        // Nothing is refused here, since allowing more holders cannot conflict with those present.
        // Devices that were shared already are named in the message too.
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

Result<std::vector<int>> Tracker::ReserveVXUs(const std::string& vxus,
                                              const std::string& containerId) const {
  return underLock(
      *this, "ReserveVXUs", "ReserveVXUs",
      [&](const DeviceSnapshot& devices) -> Result<std::vector<int>> {
        // This does not use enabledState, because two outcomes differ: a disabled tracker still
        // has to return the listed indices, and changed devices are an error here instead of a
        // quiet success.
        if (auto ready = ensureInitialized(*this, devices); !ready)
          return Fail(ready.error());
        auto data = readState(*this, [&](const Error& err) {
          // Kept as written (no blank after "Error:").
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
        // A validation that fails and one that finds a difference end in the same error, before
        // anything is recorded.
        if (const auto valid = validateVXUsInfo(devices, data->VXUsInfo, output);
            !valid || !*valid) {
          // Kept as written: comma, capital and line break differ from the validation's own
          // message.
          return Fail(Error("VXUs info is invalid, Please reset VXU Tracker.\n"));
        }
        std::vector<int> granted;
        std::vector<int> busy;
        // Devices are decided one by one. If device 0 is shared and device 1 is exclusive with a
        // holder, a request for both puts 0 in granted and 1 in busy.
        for (const int index : parsed->valid) {
          DeviceStatus& status = data->VXUsStatus[index];
          if (!canGrant(status)) {
            busy.push_back(index);
            continue;
          }
          // The id is added without looking for an earlier entry, so a container that reserves a
          // shared device twice is listed twice and needs two releases.
          status.ContainerIds.push_back(containerId);
          granted.push_back(index);
        }
        // The write comes before the busy check below, so the granted devices are on record even
        // when the call then fails.
        if (auto written = writeVXUTrackerFile(*data); !written) {
          // Kept as written, like the reservation's other failure.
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
      DevicesRead::beforeLock);
}

Result<> Tracker::ReleaseVXUs(const std::string& containerId) const {
  // The lock failure says "ReleaseGPUs lock failed": kept as written.
  return underLock(*this, "ReleaseGPUs", "ReleaseVXUs", [&](const DeviceSnapshot&) -> Result<> {
    const auto initialized = checkInitialized(*this);
    if (!initialized)
      return Fail(initialized.error());
    // Nothing was ever reserved, and a release creates no state.
    if (!*initialized)
      return {};
    const Reporter reportFailure = [&](const Error& err) {
      say(output, "Failed to release VXUs used by container {}, Error: {}\n", containerId, err);
    };
    auto data = readState(*this, reportFailure);
    if (!data)
      return Fail(data.error());
    std::vector<int> released;
    // Neither the enabled flag nor the device list is checked, so containers can still be released
    // after a disable or a change of devices.
    for (auto& [index, status] : data->VXUsStatus) {
      const auto holder = std::ranges::find(status.ContainerIds, containerId);
      if (holder == status.ContainerIds.end())
        continue;
      // Just the first match goes: with holders "a", "b", "a", releasing "a" leaves "b", "a".
      // Accessibility is untouched, so an exclusive device whose last holder leaves can be granted
      // again.
      status.ContainerIds.erase(holder);
      released.push_back(index);
    }
    // The state is written and the message given even if the container held nothing; the released
    // list is then empty.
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

// Initialisation receives its writer as an argument, which lets newVXUTrackerIn reuse the same
// routine for another file.
Result<> initializeVXUTracker(const DeviceSnapshot& devices) {
  return initializeVXUTrackerFrom(devices, writeVXUTrackerFile);
}

Result<ParsedVXUsList> parseVXUsList(const DeviceSnapshot& devices, const std::string& vxus,
                                     const MessageSink& output) {
  return parseVXUsListFrom(devices, vxus, output);
}

Result<TrackerState> readVXUTrackerFile() {
  return readVXUTrackerFileAt(std::string(vxuTrackerFile));
}

Result<> writeVXUTrackerFile(const TrackerState& data) {
  return writeVXUTrackerFileAt(std::string(vxuTrackerFile), data);
}

Result<bool> validateVXUsInfo(const DeviceSnapshot& devices,
                              const std::map<int, qovxu::DeviceInfo>& recorded,
                              const MessageSink& output) {
  return validateVXUsInfoFrom(devices, recorded, output);
}

// The lock timing and the output sink are not named here, so they keep the defaults of the struct.
Tracker NewVXUTracker() {
  return Tracker{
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

Tracker newVXUTrackerIn(const std::string& dir, DeviceSource devices) {
  const std::string stateFile = dir + "/vxu-tracker.json";
  // The closures hold their own copies of the path, so the tracker may outlive this call and its
  // arguments. The initialiser and the writer field share this one function and cannot end up on
  // different files.
  auto write = [stateFile](const TrackerState& data) {
    return writeVXUTrackerFileAt(stateFile, data);
  };
  return Tracker{
      .vxuTrackerLockFile = dir + "/vxu-tracker.lock",
      .devices = std::move(devices),
      .isVXUTrackerInitialized = [stateFile] { return isVXUTrackerInitializedAt(stateFile); },
      .initializeVXUTracker =
          [write](const DeviceSnapshot& devices) {
            return initializeVXUTrackerFrom(devices, write);
          },
      .parseVXUsList = parseVXUsList,
      .readVXUTrackerFile = [stateFile] { return readVXUTrackerFileAt(stateFile); },
      .writeVXUTrackerFile = write,
      .validateVXUsInfo = validateVXUsInfo,
  };
}

}  // namespace vxu::vxutracker
