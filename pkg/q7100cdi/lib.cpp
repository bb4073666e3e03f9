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

Mode resolveMode(const Options& options) {
  if (options.mode != modeAuto)
    return options.mode;
  // The tool is the only source of devices; asking it still reports a tool that has gone away.
  (void)options.smiCommand->IsValid();
  const Mode resolved(modeSmi);
  options.logger->Infof("Auto-detected mode as '{}'", resolved);
  return resolved;
}

void applyDefaults(Options& options) {
  if (!options.logger)
    options.logger = logger::Default();
  if (options.zmrCDIHookPath.empty())
    options.zmrCDIHookPath = DefaultZMRCDIHookPath;
  if (options.deviceNamers.namers.empty())
    options.deviceNamers.namers.push_back(*NewDeviceNamer("index"));
}

}  // namespace

const Modes& GetModes() {
  static const Modes known = [] {
    Modes built{.ordered = {Mode(modeAuto), Mode(modeSmi)}};
    built.known.insert(built.ordered.begin(), built.ordered.end());
    return built;
  }();
  return known;
}

Result<std::vector<cdi::Device>> Library::GetAllDeviceSpecs() const {
  std::vector<cdi::Device> devices;
  const auto visited = devicelib_->VisitDevices(
      [this, &devices](const std::string& index,
                       std::shared_ptr<const q7100lib::device::Device> device) -> Result<> {
        auto entries = GetKPXDeviceSpecs(index, *device);
        if (!entries)
          return Fail(entries.error());
        std::ranges::move(*entries, std::back_inserter(devices));
        return {};
      });
  if (!visited)
    return Fail(Errorf("failed to generate CDI edits for KPX devices: {}", visited.error()));
  return devices;
}

Result<cdi::ContainerEdits> Library::GetCommonEdits() const {
  const auto common =
      discover::NewCommonKPXDiscoverer(logger_, zmrCDIHookPath_, *driver_, true, std::nullopt);
  auto edits = edits::FromDiscoverer(logger_, *common);
  if (!edits)
    return edits;
  // A container whose devices come from CDI must not get them injected once more by the legacy
  // mode's device modifier: "void" tells it that nothing is requested.
  edits->env.push_back("VXU_VISIBLE_DEVICES=void");
  return edits;
}

Result<std::vector<cdi::Device>> Library::GetDeviceSpecsByID(
    const std::vector<std::string>& ids) const {
  if (std::ranges::find(ids, "all") != ids.end())
    return GetAllDeviceSpecs();
  return std::vector<cdi::Device>{};
}

Result<cdi::ContainerEdits> Library::GetKPXDeviceEdits(
    const q7100lib::device::Device& device) const {
  const auto discoverer = newFullKPXDiscoverer(device);
  if (!discoverer)
    return Fail(Errorf("failed to create device discoverer: {}", discoverer.error()));
  auto edits = edits::FromDiscoverer(logger_, **discoverer);
  if (!edits)
    return Fail(Errorf("failed to create container edits for device: {}", edits.error()));
  return edits;
}

Result<std::vector<cdi::Device>> Library::GetKPXDeviceSpecs(
    const std::string& id, const q7100lib::device::Device& device) const {
  const auto edits = GetKPXDeviceEdits(device);
  if (!edits)
    return Fail(Errorf("failed to get edits for device: {}", edits.error()));
  const auto names = deviceNamers_.GetDeviceNames(id, device.GetUUID());
  if (!names)
    return Fail(Errorf("failed to get device name: {}", names.error()));
  std::vector<cdi::Device> entries;
  for (const auto& name : *names)
    entries.push_back(cdi::Device{.name = name, .containerEdits = *edits});
  return entries;
}

Result<discover::DiscoverPtr> Library::newFullKPXDiscoverer(
    const q7100lib::device::Device& device) const {
  auto discoverer = platformsupport::vkpx::NewForDevice(device, {.logger = logger_,
                                                                 .devRoot = devRoot_,
                                                                 .zmrCDIHookPath = zmrCDIHookPath_,
                                                                 .byPathLinks = byPathLinks_});
  if (!discoverer)
    return Fail(Errorf("failed to create device discoverer: {}", discoverer.error()));
  auto folders =
      std::make_shared<DeviceFolderPermissions>(logger_, devRoot_, zmrCDIHookPath_, *discoverer);
  return discover::NewList({std::move(*discoverer), std::move(folders)});
}

Result<std::shared_ptr<const Library>> New(Options options) {
  applyDefaults(options);
  std::shared_ptr<Library> lib(new Library());
  lib->logger_ = options.logger;
  lib->deviceNamers_ = std::move(options.deviceNamers);
  lib->devRoot_ = options.devRoot;
  lib->zmrCDIHookPath_ = options.zmrCDIHookPath;

  lib->driver_ = lookup::root::New({.logger = lib->logger_,
                                    .Root = options.driverRoot,
                                    .librarySearchPaths = options.librarySearchPaths,
                                    .configSearchPaths = options.configSearchPaths});
  if (!options.smiCommand) {
    auto smi = q7100smi::NewSmiCommand(lib->logger_);
    if (!smi) {
      // Kept as written ("commd"): the documented failure text that callers match.
      return Fail(Errorf("failed to new smi commd: {}", smi.error()));
    }
    options.smiCommand = std::move(*smi);
  }
  lib->devicelib_ = q7100lib::device::New(options.smiCommand);
  lib->byPathLinks_ = std::make_shared<const discover::ByPathLinks>(lib->logger_, lib->devRoot_);

  if (resolveMode(options) != modeSmi)
    return Fail(Errorf("unknown mode {}", Quote(options.mode)));
  return std::shared_ptr<const Library>(std::move(lib));
}

}  // namespace vxu::q7100cdi
