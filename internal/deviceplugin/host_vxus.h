// Reads the host's VXUs for the device list: the toolkit's own enumeration for the devices, their
// order and unique ids, sysfs for their NUMA nodes, /dev for the health of their nodes, and the
// tracker for which of them are exclusive. A VXU seen before that has left the enumeration stays
// in the list as unhealthy, so that the kubelet keeps counting it as present but unusable.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/deviceplugin/device_list.h"
#include "internal/deviceplugin/tracker_sharing.h"
#include "internal/qovxu/filesystem.h"
#include "internal/qovxu/qovxu.h"

namespace vxu::deviceplugin {

// What the host is read through; tests give a file system and a node check of their own.
struct HostView {
  std::shared_ptr<const qovxu::FileSystem> fs = qovxu::DefaultFileSystem;
  // True when `path` is a character device.
  std::function<bool(const std::string& path)> isCharDevice = IsCharacterDevice;

  static bool IsCharacterDevice(const std::string& path);
};

// Says why a VXU of the enumeration is not advertised, one message each.
using Warn = std::function<void(std::string_view message)>;

// The VXUs of `found` (an enumeration of the host), in VXU-index order, followed by those of
// `previous` that are no longer enumerated, unhealthy. A VXU is healthy when all its nodes are
// character devices. A device without a unique id has no stable ID and is left out with a
// warning.
std::vector<Vxu> HostVxus(const qovxu::Enumeration& found, const HostView& host,
                          const TrackerSharing& sharing, const std::vector<Vxu>& previous,
                          const Warn& warn);

// The same from a fresh enumeration of the host; a host whose driver is not loaded has no VXUs
// now (the previous ones stay, unhealthy), and the enumeration's error is given to `warn`.
std::vector<Vxu> ReadHostVxus(const HostView& host, const TrackerSharing& sharing,
                              const std::vector<Vxu>& previous, const Warn& warn);

}  // namespace vxu::deviceplugin
