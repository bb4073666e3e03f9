/*
 * Builds the CDI description of the host's devices. New applies the options, fills the gaps with
 * defaults, sets up the driver root, the management tool and the device library, and returns the
 * result inside a wrapper. For each visited device a discoverer is turned into container edits,
 * and the device namers decide under how many names those edits are listed. The wrapper forwards
 * most calls, adds an environment entry to the common edits, and alone can assemble a whole
 * specification.
 */
#include "pkg/q7100cdi/lib.h"

#include <algorithm>

#include "internal/base/gofmt.h"
#include "internal/discover/kpx.h"
#include "internal/discover/list.h"
#include "internal/edits/edits.h"
#include "internal/logger/levelled.h"
#include "internal/platform-support/vkpx/vkpx.h"
#include "pkg/q7100cdi/folder_permissions.h"

namespace vxu::q7100cdi {
namespace {

constexpr std::string_view modeAuto = "auto";
constexpr std::string_view modeSmi = "smi";

// What New hands out: the library with the environment entry every generated specification
// carries, and the whole specification.
class wrapper : public Interface {
 public:
  wrapper(std::shared_ptr<const Interface> lib, std::string vendor, std::string class_,
          std::vector<transform::MergedDeviceOption> mergedDeviceOptions)
      : lib_(std::move(lib)),
        vendor_(std::move(vendor)),
        class_(std::move(class_)),
        mergedDeviceOptions_(std::move(mergedDeviceOptions)) {}

  Result<std::vector<cdi::Device>> GetAllDeviceSpecs() const override {
    return lib_->GetAllDeviceSpecs();
  }

  // A container whose devices come from CDI must not get them injected once more by the legacy
  // mode's device modifier: "void" tells it that nothing is requested.
  Result<cdi::ContainerEdits> GetCommonEdits() const override {
    auto edits = lib_->GetCommonEdits();
    if (!edits)
      return edits;
    // The edits are returned by value, so the entry is added once per call and does not pile up in
    // the library.
    edits->env.push_back("VXU_VISIBLE_DEVICES=void");
    return edits;
  }

  Result<std::vector<cdi::Device>> GetDeviceSpecsByID(
      const std::vector<std::string>& ids) const override {
    return lib_->GetDeviceSpecsByID(ids);
  }
  Result<cdi::ContainerEdits> GetKPXDeviceEdits(
      const q7100lib::device::Device& device) const override {
    return lib_->GetKPXDeviceEdits(device);
  }
  Result<std::vector<cdi::Device>> GetKPXDeviceSpecs(
      const std::string& id, const q7100lib::device::Device& device) const override {
    return lib_->GetKPXDeviceSpecs(id, device);
  }
  Result<cdi::ContainerEdits> GetMIGDeviceEdits(
      const q7100lib::device::Device& device,
      const q7100lib::device::MigDevice& mig) const override {
    return lib_->GetMIGDeviceEdits(device, mig);
  }
  Result<std::vector<cdi::Device>> GetMIGDeviceSpecs(
      int index, const q7100lib::device::Device& device, int migIndex,
      const q7100lib::device::MigDevice& mig) const override {
    return lib_->GetMIGDeviceSpecs(index, device, migIndex, mig);
  }

  // Uses the wrapper's own GetCommonEdits, not the one of lib_, so that the added environment
  // entry reaches the specification. Forwarding GetSpec to lib_ as the other methods do would
  // always fail.
  Result<std::unique_ptr<spec::Interface>> GetSpec() const override {
    auto devices = GetAllDeviceSpecs();
    if (!devices)
      return Fail(devices.error());
    auto edits = GetCommonEdits();
    if (!edits)
      return Fail(edits.error());
    return spec::New({spec::WithDeviceSpecs(std::move(*devices)),
                      spec::WithEdits(std::move(*edits)), spec::WithVendor(vendor_),
                      spec::WithClass(class_),
                      spec::WithMergedDeviceOptions(mergedDeviceOptions_)});
  }

