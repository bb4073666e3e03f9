/*
 * Rereads the host against the list last published, so that devices which have gone are carried
 * over, and publishes the outcome. Problems met on the way are gathered as text in one set, and
 * comparing it with the previous reading's set decides what is logged. Health is compared
 * separately, old list against new, before the new list is handed to the store.
 */
#include "internal/deviceplugin/device_monitor.h"

#include <fmt/format.h>

#include <map>

namespace vxu::deviceplugin {

DeviceMonitor::DeviceMonitor(DeviceStore& store, MonitorOptions options)
    : store_(store), options_(std::move(options)) {}

void DeviceMonitor::logOnce(std::set<std::string>& seen, std::set<std::string> now) {
  for (const auto& message : now) {
    if (!seen.contains(message))
      options_.logger->Warning(message);
  }
  // Replacing the set rather than adding to it lets a problem that clears and later returns be
  // logged again.
  seen = std::move(now);
}

void DeviceMonitor::logHealthChanges(const DeviceList& before, const DeviceList& after) const {
  std::map<std::string, bool> wasHealthy;
  for (const auto& vxu : before.Vxus())
    wasHealthy.emplace(vxu.id, vxu.healthy);
  for (const auto& vxu : after.Vxus()) {
    const auto old = wasHealthy.find(vxu.id);
    // A device not in the old list counts as having been healthy: a new healthy one passes
    // silently, a new unhealthy one is logged.
    if ((old == wasHealthy.end() ? true : old->second) == vxu.healthy)
      continue;
    if (vxu.healthy) {
      // A healthy device comes from the latest enumeration, so its index is set.
      options_.logger->Infof("device {} (VXU {}) is healthy again", vxu.id, *vxu.index);
    } else if (vxu.index) {
      options_.logger->Warningf("device {} (VXU {}) is unhealthy: one of its nodes {} is missing",
                                vxu.id, *vxu.index, fmt::join(vxu.nodes, ", "));
    } else {
      options_.logger->Warningf("device {} is unhealthy: it is no longer bound to the driver",
                                vxu.id);
    }
  }
}

bool DeviceMonitor::Refresh() {
  std::set<std::string> warnings;
  const auto warn = [&](std::string_view message) { warnings.emplace(message); };
  auto sharing = options_.readSharing();
  if (!sharing) {
    warn(fmt::format("every VXU is advertised as shared: the tracker's state cannot be read: {}",
                     sharing.error()));
  } else if (sharing->Stale()) {
    warn(
        "every VXU is advertised as shared: the tracker's record of the devices is no longer the "
        "host's, and the tracker refuses containers until `vxu-ctk vxu-tracker reset`");
  }
  const auto before = store_.Current();
  auto vxus =
      ReadHostVxus(options_.host, sharing.value_or(TrackerSharing()), before.list->Vxus(), warn);
  logOnce(warnings_, std::move(warnings));
  DeviceList after(std::move(vxus), options_.replicas);
  logHealthChanges(*before.list, after);
  return store_.Publish(std::move(after));
}

}  // namespace vxu::deviceplugin
