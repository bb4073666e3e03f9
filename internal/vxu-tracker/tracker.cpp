#include "internal/vxu-tracker/tracker.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "internal/base/gofmt.h"

namespace vxu::vxutracker {

const Error ErrNothingChanged("nothing changed");

namespace {

enum class DevicesRead { WhenNeeded, BeforeLock };

// One operation: the devices read for it, its state file and its messages, and the routines it
// reaches them by.
struct Operation {
  const DeviceSnapshot& devices;
  const StateFile& state;
  const MessageSink& output;

  Result<bool> isVXUTrackerInitialized() const { return state.Exists(); }
  Result<TrackerState> readVXUTrackerFile() const { return state.Read(); }
  Result<> writeVXUTrackerFile(const TrackerState& data) const { return state.Write(data); }
  Result<> initializeVXUTracker() const {
    const auto fresh = FreshState(devices);
    if (!fresh)
      return Fail(fresh.error());
    return state.Write(*fresh);
  }
  Result<ParsedVXUsList> parseVXUsList(const std::string& vxus) const {
    return ParseVXUsListFrom(devices, vxus, output);
  }
  Result<bool> validateVXUsInfo(const std::map<int, qovxu::DeviceInfo>& recorded) const {
    return ValidateVXUsInfoFrom(devices, recorded, output);
  }
};

// What an operation is run with.
struct Frame {
  const TrackerFiles& files;
  LockTiming lockWait;
  DeviceSnapshot devices;
  const MessageSink& output;
};

// The common frame of every operation: the one view of the host's devices, the lock around it,
// the signal handler that gives the lock back, and every exception turned into the operation's
// error. The lock is released when the handle goes out of scope, by whatever path.
template <typename Body>
auto underLock(const Frame& frame, std::string_view lockName, std::string_view operation, Body body,
               DevicesRead when = DevicesRead::WhenNeeded)
    -> decltype(body(std::declval<const Operation&>())) {
  try {
    // The lock guards the state file, not the host's devices: an operation that needs them in
    // any case reads them before it waits, which keeps the time it holds the lock short.
    if (when == DevicesRead::BeforeLock)
      frame.devices.Read();
    auto lock = AcquireLock(frame.files.lock, frame.lockWait);
    if (!lock)
      return Fail(Errorf("{} lock failed: {}", lockName, lock.error()));
    SetupSignalHandler(lock->get());
    const StateFile state(frame.files.state);
    return body(Operation{.devices = frame.devices, .state = state, .output = frame.output});
  } catch (const std::exception& err) {
    return Fail(Errorf("Panic in {}: {}", operation, err.what()));
  } catch (...) {
    return Fail(Errorf("Panic in {}: unknown exception", operation));
  }
}

Result<bool> checkInitialized(const Operation& op) {
  auto initialized = op.isVXUTrackerInitialized();
  if (!initialized) {
    // Kept as written (no blank after "Error:"): administrators and their scripts read these texts.
    Say(op.output, "Failed to check if VXU Tracker is initialized, Error:{}\n",
        initialized.error());
  }
  return initialized;
}

// A tracker that was never initialised is initialised (disabled) before its first use.
Result<> initializeIfNeeded(const Operation& op, bool initialized) {
  if (initialized)
    return {};
  return op.initializeVXUTracker();
}

Result<> ensureInitialized(const Operation& op) {
  const auto initialized = checkInitialized(op);
  if (!initialized)
    return Fail(initialized.error());
  return initializeIfNeeded(op, *initialized);
}

using Reporter = std::function<void(const Error&)>;

// Reads the state; a failure is reported in the operation's words before it is returned.
Result<TrackerState> readState(const Operation& op, const Reporter& report) {
  auto data = op.readVXUTrackerFile();
  if (!data)
    report(data.error());
  return data;
}

// The outcome of a command that changes the whole tracker, as its users read it: "VXU Tracker has
// been <done>", or "Failed to <verb> VXU Tracker, Error: ..." and the error.
Result<> sayOutcome(const MessageSink& output, std::string_view verb, std::string_view done,
                    Result<> outcome) {
  if (!outcome) {
    Say(output, "Failed to {} VXU Tracker, Error: {}\n", verb, outcome.error());
    return outcome;
  }
  Say(output, "VXU Tracker has been {}\n", done);
  return {};
}

Reporter statusUnreadable(const MessageSink& output) {
  return [&output](const Error& err) {
    Say(output, "Failed to show VXU Tracker status, Error: {}\n", err);
  };
}

// The state of an enabled tracker whose recorded devices are still the host's. Empty when the
// tracker is disabled, which has been said; devices that changed since the state was built have
// been said too, and are ErrNothingChanged.
Result<std::optional<TrackerState>> enabledState(const Operation& op,
                                                 const Reporter& reportUnreadable) {
  if (auto ready = ensureInitialized(op); !ready)
    return Fail(ready.error());
  auto data = readState(op, reportUnreadable);
  if (!data)
    return Fail(data.error());
  if (!data->Enabled) {
    Say(op.output, "VXU Tracker is disabled\n");
    return std::nullopt;
  }
  const auto valid = op.validateVXUsInfo(data->VXUsInfo);
  if (!valid)
    return Fail(valid.error());
  if (!*valid)
    return Fail(ErrNothingChanged);
  return std::move(*data);
}

Result<> setEnabled(const Operation& op, bool enabled) {
  auto data = op.readVXUTrackerFile();
  if (!data)
    return Fail(data.error());
  data->Enabled = enabled;
  return op.writeVXUTrackerFile(*data);
}

// Discards every reservation and exclusive setting by enumerating the devices again.
Result<> rebuild(const Operation& op, bool enabled) {
  if (auto initialized = op.initializeVXUTracker(); !initialized)
    return initialized;
  auto data = op.readVXUTrackerFile();
  if (!data)
    return Fail(data.error());
  if (!enabled)
    return {};
  data->Enabled = true;
  return op.writeVXUTrackerFile(*data);
}

void reportIgnored(const MessageSink& output, const ParsedVXUsList& parsed) {
  if (!parsed.invalidRanges.empty()) {
    Say(output, "Ignoring {} VXUs Ranges as they are invalid\n", GoList(parsed.invalidRanges));
  }
  if (!parsed.invalidItems.empty()) {
    Say(output, "Ignoring {} VXUs as they are invalid\n", GoList(parsed.invalidItems));
  }
}

std::string accessibilityText(const MessageSink& output, AccessMode value) {
  if (value == SharedAccess)
    return "Shared";
  if (value == ExclusiveAccess)
    return "Exclusive";
  Say(output, "Invalid accessibility value {}\n", value);
  return "";
}

void printStatusTable(const MessageSink& output, const TrackerState& data) {
  const std::string rule(120, '-');
  Say(output, "{}\n", rule);
  // The table is kept column for column ("GPU Id" included): scripts read the status.
  Say(output, "{:<10}{:<25}{:<20}{:<65}\n", "GPU Id", "UUID", "Accessibility", "Container Ids");
  Say(output, "{}\n", rule);
  for (int index = 0; index < static_cast<int>(data.VXUsStatus.size()); ++index) {
    const auto entry = data.VXUsStatus.find(index);
    const DeviceStatus status = entry == data.VXUsStatus.end() ? DeviceStatus{} : entry->second;
    const std::string access = accessibilityText(output, status.Accessibility);
    if (status.ContainerIds.empty()) {
      Say(output, "{:<10}{:<25}{:<20}{:<65}\n", index, status.UUID, access, "None");
      continue;
    }
    Say(output, "{:<10}{:<25}{:<20}{:<65}\n", index, status.UUID, access, status.ContainerIds[0]);
    for (size_t i = 1; i < status.ContainerIds.size(); ++i) {
      Say(output, "{:<10}{:<25}{:<20}{:<65}\n", "", "", "", status.ContainerIds[i]);
    }
  }
}

bool canGrant(const DeviceStatus& status) {
  return status.Accessibility == SharedAccess ||
         (status.Accessibility == ExclusiveAccess && status.ContainerIds.empty());
}

// The refusal's own line, which engines show, then a line for each busy device naming its holder
// and how to free it when the holder has gone without its release.
std::string busyMessage(const TrackerState& data, const std::vector<int>& busy) {
  std::string message = fmt::format("VXUs {} are exclusive and already in use\n", GoList(busy));
  for (const int index : busy) {
    const auto& holders = data.VXUsStatus.at(index).ContainerIds;
    if (holders.empty())
      continue;
    fmt::format_to(std::back_inserter(message),
                   "VXU {} is held by container {}; if that container no longer exists, "
                   "\"vxu-ctk vxu-tracker prune\" releases it\n",
                   index, fmt::join(holders, ", "));
  }
  return message;
}

// The reservation of the listed devices for the container; `listed` names them in messages and
// `indicesOf` gives their indices once the state has been read.
template <typename Indices>
Result<std::vector<int>> reserve(const Operation& op, std::string_view listed,
                                 const std::string& containerId,
                                 const std::optional<ContainerRuntime>& runtime,
                                 Indices indicesOf) {
  if (auto ready = ensureInitialized(op); !ready)
    return Fail(ready.error());
  auto data = readState(op, [&](const Error& err) {
    // Kept as written (no blank after "Error:").
    Say(op.output, "Failed to reserve VXUs {}, Error:{}\n", listed, err);
  });
  if (!data)
    return Fail(data.error());
  const auto indices = indicesOf();
  if (!indices)
    return Fail(indices.error());
  if (!data->Enabled)
    return *indices;
  if (const auto valid = op.validateVXUsInfo(data->VXUsInfo); !valid || !*valid) {
    // Kept as written: comma, capital and line break differ from the validation's own message.
    return Fail(Error("VXUs info is invalid, Please reset VXU Tracker.\n"));
  }
  std::vector<int> granted;
  std::vector<int> busy;
  for (const int index : *indices) {
    DeviceStatus& status = data->VXUsStatus[index];
    if (!canGrant(status)) {
      busy.push_back(index);
      continue;
    }
    status.ContainerIds.push_back(containerId);
    granted.push_back(index);
  }
  if (runtime && !granted.empty())
    data->Containers[containerId] = *runtime;
  if (auto written = op.writeVXUTrackerFile(*data); !written) {
    // Kept as written, like the reservation's other failure.
    Say(op.output, "Failed to reserve VXUs {}, Error:{}\n", GoList(*indices), written.error());
    return Fail(written.error());
  }
  if (!granted.empty())
    Say(op.output, "VXUs {} allocated\n", GoList(granted));
  if (!busy.empty()) {
    const std::string message = busyMessage(*data, busy);
    Say(op.output, "{}", message);
    return Fail(Error(message));
  }
  return granted;
}

// The indices of `indices` that name a device of the operation's host, ascending (repeated ones
// kept, as a list names them); the others are said and ignored, as a list's invalid items are.
Result<std::vector<int>> existingIndices(const Operation& op, const std::vector<int>& indices) {
  const auto& enumerated = op.devices.Read();
  if (!enumerated)
    return Fail(Errorf("Failed to get VXU info, Error: {}", enumerated.error()));
  const auto count = static_cast<int>(enumerated->vxus.size());
  ParsedVXUsList listed;
  for (const int index : indices) {
    if (index >= 0 && index < count)
      listed.valid.push_back(index);
    else
      listed.invalidItems.push_back(std::to_string(index));
  }
  std::ranges::sort(listed.valid);
  reportIgnored(op.output, listed);
  return listed.valid;
}

// Removes the container once from every device that lists it, and its runtime's record when it
// holds nothing any more; the released indices, in the order of the devices.
std::vector<int> removeOnce(TrackerState& data, const std::string& containerId) {
  std::vector<int> released;
  bool stillHolds = false;
  for (auto& [index, status] : data.VXUsStatus) {
    const auto holder = std::ranges::find(status.ContainerIds, containerId);
    if (holder == status.ContainerIds.end())
      continue;
    status.ContainerIds.erase(holder);
    released.push_back(index);
    stillHolds = stillHolds ||
                 std::ranges::find(status.ContainerIds, containerId) != status.ContainerIds.end();
  }
  if (!stillHolds)
    data.Containers.erase(containerId);
  return released;
}

// The state of an initialised tracker; empty when it never was, which a release leaves so.
Result<std::optional<TrackerState>> initializedState(const Operation& op, const Reporter& report) {
  const auto initialized = checkInitialized(op);
  if (!initialized)
    return Fail(initialized.error());
  if (!*initialized)
    return std::nullopt;
  auto data = readState(op, report);
  if (!data)
    return Fail(data.error());
  return std::optional<TrackerState>(*std::move(data));
}

Result<std::vector<int>> release(const Operation& op, const std::string& containerId) {
  const Reporter reportFailure = [&](const Error& err) {
    Say(op.output, "Failed to release VXUs used by container {}, Error: {}\n", containerId, err);
  };
  auto data = initializedState(op, reportFailure);
  if (!data)
    return Fail(data.error());
  // Nothing was ever reserved, and a release creates no state.
  if (!*data)
    return std::vector<int>{};
  const auto released = removeOnce(**data, containerId);
  if (auto written = op.writeVXUTrackerFile(**data); !written) {
    reportFailure(written.error());
    return Fail(written.error());
  }
  Say(op.output, "Released VXUs {} used by container {}\n", GoList(released), containerId);
  return released;
}

// Each holder once, in the order of its first appearance over the devices.
std::vector<std::string> holdersOf(const TrackerState& data) {
  std::vector<std::string> holders;
  std::set<std::string> seen;
  for (const auto& [index, status] : data.VXUsStatus) {
    for (const auto& id : status.ContainerIds) {
      if (seen.insert(id).second)
        holders.push_back(id);
    }
  }
  return holders;
}

// Removes every occurrence of each of `ids` from `data` in one write, and says what each one held.
Result<> releaseFrom(const Operation& op, TrackerState& data, const std::vector<std::string>& ids) {
  const std::set<std::string> releasing(ids.begin(), ids.end());
  std::map<std::string, std::vector<int>> released;
  for (auto& [index, status] : data.VXUsStatus) {
    std::erase_if(status.ContainerIds, [&](const std::string& id) {
      if (!releasing.contains(id))
        return false;
      auto& indices = released[id];
      if (indices.empty() || indices.back() != index)
        indices.push_back(index);
      return true;
    });
  }
  for (const auto& id : ids)
    data.Containers.erase(id);
  if (released.empty())
    return {};
  if (auto written = op.writeVXUTrackerFile(data); !written)
    return written;
  for (const auto& id : ids) {
    if (const auto indices = released.find(id); indices != released.end())
      Say(op.output, "Released VXUs {} used by container {}\n", GoList(indices->second), id);
  }
  return {};
}

Result<> releaseEach(const Operation& op, const std::vector<std::string>& ids) {
  auto data = initializedState(op, [](const Error&) {});
  if (!data)
    return Fail(data.error());
  if (!*data)
    return {};
  return releaseFrom(op, **data, ids);
}

// Every holder, from the one reading of the state.
Result<> releaseAll(const Operation& op) {
  auto data = initializedState(op, [](const Error&) {});
  if (!data)
    return Fail(data.error());
  if (!*data)
    return {};
  const auto holders = holdersOf(**data);
  return releaseFrom(op, **data, holders);
}

}  // namespace

Result<> Tracker::Init() const {
  return underLock(
      Frame{files_, lockWait_, Devices(), output_}, "Init", "Init",
      [&](const Operation& op) -> Result<> {
        if (auto initialized = op.initializeVXUTracker(); !initialized) {
          // Kept as written ("GPU"), like the other texts of the tracker.
          return Fail(Errorf("Failed to initialize GPU Tracker, Error: {}", initialized.error()));
        }
        return {};
      });
}

Result<> Tracker::Enable() const {
  return underLock(
      Frame{files_, lockWait_, Devices(), output_}, "Enable", "Enable",
      [&](const Operation& op) -> Result<> {
        const auto initialized = op.isVXUTrackerInitialized();
        if (!initialized) {
          // Kept as written, line break inside the error included.
          return Fail(Errorf("Failed to check if VXU Tracker is initialized, Error: {}\n",
                             initialized.error()));
        }
        if (auto ready = initializeIfNeeded(op, *initialized); !ready)
          return ready;
        const auto data = readState(op, statusUnreadable(op.output));
        if (!data)
          return Fail(data.error());
        if (data->Enabled) {
          Say(op.output, "VXU Tracker is already enabled\n");
          return {};
        }
        return sayOutcome(op.output, "enable", "enabled", rebuild(op, true));
      });
}

Result<> Tracker::Disable() const {
  return underLock(Frame{files_, lockWait_, Devices(), output_}, "Disable", "Disable",
                   [&](const Operation& op) -> Result<> {
                     const auto initialized = checkInitialized(op);
                     if (!initialized)
                       return Fail(initialized.error());
                     return sayOutcome(
                         op.output, "disable", "disabled",
                         *initialized ? setEnabled(op, false) : op.initializeVXUTracker());
                   });
}

Result<> Tracker::Reset() const {
  return underLock(
      Frame{files_, lockWait_, Devices(), output_}, "Reset", "Reset",
      [&](const Operation& op) -> Result<> {
        const auto initialized = checkInitialized(op);
        if (!initialized)
          return Fail(initialized.error());
        bool wasEnabled = false;
        Result<> reset = {};
        if (!*initialized) {
          reset = op.initializeVXUTracker();
        } else if (const auto data = op.readVXUTrackerFile(); !data) {
          reset = Fail(data.error());
        } else {
          wasEnabled = data->Enabled;
          reset = rebuild(op, wasEnabled);
        }
        if (auto said = sayOutcome(op.output, "reset", "reset", std::move(reset)); !said)
          return said;
        if (wasEnabled) {
          Say(op.output,
              // Kept as written ("GPU Tracker").
              "Since VXU Tracker was enabled, it is recommended to stop and restart running "
              "containers to get the most accurate GPU Tracker status\n");
        }
        return {};
      });
}

Result<> Tracker::ShowStatus() const {
  return underLock(Frame{files_, lockWait_, Devices(), output_}, "ShowStatus", "ShowStatus",
                   [&](const Operation& op) -> Result<> {
                     const auto data = enabledState(op, statusUnreadable(op.output));
                     if (!data)
                       return Fail(data.error());
                     if (*data)
                       printStatusTable(op.output, **data);
                     return {};
                   });
}

Result<> Tracker::MakeVXUsExclusive(const std::string& vxus) const {
  return underLock(
      Frame{files_, lockWait_, Devices(), output_}, "MakeVXUsExclusive", "MakeVXUsExclusive",
      [&](const Operation& op) -> Result<> {
        auto state = enabledState(op, [&](const Error& err) {
          Say(op.output, "Failed to make VXUs exclusive, Error: {}\n", err);
        });
        if (!state)
          return Fail(state.error());
        if (!*state)
          return Fail(ErrNothingChanged);
        auto& data = *state;
        const auto parsed = op.parseVXUsList(vxus);
        if (!parsed) {
          Say(op.output, "Failed to parse VXUs list, Error: {}\n", parsed.error());
          return Fail(parsed.error());
        }
        std::vector<int> changed;
        std::vector<int> refused;
        for (const int index : parsed->valid) {
          DeviceStatus& status = data->VXUsStatus[index];
          if (status.ContainerIds.size() >= 2) {
            refused.push_back(index);
            continue;
          }
          status.Accessibility = ExclusiveAccess;
          changed.push_back(index);
        }
        if (auto written = op.writeVXUTrackerFile(*data); !written) {
          Say(op.output, "Failed to make VXUs exclusive, Error: {}\n", written.error());
          return written;
        }
        if (!changed.empty())
          Say(op.output, "VXUs {} have been made exclusive\n", GoList(changed));
        if (!refused.empty()) {
          Say(op.output,
              // Kept as written ("using it").
              "VXUs {} have not been made exclusive because more than one container is currently "
              "using it\n",
              GoList(refused));
        }
        reportIgnored(op.output, *parsed);
        if (changed.empty())
          return Fail(ErrNothingChanged);
        return {};
      });
}

Result<> Tracker::MakeVXUsShared(const std::string& vxus) const {
  return underLock(Frame{files_, lockWait_, Devices(), output_}, "MakeVXUsShared", "MakeVXUsShared",
                   [&](const Operation& op) -> Result<> {
                     auto state = enabledState(op, [&](const Error& err) {
                       Say(op.output, "Failed to make VXUs {} shared, Error: {}\n", vxus, err);
                     });
                     if (!state)
                       return Fail(state.error());
                     if (!*state)
                       return Fail(ErrNothingChanged);
                     auto& data = *state;
                     const auto parsed = op.parseVXUsList(vxus);
                     if (!parsed) {
                       Say(op.output, "Failed to parse VXUs list {}, Error: {}\n", vxus,
                           parsed.error());
                       return Fail(parsed.error());
                     }
                     for (const int index : parsed->valid)
                       data->VXUsStatus[index].Accessibility = SharedAccess;
                     if (auto written = op.writeVXUTrackerFile(*data); !written) {
                       Say(op.output, "Failed to make VXUs shared, Error: {}\n", written.error());
                       return written;
                     }
                     if (!parsed->valid.empty())
                       Say(op.output, "VXUs {} have been made shared\n", GoList(parsed->valid));
                     reportIgnored(op.output, *parsed);
                     if (parsed->valid.empty())
                       return Fail(ErrNothingChanged);
                     return {};
                   });
}

Result<std::vector<int>> Tracker::ReserveVXUs(const std::string& vxus,
                                              const std::string& containerId) const {
  return underLock(
      Frame{files_, lockWait_, Devices(), output_}, "ReserveVXUs", "ReserveVXUs",
      [&](const Operation& op) {
        return reserve(op, vxus, containerId, std::nullopt, [&]() -> Result<std::vector<int>> {
          const auto parsed = op.parseVXUsList(vxus);
          if (!parsed) {
            Say(op.output, "Failed to parse VXUs list {}, Error: {}\n", vxus, parsed.error());
            return Fail(parsed.error());
          }
          reportIgnored(op.output, *parsed);
          return parsed->valid;
        });
      },
      DevicesRead::BeforeLock);
}

Result<std::vector<int>> Tracker::ReserveVXUs(
    const DeviceSnapshot& devices, const std::vector<int>& indices, const std::string& containerId,
    const std::optional<ContainerRuntime>& runtime) const {
  return underLock(
      Frame{files_, lockWait_, devices, output_}, "ReserveVXUs", "ReserveVXUs",
      [&](const Operation& op) {
        // The messages name the indices as a device list, the way the tracker was asked before.
        return reserve(op, DeviceListText(indices), containerId, runtime,
                       [&]() -> Result<std::vector<int>> { return existingIndices(op, indices); });
      },
      DevicesRead::BeforeLock);
}

Result<std::vector<int>> Tracker::ReleaseVXUs(const std::string& containerId) const {
  // The lock failure says "ReleaseGPUs lock failed": kept as written.
  return underLock(Frame{files_, lockWait_, Devices(), output_}, "ReleaseGPUs", "ReleaseVXUs",
                   [&](const Operation& op) { return release(op, containerId); });
}

Result<> Tracker::ReleaseAll() const {
  return underLock(Frame{files_, lockWait_, Devices(), output_}, "ReleaseGPUs", "ReleaseAll",
                   [&](const Operation& op) { return releaseAll(op); });
}

Result<std::vector<std::string>> Tracker::Prune(bool dryRun) const {
  try {
    // The holders are asked for outside the lock: a runtime may take its time to answer, and a
    // container that is gone does not come back.
    const auto recorded = recordedState();
    if (!recorded)
      return Fail(recorded.error());
    if (!*recorded)
      return std::vector<std::string>{};
    const auto& data = **recorded;
    std::vector<std::string> gone;
    for (const auto& id : holdersOf(data)) {
      const auto runtime = data.Containers.find(id);
      if (runtime == data.Containers.end()) {
        Say(output_, "Kept container {}: its runtime was not recorded when it reserved\n", id);
        continue;
      }
      const auto presence = AskRuntime(runtime->second, id);
      if (presence.state == HolderState::Gone)
        gone.push_back(id);
      else if (presence.state == HolderState::Unknown)
        Say(output_, "Kept container {}: {}\n", id, presence.reason);
    }
    if (dryRun || gone.empty()) {
      for (const auto& id : gone)
        Say(output_, "Would release the VXUs used by container {}\n", id);
      return gone;
    }
    auto released = underLock(Frame{files_, lockWait_, Devices(), output_}, "ReleaseGPUs", "Prune",
                              [&](const Operation& op) { return releaseEach(op, gone); });
    if (!released)
      return Fail(released.error());
    return gone;
  } catch (const std::exception& err) {
    return Fail(Errorf("Panic in Prune: {}", err.what()));
  }
}

Result<std::vector<std::string>> Tracker::Holders() const {
  const auto recorded = recordedState();
  if (!recorded)
    return Fail(recorded.error());
  return *recorded ? holdersOf(**recorded) : std::vector<std::string>{};
}

Result<bool> Tracker::Enforcing() const {
  const auto recorded = recordedState();
  if (!recorded)
    return Fail(recorded.error());
  return *recorded && (*recorded)->Enabled;
}

Result<std::optional<TrackerState>> Tracker::recordedState() const {
  const StateFile state(files_.state);
  const auto initialized = state.Exists();
  if (!initialized)
    return Fail(initialized.error());
  if (!*initialized)
    return std::optional<TrackerState>{};
  auto data = state.Read();
  if (!data)
    return Fail(data.error());
  return std::optional<TrackerState>{std::move(*data)};
}

Result<TrackerStatus> Tracker::Status(const DeviceSnapshot& devices) const {
  const auto recorded = recordedState();
  if (!recorded)
    return Fail(recorded.error());
  TrackerStatus status;
  if (!*recorded)
    return status;
  const auto& data = *recorded;
  status.initialized = true;
  status.enabled = data->Enabled;
  // Only an enabled tracker's devices are checked, as its operations check them; a host whose
  // devices cannot be read is no more the recorded one than a host whose devices changed.
  if (data->Enabled) {
    const auto valid = ValidateVXUsInfoFrom(devices, data->VXUsInfo, [](std::string_view) {});
    status.devicesValid = valid && *valid;
  }
  for (const auto& [index, device] : data->VXUsStatus) {
    status.devices.push_back(DeviceAccess{.index = index,
                                          .uuid = device.UUID,
                                          .accessibility = device.Accessibility,
                                          .containerIds = device.ContainerIds});
  }
  return status;
}

Tracker::Tracker(TrackerFiles files, DeviceSource devices, MessageSink output, LockTiming lockWait)
    : files_(std::move(files)),
      devices_(std::move(devices)),
      output_(std::move(output)),
      lockWait_(lockWait) {}

TrackerFiles TrackerFiles::In(const std::string& dir) {
  return TrackerFiles{.state = dir + "/vxu-tracker.json", .lock = dir + "/vxu-tracker.lock"};
}

Tracker NewVXUTracker(MessageSink output) {
  return Tracker(TrackerFiles{}, HostDevices(), std::move(output));
}

}  // namespace vxu::vxutracker
