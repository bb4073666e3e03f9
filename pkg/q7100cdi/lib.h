// The CDI library of the host's VXU devices: the CDI device entries of every device (one per
// naming strategy, all with the device's own edits) and the edits every container of these devices
// needs (the common edits). vxu-ctk writes them as a specification file; the runtime builds its
// in-memory specification from them.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/discover/by_path.h"
#include "internal/discover/discover.h"
#include "internal/logger/logger.h"
#include "internal/lookup/root/driver.h"
#include "pkg/cdi/spec.h"
#include "pkg/q7100cdi/namer.h"
#include "pkg/q7100lib/device/device.h"
#include "pkg/q7100smi/q7100smi.h"

namespace vxu::q7100cdi {

// How devices are discovered: "auto" (decided on the host) or "smi" (the management tool).
using Mode = std::string;
struct Modes {
  std::vector<Mode> ordered;
  std::set<Mode> known;
};
// Built once, on first use.
const Modes& GetModes();

inline constexpr std::string_view DefaultZMRCDIHookPath = "/usr/bin/vxu-cdi-hook";

struct Options {
  // Null: the levelled logger's default.
  std::shared_ptr<const logger::Logger> logger;
  std::string driverRoot = "/";
  std::string devRoot = "/";
  // The hook program the generated hooks run; an empty path (a configuration may give one) is the
  // default too.
  std::string zmrCDIHookPath{DefaultZMRCDIHookPath};
  // Empty: the "index" namer alone.
  DeviceNamers deviceNamers;
  Mode mode = "auto";
  std::vector<std::string> configSearchPaths;
  std::vector<std::string> librarySearchPaths;
  // A management-tool command that is already running or answered by the caller, in place of the
  // one New would start.
  std::shared_ptr<const q7100smi::ManagementTool> smiCommand;
};

class Library {
 public:
  // The entries of every device, in visiting order; none for a host without devices.
  Result<std::vector<cdi::Device>> GetAllDeviceSpecs() const;
  // The edits every container needs, whichever device it uses. They end with the environment
  // entry "VXU_VISIBLE_DEVICES=void".
  Result<cdi::ContainerEdits> GetCommonEdits() const;
  // Every device's entries when one of the identifiers is "all"; otherwise none (single devices
  // are not selectable by identifier).
  Result<std::vector<cdi::Device>> GetDeviceSpecsByID(const std::vector<std::string>& ids) const;
  Result<cdi::ContainerEdits> GetKPXDeviceEdits(const q7100lib::device::Device& device) const;
  // One entry per name the namers give the device, all with the same edits.
  Result<std::vector<cdi::Device>> GetKPXDeviceSpecs(const std::string& id,
                                                     const q7100lib::device::Device& device) const;

 private:
  friend Result<std::shared_ptr<const Library>> New(Options options);
  Library() = default;

  Result<discover::DiscoverPtr> newFullKPXDiscoverer(const q7100lib::device::Device& device) const;

  std::shared_ptr<const logger::Logger> logger_;
  std::shared_ptr<const q7100lib::device::DeviceLib> devicelib_;
  DeviceNamers deviceNamers_;
  std::string devRoot_;
  std::string zmrCDIHookPath_;
  std::shared_ptr<const lookup::root::Driver> driver_;
  // The by-path links under devRoot, read once for all devices.
  std::shared_ptr<const discover::ByPathLinks> byPathLinks_;
};

// Starts the management tool once (unless the options give one) and resolves the mode.
Result<std::shared_ptr<const Library>> New(Options options = {});

}  // namespace vxu::q7100cdi
