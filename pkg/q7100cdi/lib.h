// The CDI library of the host's VXU devices: the CDI device entries of every device (one per
// naming strategy, all with the device's own edits) and the edits every container of these devices
// needs (the common edits). vxu-ctk writes them as a specification file; the runtime builds its
// in-memory specification from them.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/discover/by_path.h"
#include "internal/discover/discover.h"
#include "internal/logger/logger.h"
#include "internal/lookup/root/driver.h"
#include "pkg/cdi/spec.h"
#include "pkg/q7100cdi/namer.h"
#include "pkg/q7100cdi/spec/spec.h"
#include "pkg/q7100cdi/transform/merged_device.h"
#include "pkg/q7100lib/device/device.h"
#include "pkg/q7100smi/q7100smi.h"

namespace vxu::q7100cdi {

// How devices are discovered: "auto" (decided on the host) or "smi" (the management tool).
using Mode = std::string;
struct modes {
  std::vector<Mode> ordered;
  std::set<Mode> known;
};
// Built once, on first use.
const modes& getModes();

class Interface {
 public:
  virtual ~Interface() = default;
  // The entries of every device, in visiting order; none for a host without devices.
  virtual Result<std::vector<cdi::Device>> GetAllDeviceSpecs() const = 0;
  // The edits every container needs, whichever device it uses.
  virtual Result<cdi::ContainerEdits> GetCommonEdits() const = 0;
  // Every device's entries when one of the identifiers is "all"; otherwise none (single devices
  // are not selectable by identifier).
  virtual Result<std::vector<cdi::Device>> GetDeviceSpecsByID(
      const std::vector<std::string>& ids) const = 0;
  virtual Result<cdi::ContainerEdits> GetKPXDeviceEdits(
      const q7100lib::device::Device& device) const = 0;
  // One entry per name the namers give the device, all with the same edits.
  virtual Result<std::vector<cdi::Device>> GetKPXDeviceSpecs(
      const std::string& id, const q7100lib::device::Device& device) const = 0;
  // Partitioned devices do not occur: no edits and no entries.
  virtual Result<cdi::ContainerEdits> GetMIGDeviceEdits(
      const q7100lib::device::Device& device, const q7100lib::device::MigDevice& mig) const = 0;
  virtual Result<std::vector<cdi::Device>> GetMIGDeviceSpecs(
      int index, const q7100lib::device::Device& device, int migIndex,
      const q7100lib::device::MigDevice& mig) const = 0;
  // The whole specification of the devices and the common edits.
  virtual Result<std::unique_ptr<spec::Interface>> GetSpec() const = 0;
};

// The library record; it also answers the Interface (as `q7100smilib`), except GetSpec, which
// only the wrapper that New hands out provides.
class q7100cdilib : public Interface {
 public:
  Result<std::vector<cdi::Device>> GetAllDeviceSpecs() const override;
  Result<cdi::ContainerEdits> GetCommonEdits() const override;
  Result<std::vector<cdi::Device>> GetDeviceSpecsByID(
      const std::vector<std::string>& ids) const override;
  Result<cdi::ContainerEdits> GetKPXDeviceEdits(
      const q7100lib::device::Device& device) const override;
  Result<std::vector<cdi::Device>> GetKPXDeviceSpecs(
      const std::string& id, const q7100lib::device::Device& device) const override;
  Result<cdi::ContainerEdits> GetMIGDeviceEdits(
      const q7100lib::device::Device& device,
      const q7100lib::device::MigDevice& mig) const override;
  Result<std::vector<cdi::Device>> GetMIGDeviceSpecs(
      int index, const q7100lib::device::Device& device, int migIndex,
      const q7100lib::device::MigDevice& mig) const override;
  Result<std::unique_ptr<spec::Interface>> GetSpec() const override;

  std::shared_ptr<const logger::Logger> logger;
  std::shared_ptr<const q7100smi::ManagementTool> q7100smicmd;
  Mode mode;
  std::shared_ptr<const q7100lib::device::DeviceLib> devicelib;
  DeviceNamers deviceNamers;
  std::string driverRoot;
  std::string devRoot;
  std::string zmrCDIHookPath;
  std::string ldconfigPath;
  std::vector<std::string> configSearchPaths;
  std::vector<std::string> librarySearchPaths;
  std::string vendor;
  std::string class_;
  std::shared_ptr<const lookup::root::Driver> driver;
  std::vector<transform::MergedDeviceOption> mergedDeviceOptions;
  // The by-path links under devRoot, read once for all devices.
  std::shared_ptr<const discover::ByPathLinks> byPathLinks;

 private:
  Result<discover::DiscoverPtr> newFullKPXDiscoverer(const q7100lib::device::Device& device) const;
};

using Option = std::function<void(q7100cdilib&)>;
Option WithLogger(std::shared_ptr<const logger::Logger> logger);
Option WithDriverRoot(std::string root);
Option WithDevRoot(std::string root);
Option WithZMRCDIHookPath(std::string path);
// Stored only: no operation runs ldconfig.
Option WithLdconfigPath(std::string path);
Option WithDeviceNamers(DeviceNamers namers);
Option WithMode(Mode mode);
Option WithConfigSearchPaths(std::vector<std::string> paths);
Option WithLibrarySearchPaths(std::vector<std::string> paths);
Option WithVendor(std::string vendor);
Option WithClass(std::string class_);
// A management-tool command that is already running or answered by the caller, in place of the
// one New would start.
Option withSmiCommand(std::shared_ptr<const q7100smi::ManagementTool> smi);

// Options in order, then the defaults: the levelled logger's default, roots "/", hook path
// "/usr/bin/vxu-cdi-hook", the "index" namer, mode "auto". Starts the management tool once.
Result<std::shared_ptr<const Interface>> New(const std::vector<Option>& opts = {});

}  // namespace vxu::q7100cdi