 private:
  // Shared ownership keeps the library alive for as long as a caller holds the wrapper.
  std::shared_ptr<const Interface> lib_;
  std::string vendor_;
  std::string class_;
  std::vector<transform::MergedDeviceOption> mergedDeviceOptions_;
};

// Turns "auto" into "smi" and hands back anything else unchanged, even a mode nobody knows; New
// does the rejecting. Needs the logger and the tool command to be set already.
Mode resolveMode(const q7100cdilib& lib) {
  if (lib.mode != modeAuto)
    return lib.mode;
  // The tool is the only source of devices; asking it still reports a tool that has gone away.
  (void)lib.q7100smicmd->IsValid();
  const Mode resolved(modeSmi);
  lib.logger->Infof("Auto-detected mode as '{}'", resolved);
  return resolved;
}

// Runs after the options, so it also replaces values that were explicitly given as empty: an
// option with the driver root "" still ends up with "/".
void applyDefaults(q7100cdilib& lib) {
  if (!lib.logger)
    lib.logger = logger::Default();
  if (lib.driverRoot.empty())
    lib.driverRoot = "/";
  if (lib.devRoot.empty())
    lib.devRoot = "/";
  if (lib.zmrCDIHookPath.empty())
    lib.zmrCDIHookPath = "/usr/bin/vxu-cdi-hook";
  // "index" is a strategy NewDeviceNamer accepts, so its result can be dereferenced unchecked.
  if (lib.deviceNamers.namers.empty())
    lib.deviceNamers.namers.push_back(*NewDeviceNamer("index"));
  if (lib.mode.empty())
    lib.mode = modeAuto;
}

}  // namespace

const modes& getModes() {
  // The initialisation of a local static is thread-safe, so concurrent first calls see one
  // finished value. The vector keeps the order for listing, the set serves lookups.
  static const modes known = [] {
    modes built{.ordered = {Mode(modeAuto), Mode(modeSmi)}};
    built.known.insert(built.ordered.begin(), built.ordered.end());
    return built;
  }();
  return known;
}

// Collects the entries of all visited devices. If one device fails, the whole call fails and the
// entries gathered so far are dropped, so a caller never gets a partial list.
Result<std::vector<cdi::Device>> q7100cdilib::GetAllDeviceSpecs() const {
  std::vector<cdi::Device> devices;
  const auto visited = devicelib->VisitDevices(
      [this, &devices](const std::string& index,
                       std::shared_ptr<const q7100lib::device::Device> device) -> Result<> {
        auto entries = GetKPXDeviceSpecs(index, *device);
        if (!entries)
          return Fail(entries.error());
        // A device may bring several entries: with an index and a uuid namer, two devices make
        // four.
        std::ranges::move(*entries, std::back_inserter(devices));
        return {};
      });
  if (!visited)
    return Fail(Errorf("failed to generate CDI edits for KPX devices: {}", visited.error()));
  return devices;
}

Result<cdi::ContainerEdits> q7100cdilib::GetCommonEdits() const {
  const auto common =
      discover::NewCommonKPXDiscoverer(logger, zmrCDIHookPath, *driver, true, std::nullopt);
  if (!common)
    return Fail(Errorf("failed to create discoverer for common entities: {}", common.error()));
  // The first star unwraps the Result, the second the pointer to the discoverer.
  return edits::FromDiscoverer(logger, **common);
}

Result<std::vector<cdi::Device>> q7100cdilib::GetDeviceSpecsByID(
    const std::vector<std::string>& ids) const {
  // "all" counts wherever it stands in the list, so {"0", "all"} selects everything. {"0"} alone
  // gives an empty list and no error, so a caller cannot take success as proof that the identifier
  // exists.
  if (std::ranges::find(ids, "all") != ids.end())
    return GetAllDeviceSpecs();
  return std::vector<cdi::Device>{};
}

// Goes from device to discoverer to edits; the two prefixes tell a failed setup from a failed
// conversion of what was discovered.
Result<cdi::ContainerEdits> q7100cdilib::GetKPXDeviceEdits(
    const q7100lib::device::Device& device) const {
  const auto discoverer = newFullKPXDiscoverer(device);
  if (!discoverer)
    return Fail(Errorf("failed to create device discoverer: {}", discoverer.error()));
  auto edits = edits::FromDiscoverer(logger, **discoverer);
  if (!edits)
    return Fail(Errorf("failed to create container edits for device: {}", edits.error()));
  return edits;
}

Result<std::vector<cdi::Device>> q7100cdilib::GetKPXDeviceSpecs(
    const std::string& id, const q7100lib::device::Device& device) const {
  // The edits are worked out once and copied into each entry, so all names of a device give a
  // container the same thing.
  const auto edits = GetKPXDeviceEdits(device);
  if (!edits)
    return Fail(Errorf("failed to get edits for device: {}", edits.error()));
  const auto names = deviceNamers.GetDeviceNames(id, convert(device));
  if (!names)
    return Fail(Errorf("failed to get device name: {}", names.error()));
  std::vector<cdi::Device> entries;
  for (const auto& name : *names)
    entries.push_back(cdi::Device{.name = name, .containerEdits = *edits});
  return entries;
}

// Yields empty edits whatever the arguments, and succeeds; the device specs below likewise come
// back as an empty list.
Result<cdi::ContainerEdits> q7100cdilib::GetMIGDeviceEdits(
    const q7100lib::device::Device&, const q7100lib::device::MigDevice&) const {
  return cdi::ContainerEdits{};
}

Result<std::vector<cdi::Device>> q7100cdilib::GetMIGDeviceSpecs(
    int, const q7100lib::device::Device&, int, const q7100lib::device::MigDevice&) const {
  return std::vector<cdi::Device>{};
}

// The vendor, class and merge options are applied by the wrapper, which answers GetSpec itself.
// Only a call made directly on the inner library gets here.
Result<std::unique_ptr<spec::Interface>> q7100cdilib::GetSpec() const {
  return Fail(Error("unexpected call to q7100smilib.GetSpec()"));
}

Result<discover::DiscoverPtr> q7100cdilib::newFullKPXDiscoverer(
    const q7100lib::device::Device& device) const {
  auto discoverer = platformsupport::vkpx::NewForDevice(
      device,
      {platformsupport::vkpx::WithDevRoot(devRoot), platformsupport::vkpx::WithLogger(logger),
       platformsupport::vkpx::WithZMRCDIHookPath(zmrCDIHookPath),
       platformsupport::vkpx::WithByPathLinks(byPathLinks)});
  if (!discoverer)
    return Fail(Errorf("failed to create device discoverer: {}", discoverer.error()));
  // Has to come before the list is built: this copies the pointer, while the next statement moves
  // it away. Both list members then share one discoverer, which supplies the nodes and also
  // decides which folders are opened up.
  auto folders =
      std::make_shared<deviceFolderPermissions>(logger, devRoot, zmrCDIHookPath, *discoverer);
  return discover::NewList({std::move(*discoverer), std::move(folders)});
}

// Like the other options, it keeps its own copy of the value and copies it again when run, so one
// Option can be applied to several libraries.
Option WithLogger(std::shared_ptr<const logger::Logger> logger) {
  return [logger = std::move(logger)](q7100cdilib& lib) { lib.logger = logger; };
}
Option WithDriverRoot(std::string root) {
  return [root = std::move(root)](q7100cdilib& lib) { lib.driverRoot = root; };
}
Option WithDevRoot(std::string root) {
  return [root = std::move(root)](q7100cdilib& lib) { lib.devRoot = root; };
}
Option WithZMRCDIHookPath(std::string path) {
  return [path = std::move(path)](q7100cdilib& lib) { lib.zmrCDIHookPath = path; };
}
Option WithLdconfigPath(std::string path) {
  return [path = std::move(path)](q7100cdilib& lib) { lib.ldconfigPath = path; };
}
// Replaces the whole set of namers; an empty set falls back to the index namer.
Option WithDeviceNamers(DeviceNamers namers) {
  return [namers = std::move(namers)](q7100cdilib& lib) { lib.deviceNamers = namers; };
}
Option WithMode(Mode mode) {
  return [mode = std::move(mode)](q7100cdilib& lib) { lib.mode = mode; };
}
Option WithConfigSearchPaths(std::vector<std::string> paths) {
  return [paths = std::move(paths)](q7100cdilib& lib) { lib.configSearchPaths = paths; };
}
Option WithLibrarySearchPaths(std::vector<std::string> paths) {
  return [paths = std::move(paths)](q7100cdilib& lib) { lib.librarySearchPaths = paths; };
}
Option WithVendor(std::string vendor) {
  return [vendor = std::move(vendor)](q7100cdilib& lib) { lib.vendor = vendor; };
}
Option WithClass(std::string class_) {
  return [class_ = std::move(class_)](q7100cdilib& lib) { lib.class_ = class_; };
}
// With a command given here, New does not create one of its own.
Option withSmiCommand(std::shared_ptr<const q7100smi::ManagementTool> smi) {
  return [smi = std::move(smi)](q7100cdilib& lib) { lib.q7100smicmd = smi; };
}

Result<std::shared_ptr<const Interface>> New(const std::vector<Option>& opts) {
  auto lib = std::make_shared<q7100cdilib>();
  // Options run in the order given, so the later of two that set the same field wins.
  for (const auto& opt : opts)
    opt(*lib);
  applyDefaults(*lib);

  // Reads the logger and the roots, so the defaults must be in place by now.
  lib->driver = lookup::root::New({lookup::root::WithLogger(lib->logger),
                                   lookup::root::WithDriverRoot(lib->driverRoot),
                                   lookup::root::WithLibrarySearchPaths(lib->librarySearchPaths),
                                   lookup::root::WithConfigSearchPaths(lib->configSearchPaths)});
  // The device library below is built on this command and resolveMode queries it, so it must exist
  // before either; without a tool there is no library at all.
  if (!lib->q7100smicmd) {
    auto smi = q7100smi::NewSmiCommand(lib->logger);
    if (!smi)
      return Fail(Errorf("failed to new smi commd: {}", smi.error()));
    lib->q7100smicmd = std::move(*smi);
  }
  lib->devicelib = q7100lib::device::New(lib->q7100smicmd);
  lib->byPathLinks = std::make_shared<const discover::ByPathLinks>(lib->logger, lib->devRoot);

  // Only "smi" gets through, either given or resolved from "auto". A mode such as "csv" comes back
  // unchanged and is quoted in the error.
  if (resolveMode(*lib) != modeSmi)
    return Fail(Errorf("unknown mode {}", Quote(lib->mode)));
  return std::make_shared<const wrapper>(lib, lib->vendor, lib->class_, lib->mergedDeviceOptions);
}

}  // namespace vxu::q7100cdi
