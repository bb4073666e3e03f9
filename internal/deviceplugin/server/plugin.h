// The running device plugin: it serves the DevicePlugin service on its own socket in the
// kubelet's device-plugin directory, registers with the kubelet, and keeps doing so. When the
// kubelet restarts (it deletes every socket of the directory and creates kubelet.sock anew), the
// plugin notices that its socket is gone or that kubelet.sock is new, serves on a new socket and
// registers again. A kubelet that is missing or not answering is retried with a bounded wait and
// a log line each time; a kubelet that refuses the registration ends the run with that error.
// Beside it one thread rereads the host's devices whenever they may have changed.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "internal/base/error.h"
#include "internal/deviceplugin/allocation.h"
#include "internal/deviceplugin/change_watcher.h"
#include "internal/deviceplugin/host_vxus.h"
#include "internal/logger/logger.h"

namespace vxu::deviceplugin::server {

struct PluginOptions {
  std::string pluginDir = "/var/lib/kubelet/device-plugins";
  std::string socketName = "vxu-device-plugin.sock";
  std::string resourceName = "qo.com/vxu";
  int replicas = 1;
  AllocationSettings allocation;
  // The longest wait before the host's devices are read again when nothing was reported.
  std::chrono::milliseconds healthInterval = std::chrono::seconds(1);
  std::chrono::milliseconds registrationTimeout = std::chrono::seconds(5);
  // The longest wait between two registration attempts; the first retry comes after a second.
  std::chrono::milliseconds maxRetryInterval = std::chrono::seconds(30);
  // Directories whose changes make the devices be read again at once.
  std::vector<std::string> watchedDeviceDirs = {"/dev/dri", "/dev", "/var/log"};
  HostView host;
  std::shared_ptr<const logger::Logger> logger;
};

class Plugin {
 public:
  explicit Plugin(PluginOptions options);
  ~Plugin();

  // Serves until Stop; then removes its socket. The error of a registration the kubelet refused,
  // or of a socket that cannot be served.
  Result<> Run();
  // Ends Run; from any thread.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vxu::deviceplugin::server
