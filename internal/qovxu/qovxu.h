// The host's VXU devices in the order that defines their VXU index, and the map from a device's
// unique id to the indices of its devices, both read from sysfs and the KFD topology.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/qovxu/filesystem.h"
#include "internal/qovxu/topology.h"

namespace vxu::qovxu {

// One enumerated device: a whole PCI device or one partition of it.
struct DeviceInfo {
  // "/dev/dri/card<N>" and "/dev/dri/renderD<N>" paths in the order of their sysfs names; never
  // empty in an enumerated record.
  std::vector<std::string> DrmDevices;
  // "<compute>_<memory>" partition modes, lower case; empty when the device reports neither.
  std::string PartitionType;

  bool operator==(const DeviceInfo&) const = default;
};

// Unique id in lower-case hexadecimal, with and without "0x" -> VXU indices, ascending.
using UniqueIdIndexMap = std::map<std::string, std::vector<int>>;

inline constexpr std::string_view ModuleDriversDir = "/sys/module/qovxu/drivers/";
inline constexpr std::string_view PciDevicesPattern =
    "/sys/module/qovxu/drivers/pci:qovxu/[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]:*";
inline constexpr std::string_view PartitionDevicesPattern = "/sys/devices/platform/qovxu_xcp_*";

// The devices bound to the driver and its compute partitions, grouped by unique id: groups in the
// order their unique id first appears (PCI devices by address, then partitions), each group
// ordered by render minor. A device's position is its VXU index. Fails when the driver's module
// directory cannot be examined.
// Both in one pass over sysfs and the topology: what one tracker operation reads of the host.
struct Enumeration {
  std::vector<DeviceInfo> Devices;  // by VXU index
  UniqueIdIndexMap UniqueIds;
  // The sysfs directory each device was found in (a driver entry or a partition directory), by
  // VXU index.
  std::vector<std::string> Directories;
};
Result<Enumeration> EnumerateWithFS(const std::shared_ptr<const FileSystem>& fs);

Result<std::vector<DeviceInfo>> GetQoVXUsWithFS(const std::shared_ptr<const FileSystem>& fs);
Result<std::vector<DeviceInfo>> GetQoVXUs();

Result<UniqueIdIndexMap> GetUniqueIdToDeviceIndexMapWithFS(
    const std::shared_ptr<const FileSystem>& fs);
Result<UniqueIdIndexMap> GetUniqueIdToDeviceIndexMap();

}  // namespace vxu::qovxu
