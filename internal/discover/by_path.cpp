#include "internal/discover/by_path.h"

#include <filesystem>
#include <set>

#include "internal/discover/hooks.h"
#include "internal/lookup/file.h"
#include "internal/lookup/path.h"

namespace vxu::discover {

drmDevicesByPath::drmDevicesByPath(std::shared_ptr<const logger::Interface> logger,
                                   std::string zmrCDIHookPath, std::string devRoot,
                                   DiscoverPtr devicesFrom)
    : logger_(std::move(logger)),
      zmrCDIHookPath_(std::move(zmrCDIHookPath)),
      devRoot_(std::move(devRoot)),
      devicesFrom_(std::move(devicesFrom)) {}

Result<std::vector<Hook>> drmDevicesByPath::Hooks() const {
  const auto devices = devicesFrom_->Devices();
  if (!devices) {
    return Fail(Wrapf("failed to discover devices for by-path symlinks: {}", devices.error()));
  }
  if (devices->empty())
    return std::vector<Hook>{};
  const auto links = getSpecificLinkArgs(*devices);
  if (!links)
    return Fail(Wrapf("failed to determine specific links: {}", links.error()));
  if (links->empty())
    return std::vector<Hook>{};
  return std::vector<Hook>{CreateSymlinkHook(zmrCDIHookPath_, *links)};
}

Result<std::vector<std::string>> drmDevicesByPath::getSpecificLinkArgs(
    const std::vector<Device>& devices) const {
  std::set<std::string> nodeNames;
  for (const auto& device : devices)
    nodeNames.insert(lookup::BasePath(device.HostPath));

  const auto locator =
      lookup::newFileLocator({lookup::WithLogger(logger_), lookup::WithRoot(devRoot_)});
  const auto candidates = locator->Locate("/dev/dri/by-path/pci-*-*");
  if (!candidates) {
    logger_->Warningf("Failed to locate by-path links: {}; ignoring", candidates.error());
    return std::vector<std::string>{};
  }

  std::vector<std::string> links;
  for (const auto& link : *candidates) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(link, error).string();
    if (error) {
      logger_->Warningf("Failed to evaluate symlink {}; ignoring", link);
      continue;
    }
    if (nodeNames.contains(lookup::BasePath(target))) {
      logger_->Debugf("adding device symlink {} -> {}", link, target);
      links.push_back(target + "::" + link);
    }
  }
  return links;
}

}  // namespace vxu::discover
