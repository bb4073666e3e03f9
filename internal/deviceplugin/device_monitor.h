// Keeps the device store in step with the host: each Refresh rereads the VXUs and the tracker's
// sharing, publishes the list when it changed, and logs what an administrator needs to know (a
// device that became unhealthy or healthy again, a device that cannot be advertised, a tracker
// state that cannot be read), each once rather than at every reading.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "internal/deviceplugin/device_store.h"
#include "internal/deviceplugin/host_vxus.h"
#include "internal/deviceplugin/tracker_sharing.h"
#include "internal/logger/logger.h"

namespace vxu::deviceplugin {

struct MonitorOptions {
  int replicas = 1;
  HostView host;
  std::function<Result<TrackerSharing>()> readSharing = TrackerSharing::Read;
  std::shared_ptr<const logger::Logger> logger;
};

class DeviceMonitor {
 public:
  DeviceMonitor(DeviceStore& store, MonitorOptions options);
  // True when the published list changed.
  bool Refresh();

 private:
  void logOnce(std::set<std::string>& seen, std::set<std::string> now);
  void logHealthChanges(const DeviceList& before, const DeviceList& after) const;

  DeviceStore& store_;
  MonitorOptions options_;
  std::set<std::string> warnings_;
};

}  // namespace vxu::deviceplugin
